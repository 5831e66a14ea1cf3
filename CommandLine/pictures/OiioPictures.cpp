// The picture library: pictures read, stretched and written through
// OpenImageIO, rendered frames written as pictures, and the preview's
// frames encoded as PNG. Loaded by the program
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

#include "ChannelLayout.h"
#include "ChannelPasses.h"
#include "FileKinds.h"
#include "FramePictures.h"
#include "Interrupt.h"
#include "JpegQuality.h"
#include "LibraryMessages.h"
#include "PictureLayout.h"
#include "PictureLibrary.h"
#include "PictureOutput.h"
#include "PictureParts.h"
#include "PictureTags.h"
#include "PictureWriting.h"
#include "PixelPacking.h"
#include "PngPalette.h"
#include "SafeOutput.h"
#include "UsageError.h"
#include "WrittenCheck.h"

namespace pellux::cli {

namespace OIIO = OIIO_NAMESPACE;

namespace {

using namespace oiio;

// A picture's pixels in memory, and where their colour and alpha lie.
struct LaidOut {
    OIIO::ImageBuf pixels;
    FileRows colour;
};

// The source's pixels as Value, upright and with straight colour, laid out
// as stretchChannels takes them with the `data` channels. A reader's error
// fails the job unless `allowDamaged`, which makes it a warning and
// stretches what could be read.
template <class Value>
LaidOut readPixels(OIIO::ImageInput& in, const OIIO::ImageSpec& source, const std::string& name,
                   bool allowDamaged, const std::vector<int>& data,
                   std::vector<std::string>& warnings) {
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
    const bool read =
        in.read_image(in.current_subimage(), 0, 0, source.nchannels, type, pixels.localpixels());
    if (!read || in.has_error()) {
        const std::string damage = name + " is truncated or damaged (" + in.geterror() + ")";
        if (!allowDamaged) {
            throw JobError(
                damage + "; nothing was written. Add --allow-damaged to stretch what can be read");
        }
        warnings.push_back(damage + "; stretched what could be read, as --allow-damaged asks");
    }
    FileRows laidOut = rows;
    if (!data.empty()) {
        // Colour and alpha first, so that only they are ever multiplied or
        // divided by alpha; data channels stay as stored.
        std::vector<int> order = {rows.red, rows.green, rows.blue, rows.alpha};
        order.insert(order.end(), data.begin(), data.end());
        std::vector<float> opaque(order.size(), 0.0f);
        opaque[3] = 1.0f;
        pixels =
            OIIO::ImageBufAlgo::channels(pixels, static_cast<int>(order.size()), order, opaque);
        editableHeaderOf(pixels).alpha_channel = rows.alpha >= 0 ? 3 : -1;
        editableHeaderOf(pixels).z_channel = -1;
        laidOut = FileRows();
        laidOut.channels = pixels.nchannels();
        laidOut.alpha = headerOf(pixels).alpha_channel;
    }
    const auto colourArea = [&pixels, &data] {
        OIIO::ROI area = pixels.roi();
        if (!data.empty()) area.chend = kFirstDataChannel;
        return area;
    };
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
        if (straight) OIIO::ImageBufAlgo::premult(pixels, pixels, colourArea());
        const OIIO::ROI area = pixels.roi();
        pixels = OIIO::ImageBufAlgo::resize(
            pixels, "", 0,
            OIIO::ROI(area.xbegin, area.xbegin + squareWidth(area.width(), aspect), area.ybegin,
                      area.yend, 0, 1, 0, pixels.nchannels()));
        if (straight) OIIO::ImageBufAlgo::unpremult(pixels, pixels, colourArea());
    }
    if (premultiplied) OIIO::ImageBufAlgo::unpremult(pixels, pixels, colourArea());
    if (orientation != 1) pixels = OIIO::ImageBufAlgo::reorient(pixels);
    // The stretch reads the pixels from their first row, wherever the
    // windows put the buffer's origin.
    pixels.set_origin(0, 0);
    return {std::move(pixels), laidOut};
}

// The colour and alpha of pixels laid out as readPixels gives them.
template <class Value>
host::World colourWorld(const LaidOut& laidOut) {
    const OIIO::ImageBuf& pixels = laidOut.pixels;
    const OIIO::ROI shown = pixels.roi();
    host::World picture(shown.width(), shown.height(), depthOf<Value>());
    FileRows rows = laidOut.colour;
    rows.rowBytes = pixels.scanline_stride();
    fillWorld(picture, static_cast<const Value*>(pixels.localpixels()), rows);
    return picture;
}

// A reader opened on a picture, the header of the subimage it reads, and
// every picture the file holds.
struct OpenPicture {
    std::unique_ptr<OIIO::ImageInput> in;
    OIIO::ImageSpec source;
    std::vector<PicturePart> parts;
    bool deepSource = false;  // more than 8 bits a channel
};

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

// The channel type of the file written: the source's, but that a float
// source bound for a format that stores no float, or that many readers take
// only as whole numbers (DPX from another format), gets 16 bits, which the
// writer narrows to its deepest where it has less (8 bits for JPEG and TGA).
// There --depth chooses: 8 or 16 bits, or 32 for float DPX.
OIIO::TypeDesc fileChannelType(const OIIO::ImageSpec& source, std::string_view format,
                               bool sameFormat, const PictureSettings& settings) {
    // OpenImageIO's writers that store float values.
    const bool storesFloat = format == "openexr" || format == "tiff" || format == "hdr" ||
                             format == "fits" || format == "rla";
    if (!source.format.is_floating_point() || storesFloat) return source.format;
    if (settings.depth == 8) return OIIO::TypeDesc::UINT8;
    if (settings.depth == 16) return OIIO::TypeDesc::UINT16;
    const bool floatDpx = format == "dpx" && (settings.depth == 32 || sameFormat);
    return floatDpx ? source.format : OIIO::TypeDesc::UINT16;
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
    picture.parts = picturePartsOf(*picture.in, name);
    for (const PicturePart& part : picture.parts) {
        const OIIO::ImageSpec& header = part.header;
        // The window shown, and the window of pixels, which is read whole.
        for (const OIIO::ROI window : {shownWindow(header), header.roi()}) {
            if (window.width() > host::World::maxSide || window.height() > host::World::maxSide) {
                throw JobError(
                    name + " is " + std::to_string(window.width()) + " x " +
                    std::to_string(window.height()) + " pixels; our host renders at most " +
                    std::to_string(host::World::maxSide) + " a side, so scale it down first");
            }
        }
        if (header.width <= 0 || header.height <= 0 || header.nchannels <= 0) {
            throw JobError(name + " holds no pixels");
        }
    }
    picture.deepSource = source.format.basetype != OIIO::TypeDesc::UINT8 &&
                         source.format.basetype != OIIO::TypeDesc::INT8;
    return picture;
}

// The pixels of the subimage the reader is on, at the depth the settings
// ask, the source's by default, laid out as readPixels gives them with the
// `data` channels.
LaidOut readOpened(OpenPicture& picture, const std::string& name, const PictureSettings& settings,
                   const std::vector<int>& data, std::vector<std::string>& warnings) {
    const LibraryMessagesHeld held;
    const auto read = [&](auto value) {
        return readPixels<decltype(value)>(*picture.in, picture.source, name, settings.allowDamaged,
                                           data, warnings);
    };
    const host::Depth depth = renderDepth(settings, picture.source);
    LaidOut pixels = depth == host::Depth::Float     ? read(float())
                     : depth == host::Depth::Sixteen ? read(std::uint16_t())
                                                     : read(std::uint8_t());
    return pixels;
}

Picture readPictureFile(const std::filesystem::path& input, const std::string& format,
                        const PictureSettings& settings) {
    const std::string name = input.string();
    OpenPicture opened = openPicture(name, format);
    std::vector<std::string> warnings;
    const LaidOut pixels = readOpened(opened, name, settings, {}, warnings);
    const OIIO::TypeDesc type = pixels.pixels.pixeltype();
    host::World picture = type == OIIO::TypeDesc::FLOAT    ? colourWorld<float>(pixels)
                          : type == OIIO::TypeDesc::UINT16 ? colourWorld<std::uint16_t>(pixels)
                                                           : colourWorld<std::uint8_t>(pixels);
    std::optional<std::uint32_t> timecode;
    if (const OIIO::ParamValue* tag =
            opened.source.find_attribute("smpte:TimeCode", OIIO::TypeTimeCode)) {
        timecode = static_cast<const std::uint32_t*>(tag->data())[0];
    }
    return {std::move(picture), hasAlpha(opened.source), opened.deepSource, std::move(warnings),
            timecode};
}

// A part or page of the file stretched, with the header it is written with.
struct StretchedPart {
    // The header's channels, and alpha after them for a picture shown over
    // black, which the writer takes without it.
    OIIO::ImageBuf pixels;
    OIIO::ImageSpec header;
    host::Depth depth = host::Depth::Eight;
    bool levels = false;  // MIP levels written below it
};

// Stretches the subimage the reader is on (`part`) and makes its header for
// `out`.
StretchedPart stretchPart(OpenPicture& opened, const PicturePart& part, const PictureOutput& out,
                          const std::string& name, const std::string& outName,
                          const PictureSettings& settings, HostStretcher& stretcher,
                          std::vector<std::string>& warnings) {
    const OIIO::ImageSpec& source = opened.source;
    const OIIO::ImageInput& in = *opened.in;
    const host::Depth depth = renderDepth(settings, source);
    const bool alpha = hasAlpha(source);
    const int orientation = source.get_int_attribute("Orientation", 1);
    const bool reshaped = shownWindow(source) != source.roi() || pixelAspect(source) != 1.0;
    const Size upright = seenSize(source);

    const bool sameFormat = std::string_view(out->format_name()) == in.format_name();
    // The overlay and the colour map are drawn on colour: data channels
    // would take their tint.
    const bool everyChannel = keepsEveryChannel(out->format_name()) && !stretcher.drawsAids();
    const ChannelPlan plan = planChannels(source, everyChannel, out->supports("alpha"));
    const OIIO::TypeDesc fileType =
        fileChannelType(source, out->format_name(), sameFormat, settings);

    // The sizes come from the header; no pixel is read before they are checked.
    // Besides the host's worlds a picture takes its decoded pixels, laid out
    // for the stretch beside the file's own (twice when they are turned
    // upright, put in their display window or made square, counted at the
    // size seen), a pass's pixels, the pixels to encode and the encoded file,
    // which is at most about as large.
    const double valueBytes = depth == host::Depth::Float     ? 4
                              : depth == host::Depth::Sixteen ? 2
                                                              : 1;
    const double copies = orientation != 1 || reshaped ? 2 : 1;
    const bool data = !plan.data.empty();
    const bool identifiers =
        depth == host::Depth::Float &&
        std::find(plan.identifier.begin(), plan.identifier.end(), true) != plan.identifier.end();
    FileBuffers buffers;
    // With data, laid out anew beside the file's own; identifiers add the
    // positions' pass.
    buffers.perInputPixel =
        (data
             ? source.nchannels + static_cast<double>(kFirstDataChannel + plan.data.size()) * copies
             : source.nchannels * copies) *
            valueBytes +
        (identifiers ? 3 * 4 : 0);
    // A float result bound for a file of whole numbers is held as 16-bit
    // codes as well; a data pass and the positions' are held as four
    // channels. A picture shown over black keeps its alpha until written.
    const double codeBytes = depth == host::Depth::Float ? 2 : 0;
    const auto channels = static_cast<int>(plan.names.size());
    const int kept = channels + (plan.alpha < 0 && alpha ? 1 : 0);
    buffers.perOutputPixel =
        kept * (valueBytes + codeBytes + static_cast<double>(fileType.size())) +
        (data ? 4 * valueBytes : 0) + (identifiers ? 4 * 4 : 0);
    stretcher.prepare(name, upright, depth, buffers);
    checkInterrupt();
    if (!plan.leftOut.empty()) {
        warnings.push_back(
            name + " has channels that are neither colour nor alpha (" + plan.leftOut + "); " +
            outName + " is written without them, as " +
            (keepsEveryChannel(out->format_name())
                 ? std::string("the overlay and the colour map are drawn on colour only")
                 : std::string("its format keeps colour and alpha only; write OpenEXR or TIFF to "
                               "keep them")));
    }
    const LaidOut picture = readOpened(opened, name, settings, plan.data, warnings);

    // OpenEXR keeps colour premultiplied by convention; its writer stores
    // the values it is given. A format without alpha gets the picture as it
    // shows over black.
    PassOptions passes;
    passes.alpha = alpha;
    passes.premultiply =
        alpha && (plan.alpha < 0 || std::string_view(out->format_name()) == "openexr");
    passes.limited = !fileType.is_floating_point();
    StretchedChannels stretched =
        stretchChannels(picture.pixels, picture.colour, plan, passes, stretcher);
    if (stretched.clipped > 0 && source.format.is_floating_point()) {
        warnings.push_back(std::to_string(stretched.clipped) + " values of " + name +
                           " lie outside 0 to 1, which " + outName +
                           " cannot hold as whole numbers; they were clipped. Write OpenEXR or "
                           "TIFF to keep them");
    }

    const OIIO::ImageSpec& size = headerOf(stretched.pixels);
    OIIO::ImageSpec imageSpec(size.width, size.height, channels, fileType);
    imageSpec.channelnames = plan.names;
    imageSpec.alpha_channel = plan.alpha;
    if (sameFormat && !source.channelformats.empty() && out->supports("channelformats")) {
        // Each channel keeps its own type (an identifier stays a whole number).
        for (const ChannelSource& from : plan.sources) {
            const FileRows& colour = plan.colour;
            const int c = from.kind == ChannelSource::Data
                              ? plan.data[static_cast<std::size_t>(from.index)]
                          : from.index == 0 ? colour.red
                          : from.index == 1 ? colour.green
                          : from.index == 2 ? colour.blue
                                            : colour.alpha;
            imageSpec.channelformats.push_back(source.channelformat(c));
        }
    }
    imageSpec.attribute(kUnassociatedAlpha, 1);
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
    if (sameFormat && fileType == source.format) {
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
    }
    const bool levels = keepLayout(part, sameFormat, *out, imageSpec);
    if (part.levels > 1 && !levels) {
        warnings.push_back(name + " holds MIP levels; " + outName + " (" + out->format_name() +
                           ") holds none, so only the full-size picture was written");
    }
    return {std::move(stretched.pixels), std::move(imageSpec), depth, levels};
}

std::vector<std::string> stretchPictureFile(const std::filesystem::path& input,
                                            const std::string& format,
                                            const std::filesystem::path& output,
                                            const PictureSettings& settings,
                                            HostStretcher& stretcher) {
    const std::string name = input.string();
    const std::string outName = output.string();
    PictureOutput out(outName);
    requireWriter(out, outName);

    OpenPicture opened = openPicture(name, format);
    const OIIO::ImageInput& in = *opened.in;
    checkPartsFit(in, opened.parts, *out, name, outName);
    // Every part or page is stretched by the same controls, each from its
    // own size, before the file is begun: OpenEXR declares every part's
    // header when it is opened.
    std::vector<std::string> warnings;
    const std::string_view outFormat = out->format_name();
    if (settings.quality && outFormat != "jpeg" && outFormat != "png") {
        warnings.push_back(
            "--quality sets the quality of a JPEG output and the compression of a PNG output; " +
            outName + " is neither, so it was not used for it");
    }
    std::vector<StretchedPart> parts;
    std::vector<OIIO::ImageSpec> headers;
    for (const PicturePart& part : opened.parts) {
        const int subimage = static_cast<int>(&part - opened.parts.data());
        if (!opened.in->seek_subimage(subimage, 0)) {
            throw JobError(withReason(name + " cannot be read as a picture", in.geterror()));
        }
        opened.source = headerOf(in);
        parts.push_back(
            stretchPart(opened, part, out, name, outName, settings, stretcher, warnings));
        headers.push_back(parts.back().header);
    }
    opened.in->close();
    checkPartSizes(headers, *out, name, outName);
    std::vector<PartToWrite> toWrite;
    for (const StretchedPart& part : parts)
        toWrite.push_back({part.pixels, part.header, part.levels});
    const EncodedParts encodedParts = encodeParts(out, outName, toWrite);
    const host::Depth depth = parts.front().depth;
    std::string_view encoded = out.encoded();
    // A palette picture stays one where the result's colours fit a palette;
    // OpenImageIO writes none, so its PNG is remade with one.
    const bool paletteWanted = std::string_view(in.format_name()) == "png" &&
                               std::string_view(out->format_name()) == "png" && paletteSource(name);
    std::optional<std::string> paletted;
    const bool eightBit = depth == host::Depth::Eight;
    if (paletteWanted && eightBit) {
        paletted =
            asPalettePng(encoded, encodedParts.given.front(), parts.front().header.nchannels);
    }
    if (paletted) encoded = *paletted;
    writeChecked(output, encoded, out->format_name(), encodedParts);
    if (paletteWanted && !paletted) {
        warnings.push_back(name + " keeps its colours in a palette; " + outName +
                           " was written in full colour, as " +
                           (!eightBit ? std::string("it was rendered at ") +
                                            (depth == host::Depth::Sixteen ? "16 bits (--depth 16)"
                                                                           : "32 bits (--depth 32)")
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
    bool written = out.open("frame.png", {header});
    if (written) {
        written = frame.depth() == host::Depth::Float ? writeRows<float>(*out, frame, channels)
                  : frame.deep() ? writeRows<std::uint16_t>(*out, frame, channels)
                                 : writeRows<std::uint8_t>(*out, frame, channels);
    }
    if (!written || !out->close()) throw JobError("cannot make a PNG (" + out->geterror() + ")");
    return std::string(out.encoded());
}

const PictureLibrary kLibrary{kPictureLibraryStamp, readPictureFile,   stretchPictureFile,
                              formatByName,         writeFramePicture, encodePng};

}  // namespace

}  // namespace pellux::cli

extern "C" [[gnu::visibility("default")]] const pellux::cli::PictureLibrary*
pellux_picture_library() {
    // OpenImageIO as packaged prints its debugging lines on standard error
    // unless told otherwise; they are kept for whoever asks for them.
    if (std::getenv("OPENIMAGEIO_DEBUG") == nullptr) OIIO_NAMESPACE::attribute("debug", 0);
    return &pellux::cli::kLibrary;
}
