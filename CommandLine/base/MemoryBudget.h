// The memory a job may take (--max-memory, kDefaultMaxMemory unless given). Before any
// pixel is read, the tool works out from the file's header the buffers a
// job holds and refuses one that would need more; the process's data size is
// also limited a little above the cap, so that what that estimate misses
// fails an allocation rather than taking the machine's memory.
#pragma once

#include <cstdint>
#include <string>

#include "Frames.h"
#include "pellux_host/Depth.h"

namespace pellux::cli {

// Reads --max-memory's SIZE: a number with an optional unit K, M, G or T,
// powers of 1024 ("4G", "4GiB" and "4GB" alike), e.g. 512M or 1.5G; a bare
// number counts bytes. Throws UsageError naming `option`.
std::uint64_t parseMemorySize(const std::string& text, const std::string& option);

// "13.5 GiB", "512 MiB": a size for messages.
std::string memoryText(std::uint64_t bytes);

// Limits the data (heap and private mappings) the process may take to
// `cap` and the room its libraries and threads need besides, for `threads`
// threads a stage (0: one a processor) and never fewer than a processor's.
void limitProcessMemory(std::uint64_t cap, int threads);

// The bytes of a host world of `size` pixels.
std::uint64_t worldBytes(Size size, host::Depth depth);

// What a job holds besides the host's worlds, per pixel of its input and of
// its output: the file's decoded pixels and the decoder's frames, the
// encoder's frames and the encoded result.
struct FileBuffers {
    double perInputPixel = 0;
    double perOutputPixel = 0;
    double fixed = 0;  // bytes whatever the sizes
};

}  // namespace pellux::cli
