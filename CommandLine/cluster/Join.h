// `join`: pieces of one video, each rendered with --frames, put together
// into one file without encoding anything again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pellux::cli {

// Checks that `pieces` (in any order) come from the same source with the
// same settings, cover every frame of it once, start on keyframes and have
// the same streams with the same codec headers, then copies their packets
// in span order into `output` (a container named by its extension) with the
// metadata of the source that the pieces carry, less their piece tags. The
// pieces keep the source's timeline, so timestamps are copied as they are.
// Each piece's video is decoded on the way, and a piece with a frame that
// does not decode cleanly is refused, or with `allowDamaged` joined as it
// is; returns the warnings for those. Writes through a temporary file: on
// any error nothing appears at `output`. Throws JobError naming the output,
// and the piece and the frames at fault.
std::vector<std::string> joinPieces(const std::vector<std::filesystem::path>& pieces,
                                    const std::filesystem::path& output, bool overwrite,
                                    bool allowDamaged);

}  // namespace pellux::cli
