// The picture library: pictures read, stretched and written through
// OpenImageIO, and the preview's frames encoded as PNG. Loaded by the program
// when a job first needs pictures (PictureLibrary.h); everything here is
// private to the library except its table.
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "FileKinds.h"
#include "Interrupt.h"
#include "JpegQuality.h"
#include "LibraryMessages.h"
#include "PictureLayout.h"
#include "PictureLibrary.h"
#include "PictureOutput.h"
#include "PictureTags.h"
#include "PixelPacking.h"
#include "PngPalette.h"
#include "SafeOutput.h"
#include "UsageError.h"
#include "WrittenCheck.h"

namespace pellux::cli {

namespace OIIO = OIIO_NAMESPACE;

namespace {

using namespace oiio;

// The host's depth for pixels held as Value.
template <class Value>
constexpr host::Depth depthOf() {
    if constexpr (std::is_same_v<Value, float>) return host::Depth::Float;
    return sizeof(Value) > 1 ? host::Depth::Sixteen : host::Depth::Eight;
}

// The source's pixels as Value, upright and with straight colour, in a world
// of that depth. A reader's error fails the job unless `allowDamaged`, which
// makes it a warning and stretches what could be read.
template <class Value>
host::World readPixels(OIIO::ImageInput& in, const OIIO::ImageSpec& source, const std::string& name,
                       bool allowDamaged, std::vector<std::string>& warnings) {
    const OIIO::TypeDesc type(OIIO::BaseTypeFromC<Value>::value);
    const FileRows rows = sourceRows(source);
    OIIO::ImageSpec layout(source.width, source.height, source.nchannels, type);
    layout.alpha_channel = rows.alpha;
    const int orientation = source.get_int_attribute("Orientation", 1);
    layout.attribute("Orientation", orientation);
    // Left uninitialised unless damage is allowed: memory is taken only as
    // rows are decoded, so a file whose data ends long before its header's
    // size costs little. What a damaged file lacks is left black.
    OIIO::ImageBuf pixels(layout,
                          allowDamaged ? OIIO::InitializePixels::Yes : OIIO::InitializePixels::No);
    const bool read = in.read_image(0, 0, 0, source.nchannels, type, pixels.localpixels());
    if (!read || in.has_error()) {
        const std::string damage = name + " is truncated or damaged (" + in.geterror() + ")";
        if (!allowDamaged) {
            throw JobError(
                damage + "; nothing was written. Add --allow-damaged to stretch what can be read");
        }
        warnings.push_back(damage + "; stretched what could be read, as --allow-damaged asks");
    }
    // The stretch works on the display window: what lies outside the data
    // window is transparent black, and overscan outside the display window
    // is cropped.
    const OIIO::ROI shownArea = shownWindow(source);
    if (shownArea != source.roi()) {
        pixels.set_origin(source.x, source.y);
        pixels = OIIO::ImageBufAlgo::crop(pixels, shownArea);
    }
    const bool premultiplied = premultipliedOnReading(in, source);
    if (const double aspect = pixelAspect(source); aspect != 1.0) {
        // Resampled to square pixels as video is, colour multiplied by
        // alpha so that transparent pixels lend it none.
        const bool straight = rows.alpha >= 0 && !premultiplied;
        if (straight) OIIO::ImageBufAlgo::premult(pixels, pixels);
        const OIIO::ROI area = pixels.roi();
        pixels = OIIO::ImageBufAlgo::resize(
            pixels, "", 0,
            OIIO::ROI(area.xbegin, area.xbegin + squareWidth(area.width(), aspect), area.ybegin,
                      area.yend, 0, 1, 0, pixels.nchannels()));
        if (straight) OIIO::ImageBufAlgo::unpremult(pixels, pixels);
    }
    if (premultiplied) OIIO::ImageBufAlgo::unpremult(pixels, pixels);
    if (orientation != 1) pixels = OIIO::ImageBufAlgo::reorient(pixels);

    // The size after any turn to upright, as the image buffer now holds it.
    const OIIO::ROI shown = pixels.roi();
    host::World picture(shown.width(), shown.height(), depthOf<Value>());
    FileRows upright = rows;
    upright.rowBytes = pixels.scanline_stride();
    fillWorld(picture, static_cast<const Value*>(pixels.localpixels()), upright);
    return picture;
}

// `picture` as Value, as it goes to the writer: red, green, blue and, of
// four, alpha. Colour goes out straight, except to a file that keeps alpha
// premultiplied (`premultiplied`) or drops the picture's alpha (`flatten`:
// four channels held, of which the writer takes the first three, shown over
// black). Float values beyond 0..1 are limited to it for a file of whole
// numbers (`limited`), which holds no others.
template <class Value>
OIIO::ImageBuf pixelsToWrite(const host::World& picture, int channels, bool premultiplied,
                             bool flatten, bool limited) {
    const OIIO::TypeDesc type(OIIO::BaseTypeFromC<Value>::value);
    const int held = flatten ? 4 : channels;
    OIIO::ImageSpec layout(picture.width(), picture.height(), held, type);
    layout.alpha_channel = held == 4 ? 3 : -1;
    OIIO::ImageBuf pixels(layout, OIIO::InitializePixels::No);
    FileRows rows;
    rows.channels = held;
    rows.alpha = layout.alpha_channel;
    rows.rowBytes = pixels.scanline_stride();
    readWorld(picture, static_cast<Value*>(pixels.localpixels()), rows);
    if (limited) OIIO::ImageBufAlgo::clamp(pixels, pixels, 0.0f, 1.0f);
    if (premultiplied || flatten) OIIO::ImageBufAlgo::premult(pixels, pixels);
    return pixels;
}

// Float values (0..1) as 16-bit codes rounded to nearest, for a file of
// whole numbers: a 16-bit or 8-bit code read as float comes back as itself,
// which the library's own conversion does not promise.
OIIO::ImageBuf asSixteenBitCodes(const OIIO::ImageBuf& floats) {
    const OIIO::ROI area = floats.roi();
    OIIO::ImageSpec layout(area.width(), area.height(), floats.nchannels(), OIIO::TypeDesc::UINT16);
    layout.alpha_channel = floats.nchannels() == 4 ? 3 : -1;
    OIIO::ImageBuf codes(layout, OIIO::InitializePixels::No);
    const auto* from = static_cast<const float*>(floats.localpixels());
    auto* to = static_cast<std::uint16_t*>(codes.localpixels());
    const std::size_t count = static_cast<std::size_t>(layout.width) *
                              static_cast<std::size_t>(layout.height) *
                              static_cast<std::size_t>(layout.nchannels);
    for (std::size_t i = 0; i < count; ++i) {
        to[i] = static_cast<std::uint16_t>(std::lround(std::clamp(from[i], 0.0f, 1.0f) * 65535.0f));
    }
    return codes;
}

// A reader opened on a picture, and the header of its first subimage.
struct OpenPicture {
    std::unique_ptr<OIIO::ImageInput> in;
    OIIO::ImageSpec source;
    bool deepSource = false;  // more than 8 bits a channel
};

// libpng's PNG_FILTER_NONE: rows as they are; PNG_ALL_FILTERS: each row
// with the filter libpng finds packs best.
constexpr int kPngNoFilter = 0x08;
constexpr int kPngAllFilters = 0xF8;

struct PngCompression {
    int level;    // zlib's, 1 (fastest) to 9 (smallest)
    int filters;  // libpng's choice of row filters
};

// By default as ffmpeg writes PNG: zlib's default level (6) and rows
// unfiltered, which is fast and about three times the size on photographs.
// --quality Q asks for a smaller file: the row filters, and Q's tens digit as
// zlib's level (below 20 level 1, 100 level 9).
PngCompression pngCompression(std::optional<int> quality) {
    if (!quality) return {6, kPngNoFilter};
    return {std::clamp(*quality / 10, 1, 9), kPngAllFilters};
}

// The depth the picture renders at: --depth's, else 8 bits for an 8-bit
// file, float for a float file and for a 16-bit one (float holds each of
// its values exactly, so that what the stretch leaves in place comes back
// unchanged, where the host's 16-bit scale would move half of them by one),
// 16 bits for the rest (32-bit whole numbers).
host::Depth renderDepth(const PictureSettings& settings, const OIIO::ImageSpec& source) {
    if (settings.depth) {
        return *settings.depth == 32   ? host::Depth::Float
               : *settings.depth == 16 ? host::Depth::Sixteen
                                       : host::Depth::Eight;
    }
    switch (source.format.basetype) {
        case OIIO::TypeDesc::UINT8:
        case OIIO::TypeDesc::INT8:
            return host::Depth::Eight;
        case OIIO::TypeDesc::UINT16:
        case OIIO::TypeDesc::INT16:
        case OIIO::TypeDesc::HALF:
        case OIIO::TypeDesc::FLOAT:
        case OIIO::TypeDesc::DOUBLE:
            return host::Depth::Float;
        default:
            return host::Depth::Sixteen;
    }
}

// Opens `input` with the reader of `format` (its name's when empty) and
// checks that the host can take its pixels.
OpenPicture openPicture(const std::string& name, const std::string& format) {
    const LibraryMessagesHeld held;
    OpenPicture picture;
    OIIO::ImageSpec hints;
    hints.attribute(kUnassociatedAlpha, 1);
    picture.in = OIIO::ImageInput::create(format.empty() ? name : format);
    OIIO::ImageSpec& source = picture.source;
    if (!picture.in || !picture.in->open(name, source, hints)) {
        const std::string reason =
            picture.in && picture.in->has_error() ? picture.in->geterror() : OIIO::geterror();
        throw JobError(withReason(name + " cannot be read as a picture", reason) +
                       "; it may be damaged or in an unsupported variant");
    }
    // The window shown, and the window of pixels, which is read whole.
    for (const OIIO::ROI window : {shownWindow(source), source.roi()}) {
        if (window.width() > host::World::maxSide || window.height() > host::World::maxSide) {
            throw JobError(name + " is " + std::to_string(window.width()) + " x " +
                           std::to_string(window.height()) + " pixels; our host renders at most " +
                           std::to_string(host::World::maxSide) +
                           " a side, so scale it down first");
        }
    }
    if (source.width <= 0 || source.height <= 0 || source.nchannels <= 0) {
        throw JobError(name + " holds no pixels");
    }
    picture.deepSource = source.format.basetype != OIIO::TypeDesc::UINT8 &&
                         source.format.basetype != OIIO::TypeDesc::INT8;
    return picture;
}

// The opened picture's pixels at the depth the settings ask, the source's by
// default, and closes the reader.
host::World readOpened(OpenPicture& picture, const std::string& name,
                       const PictureSettings& settings, std::vector<std::string>& warnings) {
    const LibraryMessagesHeld held;
    const auto read = [&](auto value) {
        return readPixels<decltype(value)>(*picture.in, picture.source, name, settings.allowDamaged,
                                           warnings);
    };
    const host::Depth depth = renderDepth(settings, picture.source);
    host::World pixels = depth == host::Depth::Float     ? read(float())
                         : depth == host::Depth::Sixteen ? read(std::uint16_t())
                                                         : read(std::uint8_t());
    picture.in->close();
    return pixels;
}

Picture readPictureFile(const std::filesystem::path& input, const std::string& format,
                        const PictureSettings& settings) {
    const std::string name = input.string();
    OpenPicture opened = openPicture(name, format);
    std::vector<std::string> warnings;
    host::World pixels = readOpened(opened, name, settings, warnings);
    return {std::move(pixels), hasAlpha(opened.source), opened.deepSource, std::move(warnings)};
}

std::vector<std::string> stretchPictureFile(const std::filesystem::path& input,
                                            const std::string& format,
                                            const std::filesystem::path& output,
                                            const PictureSettings& settings,
                                            HostStretcher& stretcher) {
    const std::string name = input.string();
    const std::string outName = output.string();
    PictureOutput out(outName);
    if (!out) {
        (void)OIIO::geterror();
        throw JobError("cannot write " + outName +
                       ": no picture format goes by that name's extension; end it with " +
                       kPictureExtensions);
    }

    OpenPicture opened = openPicture(name, format);
    const OIIO::ImageSpec& source = opened.source;
    const OIIO::ImageInput& in = *opened.in;
    const host::Depth depth = renderDepth(settings, source);
    const bool alpha = hasAlpha(source);
    const int orientation = source.get_int_attribute("Orientation", 1);
    const bool reshaped = shownWindow(source) != source.roi() || pixelAspect(source) != 1.0;
    const Size upright = seenSize(source);

    // The sizes come from the header; no pixel is read before they are checked.
    // Besides the host's worlds a picture takes its decoded pixels (twice when
    // they are turned upright, put in their display window or made square,
    // counted at the size seen), the pixels to encode and the encoded file,
    // which is at most about as large.
    const double valueBytes = depth == host::Depth::Float     ? 4
                              : depth == host::Depth::Sixteen ? 2
                                                              : 1;
    FileBuffers buffers;
    buffers.perInputPixel = source.nchannels * valueBytes * (orientation != 1 || reshaped ? 2 : 1);
    // A float result bound for a file of whole numbers is held as 16-bit
    // codes as well.
    const double codeBytes = depth == host::Depth::Float ? 2 : 0;
    buffers.perOutputPixel =
        (alpha ? 4 : 3) * (valueBytes + codeBytes + static_cast<double>(source.format.size()));
    stretcher.prepare(name, upright, depth, buffers);
    checkInterrupt();
    std::vector<std::string> warnings;
    if (const std::string left = channelsLeftOut(source); !left.empty()) {
        warnings.push_back(name + " has channels that are neither colour nor alpha (" + left +
                           "); the stretch takes colour and alpha only, so " + outName +
                           " is written without them");
    }
    host::World picture = readOpened(opened, name, settings, warnings);

    checkInterrupt();
    const host::World result = stretcher.stretch(std::move(picture));
    checkInterrupt();

    const int channels = alpha && out->supports("alpha") ? 4 : 3;
    // Room for the file at its raw size is reserved, as the memory estimate
    // counts it (untouched memory is not taken), so that the buffer need not
    // be copied as it grows.
    const auto pixels = static_cast<std::size_t>(result.width()) *
                        static_cast<std::size_t>(result.height()) *
                        static_cast<std::size_t>(channels);
    out.reserve(pixels * source.format.size() + (std::size_t(1) << 20));
    OIIO::ImageSpec imageSpec(result.width(), result.height(), channels, source.format);
    imageSpec.attribute(kUnassociatedAlpha, 1);
    const bool sameFormat = std::string_view(out->format_name()) == in.format_name();
    copyTags(source, sameFormat, imageSpec);
    if (pixelAspect(source) != 1.0) {
        // The pixels were made square at the height's density.
        const float y = imageSpec.get_float_attribute("YResolution");
        if (y > 0) imageSpec.attribute("XResolution", y);
    }
    if (turnsAQuarter(orientation)) {
        const float x = imageSpec.get_float_attribute("XResolution");
        const float y = imageSpec.get_float_attribute("YResolution");
        if (x > 0 && y > 0) {
            imageSpec.attribute("XResolution", y);
            imageSpec.attribute("YResolution", x);
        }
    }
    if (sameFormat) {
        if (const OIIO::ParamValue* bits = source.find_attribute("oiio:BitsPerSample")) {
            imageSpec.attribute("oiio:BitsPerSample", bits->type(), bits->data());
        }
    }
    if (std::string_view(out->format_name()) == "jpeg") {
        // A JPEG source's chroma and quality are kept: a 4:4:4 picture
        // written 4:2:0 would lose half its chroma.
        const bool jpegSource = std::string_view(in.format_name()) == "jpeg";
        const std::optional<int> quality = settings.quality ? settings.quality
                                           : jpegSource     ? jpegQuality(name)
                                                            : std::nullopt;
        if (quality) imageSpec.attribute("Compression", "jpeg:" + std::to_string(*quality));
        std::string subsampling = jpegSource ? source.get_string_attribute("jpeg:subsampling") : "";
        // Chroma halved across is halved down once the picture is turned a
        // quarter, which libjpeg writes as none halved.
        if (turnsAQuarter(orientation) && (subsampling == "4:2:2" || subsampling == "4:1:1")) {
            subsampling = "4:4:4";
        }
        if (!subsampling.empty()) imageSpec.attribute("jpeg:subsampling", subsampling);
    } else if (std::string_view(out->format_name()) == "png") {
        const PngCompression compression = pngCompression(settings.quality);
        imageSpec.attribute("png:compressionLevel", compression.level);
        imageSpec.attribute("png:filter", compression.filters);
    } else if (settings.quality) {
        warnings.push_back(
            "--quality sets the quality of a JPEG output and the compression of a PNG output; " +
            outName + " is neither, so it was not used for it");
    }
    std::optional<LibraryMessagesHeld> held(std::in_place);
    if (!out.open(outName, imageSpec)) {
        throw WriteError(withReason("the picture cannot be encoded", out->geterror()));
    }
    // As the writer takes it (JPEG takes 8 bits, whatever it is given).
    const OIIO::ImageSpec meant = out->spec();
    // OpenEXR keeps colour premultiplied by convention; its writer stores
    // the values it is given.
    const bool premultiplied = channels == 4 && std::string(out->format_name()) == "openexr";
    const bool flatten = alpha && channels == 3;
    const bool wholeNumbers = !meant.format.is_floating_point();
    const auto toWrite = [&](auto value) {
        return pixelsToWrite<decltype(value)>(result, channels, premultiplied, flatten,
                                              wholeNumbers);
    };
    const OIIO::ImageBuf given =
        result.depth() == host::Depth::Float
            ? (wholeNumbers ? asSixteenBitCodes(toWrite(float())) : toWrite(float()))
        : result.depth() == host::Depth::Sixteen ? toWrite(std::uint16_t())
                                                 : toWrite(std::uint8_t());
    if (!out->write_image(given.pixeltype(), given.localpixels(), given.pixel_stride()) ||
        !out->close()) {
        throw WriteError(withReason("the picture cannot be encoded", out->geterror()));
    }
    held.reset();
    std::string_view encoded = out.encoded();
    // A palette picture stays one where the result's colours fit a palette;
    // OpenImageIO writes none, so its PNG is remade with one.
    const bool paletteWanted = std::string_view(in.format_name()) == "png" &&
                               std::string_view(out->format_name()) == "png" && paletteSource(name);
    std::optional<std::string> paletted;
    const bool eightBit = result.depth() == host::Depth::Eight;
    if (paletteWanted && eightBit) paletted = asPalettePng(encoded, given, channels);
    if (paletted) encoded = *paletted;
    writeWholeFile(output, encoded.data(), encoded.size());
    checkWritten(outName, out->format_name(), meant, given);
    if (paletteWanted && !paletted) {
        warnings.push_back(
            name + " keeps its colours in a palette; " + outName +
            " was written in full colour, as " +
            (!eightBit ? std::string("it was rendered at ") +
                             (result.deep() ? "16 bits (--depth 16)" : "32 bits (--depth 32)")
                       : "the stretch blends neighbouring colours into more "
                         "than a palette's 256"));
    }
    return warnings;
}

// Moving pictures, animated GIFs and what OpenImageIO reads through FFmpeg
// are left to FFmpeg.
std::string formatByName(const std::filesystem::path& path) {
    const LibraryMessagesHeld held;
    auto in = OIIO::ImageInput::create(path.string(), false);
    OIIO::ImageSpec header;
    const bool still = in && std::string_view(in->format_name()) != "ffmpeg" &&
                       in->open(path.string(), header) &&
                       header.get_int_attribute("oiio:Movie") == 0;
    // What failed is told by FFmpeg's verdict instead; the reader's errors
    // must not reach a later message.
    if (in) (void)in->geterror();
    (void)OIIO::geterror();
    return still ? in->format_name() : std::string();
}

template <class Value>
bool writeRows(OIIO::ImageOutput& out, const host::World& frame, int channels) {
    FileRows rows;
    rows.channels = channels;
    rows.alpha = channels == 4 ? 3 : -1;
    const auto rowValues =
        static_cast<std::size_t>(frame.width()) * static_cast<std::size_t>(channels);
    rows.rowBytes = static_cast<std::ptrdiff_t>(rowValues * sizeof(Value));
    std::vector<Value> data(rowValues * static_cast<std::size_t>(frame.height()));
    readWorld(frame, data.data(), rows);
    return out.write_image(OIIO::TypeDesc(OIIO::BaseTypeFromC<Value>::value), data.data());
}

std::string encodePng(const host::World& frame, bool alpha, bool eightBit) {
    PictureOutput out("png");
    if (!out) throw JobError("cannot write PNG pictures (" + OIIO::geterror() + ")");
    const int channels = alpha ? 4 : 3;
    OIIO::ImageSpec header(frame.width(), frame.height(), channels,
                           eightBit ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
    // Colour goes out as the effect left it beside alpha: straight.
    header.attribute(kUnassociatedAlpha, 1);
    // Stored uncompressed: the picture goes to this machine only, where
    // compressing a 1920 x 1080 frame would take longer than the render.
    header.attribute("png:compressionLevel", 0);
    header.attribute("png:filter", kPngNoFilter);
    bool written = out.open("frame.png", header);
    if (written) {
        written = frame.depth() == host::Depth::Float ? writeRows<float>(*out, frame, channels)
                  : frame.deep() ? writeRows<std::uint16_t>(*out, frame, channels)
                                 : writeRows<std::uint8_t>(*out, frame, channels);
    }
    if (!written || !out->close()) throw JobError("cannot make a PNG (" + out->geterror() + ")");
    return std::string(out.encoded());
}

const PictureLibrary kLibrary{kPictureLibraryStamp, readPictureFile, stretchPictureFile,
                              formatByName, encodePng};

}  // namespace

}  // namespace pellux::cli

extern "C" [[gnu::visibility("default")]] const pellux::cli::PictureLibrary*
pellux_picture_library() {
    // OpenImageIO as packaged prints its debugging lines on standard error
    // unless told otherwise; they are kept for whoever asks for them.
    if (std::getenv("OPENIMAGEIO_DEBUG") == nullptr) OIIO_NAMESPACE::attribute("debug", 0);
    return &pellux::cli::kLibrary;
}
