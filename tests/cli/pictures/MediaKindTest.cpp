// Which names the tool leaves to FFmpeg and which to the picture library.
#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "MediaKind.h"

using namespace pellux::cli;
namespace fs = std::filesystem;

// A name skips the image library only where the library would not read the
// file as a picture anyway: no extension that one of its picture formats
// claims counts as a video container's. Its FFmpeg reader's extensions may
// (it opens those files as movies, which are left to FFmpeg).
TEST(MediaKind, NamesLeftToFfmpegAreNoneThatTheImageLibraryReadsAsPictures) {
    // "format:extension,extension;format:..."
    std::istringstream formats(OIIO::get_string_attribute("extension_list"));
    std::string entry;
    int pictureExtensions = 0;
    while (std::getline(formats, entry, ';')) {
        const std::size_t colon = entry.find(':');
        ASSERT_NE(colon, std::string::npos) << entry;
        const std::string format = entry.substr(0, colon);
        if (format == "ffmpeg") continue;
        std::istringstream extensions(entry.substr(colon + 1));
        std::string extension;
        while (std::getline(extensions, extension, ',')) {
            EXPECT_FALSE(namedAsVideo("picture." + extension)) << format << ": " << extension;
            ++pictureExtensions;
        }
    }
    EXPECT_GT(pictureExtensions, 10) << "the image library listed no picture formats";

    for (const char* name : {"clip.mkv", "CLIP.MOV", "take.2.mp4", "dir.png/clip.webm"}) {
        EXPECT_TRUE(namedAsVideo(name)) << name;
    }
    for (const char* name : {"mkv", "clip.mkv.png", ".mp4", "clip"}) {
        EXPECT_FALSE(namedAsVideo(name)) << name;
    }
}
