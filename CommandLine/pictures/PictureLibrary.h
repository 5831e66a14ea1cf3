// The picture library, pellux-pictures.so: the part of pellux-stretch that
// reads and writes pictures through OpenImageIO. The program loads it when a
// job first needs it (pictureLibrary()), so that work on video, and commands
// that read no picture, never load the image library, whose more than a
// hundred dependencies take about a third of a second to bind at every
// start. The library calls back into the program (the host, the interrupt
// flag, the safe output), whose symbols the program exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "HostStretcher.h"
#include "PelluxStretch_Version.h"
#include "PictureIO.h"
#include "pellux_host/World.h"

namespace pellux::cli {

// What the program and the library must agree on: the version of the build
// and the sizes of the types that cross between them. A library from another
// build is refused rather than called.
struct PictureLibraryStamp {
    std::uint32_t version;
    std::size_t picture;
    std::size_t settings;
    std::size_t world;
    std::size_t stretcher;
    std::size_t frameTags;

    bool operator==(const PictureLibraryStamp& other) const {
        return version == other.version && picture == other.picture && settings == other.settings &&
               world == other.world && stretcher == other.stretcher && frameTags == other.frameTags;
    }
};

inline constexpr PictureLibraryStamp kPictureLibraryStamp{
    (PELLUX_MAJOR_VERSION << 24) | (PELLUX_MINOR_VERSION << 16) | (PELLUX_BUG_VERSION << 8) |
        PELLUX_BUILD_VERSION,
    sizeof(Picture),
    sizeof(PictureSettings),
    sizeof(host::World),
    sizeof(HostStretcher),
    sizeof(FrameTags)};

// The library's functions; readPicture and stretchPicture as PictureIO.h
// describes them.
struct PictureLibrary {
    PictureLibraryStamp stamp;
    Picture (*readPicture)(const std::filesystem::path& input, const std::string& format,
                           const PictureSettings& settings);
    std::vector<std::string> (*stretchPicture)(const std::filesystem::path& input,
                                               const std::string& format,
                                               const std::filesystem::path& output,
                                               const PictureSettings& settings,
                                               HostStretcher& stretcher);
    // The OpenImageIO format whose reader the name's extension calls for, when
    // that reader opens the file as a still picture, or empty.
    std::string (*formatByName)(const std::filesystem::path& path);
    // Writes `frame` to `output` (a file whose extension names the format) in the channel type
    // of its depth where the format has it (16-bit frames as 16-bit PNG, TIFF and DPX, and as
    // float OpenEXR, which has no whole numbers that deep; 8-bit ones as half OpenEXR), with
    // alpha where `alpha` and the format holds it, straight but in OpenEXR (premultiplied), and
    // shown over black where it holds none; with `tags` in OpenEXR and DPX. Read back before it
    // counts, as stretchPicture's files are. Throws JobError, or WriteError when the file
    // cannot be written or does not read back.
    void (*writeFrame)(const host::World& frame, bool alpha, const std::filesystem::path& output,
                       const FrameTags& tags);
    // encodePng of PreviewMedia.h.
    std::string (*encodePng)(const host::World& frame, bool alpha, bool eightBit);
};

// The name of the library's one exported function, which returns its table.
inline constexpr char kPictureLibraryEntry[] = "pellux_picture_library";
using PictureLibraryEntry = const PictureLibrary* (*)();

// The library, loaded on the first call from beside the program or from its
// installed place. Thread-safe. Throws JobError saying what to reinstall
// when it is missing or from another build.
const PictureLibrary& pictureLibrary();

}  // namespace pellux::cli
