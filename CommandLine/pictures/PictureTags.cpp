#include "PictureTags.h"

#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace pellux::cli::oiio {

namespace {

// Whether the source's tag `name` is false of the stretched picture or of
// the file written, and so is not copied: the orientation (the picture is
// turned upright), the pixel shape (square for the stretch), windows and
// thumbnails, the library's own notes, and the layout of the source's file
// (its format's prefixed tags, but those of the same format that describe
// the picture). The colour tags are chosen apart, by copyTags.
bool falseAfterTheStretch(std::string_view name, bool sameFormat) {
    static const std::set<std::string_view> kDropped = {
        "Orientation", "PixelAspectRatio", "screenWindowCenter", "screenWindowWidth", "ICCProfile",
        "oiio:ColorSpace", "planarconfig", "Exif:ColorSpace",
        // Sizes and places on the film, and the file's layout.
        "dpx:XOriginalSize", "dpx:YOriginalSize", "dpx:XOffset", "dpx:YOffset", "dpx:XCenter",
        "dpx:YCenter", "dpx:Border", "dpx:ImageDescriptor", "dpx:Packing", "dpx:DittoKey",
        "dpx:DataOffset", "dpx:EndOfLinePadding", "dpx:EndOfImagePadding", "dpx:Version",
        "dpx:Orientation", "dpx:XScannedSize", "dpx:YScannedSize"};
    if (kDropped.count(name) != 0) return true;
    const auto prefixed = [name](std::string_view prefix) {
        return name.substr(0, prefix.size()) == prefix;
    };
    // ICCProfile: tags are the library's reading of the profile's header.
    if (prefixed("oiio:") || prefixed("thumbnail_") || prefixed("ICCProfile:") ||
        prefixed("tiff:") || prefixed("jpeg:") || prefixed("png:") || prefixed("openexr:")) {
        return true;
    }
    // Compression and the tags of a format (prefixed with its name, as
    // "dpx:Transfer") go to a file of that format only.
    static const std::set<std::string> kFormats = [] {
        std::set<std::string> formats;
        std::istringstream list(OIIO::get_string_attribute("format_list"));
        for (std::string format; std::getline(list, format, ',');) formats.insert(format);
        return formats;
    }();
    const std::size_t colon = name.find(':');
    const bool formatTag = name == "compression" || name == "Compression" ||
                           name == "CompressionQuality" ||
                           (colon != std::string_view::npos &&
                            kFormats.count(std::string(name.substr(0, colon))) != 0);
    return formatTag && !sameFormat;
}

// The ICC profile's colour model (bytes 16 to 19 of its header: "RGB ",
// "GRAY", "CMYK", ...), or empty when the bytes are too few for a profile.
std::string profileModel(const OIIO::ParamValue& profile) {
    constexpr std::size_t kHeaderSize = 128;
    if (profile.type().size() < kHeaderSize) return {};
    return std::string(static_cast<const char*>(profile.data()) + 16, 4);
}

}  // namespace

void copyTags(const OIIO::ImageSpec& source, bool sameFormat, OIIO::ImageSpec& header) {
    for (const OIIO::ParamValue& tag : source.extra_attribs) {
        if (!falseAfterTheStretch(tag.name().string(), sameFormat)) {
            header.attribute(tag.name().string(), tag.type(), tag.data());
        }
    }
    const OIIO::ParamValue* profile = source.find_attribute("ICCProfile");
    const bool keptProfile = profile != nullptr && profileModel(*profile) == "RGB ";
    if (keptProfile) header.attribute("ICCProfile", profile->type(), profile->data());
    if (const OIIO::ParamValue* space = source.find_attribute("Exif:ColorSpace")) {
        // 1 says sRGB, 0xFFFF uncalibrated: the profile's, when there is one.
        if (profile == nullptr || keptProfile) {
            header.attribute("Exif:ColorSpace", space->type(), space->data());
        }
    }
    if (!keptProfile) {
        const std::string space = source.get_string_attribute("oiio:ColorSpace");
        if (!space.empty()) header.attribute("oiio:ColorSpace", space);
    }
    if (source.find_attribute("Exif:PixelXDimension") != nullptr) {
        header.attribute("Exif:PixelXDimension", header.width);
    }
    if (source.find_attribute("Exif:PixelYDimension") != nullptr) {
        header.attribute("Exif:PixelYDimension", header.height);
    }
}

}  // namespace pellux::cli::oiio
