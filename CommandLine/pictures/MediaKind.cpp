#include "MediaKind.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "PictureLibrary.h"
#include "UsageError.h"

namespace pellux::cli {

namespace {

bool startsWith(const std::array<char, 16>& head, std::size_t size, std::string_view magic) {
    return size >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

// The OpenImageIO format of a picture signature, or empty.
std::string pictureFormatOf(const std::array<char, 16>& head, std::size_t size) {
    using namespace std::string_view_literals;
    struct Signature {
        std::string_view magic;
        const char* format;
    };
    static const Signature signatures[] = {
        {"\x89PNG\r\n\x1a\n"sv, "png"},
        {"\xFF\xD8\xFF"sv, "jpeg"},
        {"II*\0"sv, "tiff"},
        {"MM\0*"sv, "tiff"},
        {"v/1\x01"sv, "openexr"},
        {"SDPX"sv, "dpx"},
        {"XPDS"sv, "dpx"},
    };
    for (const Signature& signature : signatures) {
        if (startsWith(head, size, signature.magic)) return signature.format;
    }
    return {};
}

// FFmpeg's demuxer of single pictures chosen by the name's extension alone.
constexpr std::string_view kPictureByExtension = "image2";

}  // namespace

bool namedAsVideo(const std::filesystem::path& path) {
    static constexpr std::string_view kContainers[] = {
        ".3g2",  ".3gp", ".avi", ".dv",  ".flv", ".m2ts", ".m4v", ".mkv", ".mov",  ".mp4",
        ".mpeg", ".mpg", ".mts", ".mxf", ".nut", ".ogv",  ".qt",  ".ts",  ".webm", ".wmv"};
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(kContainers), std::end(kContainers), extension) !=
           std::end(kContainers);
}

MediaType detectMediaType(const std::filesystem::path& path) {
    const std::string name = path.string();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        throw JobError(name + ": no such file; check the name and the folder");
    }
    if (std::filesystem::is_directory(path, error)) {
        throw JobError(name + " is a folder; give the picture or video files inside it");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw JobError(name + ": cannot be read (" + std::strerror(errno) +
                       "); check its permissions");
    }
    std::array<char, 16> head{};
    file.read(head.data(), head.size());
    const auto size = static_cast<std::size_t>(file.gcount());
    if (size == 0) throw JobError(name + " is empty; it holds no picture or video");
    if (std::string format = pictureFormatOf(head, size); !format.empty()) {
        return {MediaKind::Picture, format};
    }
    // A TGA, which has no signature to tell it by, and the other formats the
    // image library reads. Names of video containers skip the question (and
    // the library's loading): it reads them through FFmpeg, if at all.
    if (!namedAsVideo(path)) {
        if (std::string format = pictureLibrary().formatByName(path); !format.empty()) {
            return {MediaKind::Picture, format};
        }
    }
    const std::string unreadable =
        name + " is not a picture or video that pellux-stretch can read " +
        "(PNG, JPEG, TIFF, OpenEXR, DPX, TGA, or a video FFmpeg decodes)";

    AVFormatContext* context = nullptr;
    if (const int status = avformat_open_input(&context, name.c_str(), nullptr, nullptr);
        status < 0) {
        // A file whose start FFmpeg recognises but cannot open is damaged,
        // typically cut short (an MP4 whose index was never written).
        std::vector<unsigned char> start(4096 + AVPROBE_PADDING_SIZE, 0);
        file.clear();
        file.seekg(0);
        file.read(reinterpret_cast<char*>(start.data()), 4096);
        AVProbeData probe{};
        probe.filename = name.c_str();
        probe.buf = start.data();
        probe.buf_size = static_cast<int>(file.gcount());
        if (const AVInputFormat* format = av_probe_input_format(&probe, 1)) {
            char reason[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(status, reason, sizeof reason);
            throw JobError(name + " looks like " + format->long_name +
                           " but is truncated or damaged (" + reason + ")");
        }
        throw JobError(unreadable);
    }
    const std::string_view format = context->iformat->name;
    if (format == kPictureByExtension) {
        // The name says picture, but neither its signature nor the reader
        // of its extension took the contents.
        avformat_close_input(&context);
        throw JobError(unreadable);
    }
    const bool picture = format.size() > 5 && format.substr(format.size() - 5) == "_pipe";
    bool hasVideo = false;
    if (!picture && avformat_find_stream_info(context, nullptr) >= 0) {
        hasVideo = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
    }
    avformat_close_input(&context);
    if (picture) return {MediaKind::Picture, std::string(format.substr(0, format.size() - 5))};
    if (!hasVideo) {
        throw JobError(name + " has no video stream to stretch (format " + std::string(format) +
                       ")");
    }
    return {MediaKind::Video, {}};
}

}  // namespace pellux::cli
