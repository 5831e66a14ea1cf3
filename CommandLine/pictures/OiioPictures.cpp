// The picture library: pictures read, stretched and written through
// OpenImageIO, and the preview's frames encoded as PNG. Loaded by the program
// when a job first needs pictures (PictureLibrary.h); everything here is
// private to the library except its table.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "FileKinds.h"
#include "Interrupt.h"
#include "PictureLibrary.h"
#include "PixelPacking.h"
#include "SafeOutput.h"
#include "UsageError.h"

namespace pellux::cli {

namespace OIIO = OIIO_NAMESPACE;

namespace {

// Picture attributes that describe the pixels rather than the file layout and
// so stay true after the stretch. The orientation is not among them: the
// picture is turned upright before it is stretched.
const char* const kKeptAttributes[] = {"ICCProfile", "oiio:ColorSpace", "XResolution",
                                       "YResolution", "ResolutionUnit"};

// Asks a reader for colour as the file stores it beside alpha, and tells a
// writer that colour comes that way: the effect works on straight colour.
// Without it OpenImageIO multiplies colour by alpha when it reads PNG, TGA
// and unassociated TIFF, and divides it again when it writes them.
const char* const kUnassociatedAlpha = "oiio:UnassociatedAlpha";

// EXIF orientations 5 to 8 turn the picture a quarter: its sides swap.
bool turnsAQuarter(int orientation) { return orientation >= 5 && orientation <= 8; }

bool hasAlpha(const OIIO::ImageSpec& header) {
    return header.alpha_channel >= 0 || header.nchannels == 2 || header.nchannels == 4;
}

// Where a source pixel's values lie: gray files (one or two channels) give
// red, green and blue from their first; alpha is the channel the file names,
// else the last of two or four.
FileRows sourceRows(const OIIO::ImageSpec& source) {
    const int channels = source.nchannels;
    const bool gray = channels < 3;
    FileRows rows;
    rows.channels = channels;
    rows.green = gray ? 0 : 1;
    rows.blue = gray ? 0 : 2;
    rows.alpha = source.alpha_channel >= 0 && source.alpha_channel < channels
                     ? source.alpha_channel
                     : (channels == 2 || channels == 4 ? channels - 1 : -1);
    return rows;
}

// Whether the reader hands colour over multiplied by alpha even though it was
// asked for straight colour. Readers that honour the request say so in the
// header (PNG, TGA, unassociated TIFF, HEIF). OpenEXR is premultiplied by
// convention and a TIFF without that mark is associated, both handed over as
// stored. The other readers (DPX, BMP, SGI, ...) hand over the file's values
// untouched, which the tool takes as straight, as their writers store them.
bool premultipliedOnReading(const OIIO::ImageInput& in, const OIIO::ImageSpec& source) {
    if (!hasAlpha(source) || source.get_int_attribute(kUnassociatedAlpha) != 0) return false;
    const std::string format = in.format_name();
    return format == "openexr" || format == "tiff";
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
    if (premultipliedOnReading(in, source)) OIIO::ImageBufAlgo::unpremult(pixels, pixels);
    if (orientation != 1) pixels = OIIO::ImageBufAlgo::reorient(pixels);

    // The size after any turn to upright, as the image buffer now holds it.
    const OIIO::ROI shown = pixels.roi();
    host::World picture(shown.width(), shown.height(), sizeof(Value) > 1);
    FileRows upright = rows;
    upright.rowBytes = pixels.scanline_stride();
    fillWorld(picture, static_cast<const Value*>(pixels.localpixels()), upright);
    return picture;
}

// Writes `picture` as Value, `channels` values a pixel: red, green, blue
// and, of four, alpha. Colour goes out straight, except to a file that keeps
// alpha premultiplied (`premultiplied`) or drops the picture's alpha
// (`flatten`: three channels from a picture with alpha, shown over black).
template <class Value>
bool writePixels(OIIO::ImageOutput& out, const host::World& picture, int channels,
                 bool premultiplied, bool flatten) {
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
    if (premultiplied || flatten) OIIO::ImageBufAlgo::premult(pixels, pixels);
    return out.write_image(type, pixels.localpixels(), pixels.pixel_stride());
}

// A picture writer that encodes into memory. A writer handed its memory when
// it is made counts as open from then on, and the JPEG writer, destroyed
// without a successful open, finishes a compression it never started: a
// crash, or libjpeg ending the process once an earlier job has compressed. A
// writer that did not open is let go of its memory before it goes.
class MemoryOutput {
public:
    MemoryOutput(const std::string& name, std::vector<unsigned char>& bytes)
        : memory_(bytes), out_(OIIO::ImageOutput::create(name, &memory_)) {}
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;
    ~MemoryOutput() {
        if (out_ && !opened_) out_->set_ioproxy(nullptr);
    }

    // Whether a writer goes by the name's extension.
    explicit operator bool() const { return out_ != nullptr; }
    OIIO::ImageOutput* operator->() const { return out_.get(); }
    OIIO::ImageOutput& operator*() const { return *out_; }

    bool open(const std::string& name, const OIIO::ImageSpec& header) {
        opened_ = out_->open(name, header);
        return opened_;
    }

private:
    OIIO::Filesystem::IOVecOutput memory_;
    std::unique_ptr<OIIO::ImageOutput> out_;
    bool opened_ = false;
};

// A reader opened on a picture, and the header of its first subimage.
struct OpenPicture {
    std::unique_ptr<OIIO::ImageInput> in;
    OIIO::ImageSpec source;
    bool deepSource = false;  // more than 8 bits a channel
};

// Opens `input` with the reader of `format` (its name's when empty) and
// checks that the host can take its pixels.
OpenPicture openPicture(const std::string& name, const std::string& format) {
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
    if (source.width > host::World::maxSide || source.height > host::World::maxSide) {
        throw JobError(name + " is " + std::to_string(source.width) + " x " +
                       std::to_string(source.height) + " pixels; our host renders at most " +
                       std::to_string(host::World::maxSide) + " a side, so scale it down first");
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
    const bool deep = settings.depth ? *settings.depth == 16 : picture.deepSource;
    host::World pixels = deep ? readPixels<std::uint16_t>(*picture.in, picture.source, name,
                                                          settings.allowDamaged, warnings)
                              : readPixels<std::uint8_t>(*picture.in, picture.source, name,
                                                         settings.allowDamaged, warnings);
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
    // Encoded in memory, where no write can fail halfway, then written to the
    // file with every write checked: the image libraries do not all report a
    // full disk, and libjpeg ends the process on a failed write.
    std::vector<unsigned char> encoded;
    MemoryOutput out(outName, encoded);
    if (!out) {
        (void)OIIO::geterror();
        throw JobError("cannot write " + outName +
                       ": no picture format goes by that name's extension; end it with " +
                       kPictureExtensions);
    }

    OpenPicture opened = openPicture(name, format);
    const OIIO::ImageSpec& source = opened.source;
    const OIIO::ImageInput& in = *opened.in;
    const bool deep = settings.depth ? *settings.depth == 16 : opened.deepSource;
    const bool alpha = hasAlpha(source);
    const int orientation = source.get_int_attribute("Orientation", 1);
    const Size upright = turnsAQuarter(orientation) ? Size{source.height, source.width}
                                                    : Size{source.width, source.height};

    // The sizes come from the header; no pixel is read before they are checked.
    // Besides the host's worlds a picture takes its decoded pixels (twice when
    // they are turned upright), the pixels to encode and the encoded file,
    // which is at most about as large.
    const double valueBytes = deep ? 2 : 1;
    FileBuffers buffers;
    buffers.perInputPixel = source.nchannels * valueBytes * (orientation != 1 ? 2 : 1);
    buffers.perOutputPixel =
        (alpha ? 4 : 3) * (valueBytes + static_cast<double>(source.format.size()));
    stretcher.prepare(name, upright, deep, buffers);
    checkInterrupt();
    std::vector<std::string> warnings;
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
    encoded.reserve(pixels * source.format.size() + (std::size_t(1) << 20));
    OIIO::ImageSpec imageSpec(result.width(), result.height(), channels, source.format);
    imageSpec.attribute(kUnassociatedAlpha, 1);
    for (const char* attribute : kKeptAttributes) {
        if (const OIIO::ParamValue* value = source.find_attribute(attribute)) {
            imageSpec.attribute(attribute, value->type(), value->data());
        }
    }
    if (turnsAQuarter(orientation)) {
        const float x = imageSpec.get_float_attribute("XResolution");
        const float y = imageSpec.get_float_attribute("YResolution");
        if (x > 0 && y > 0) {
            imageSpec.attribute("XResolution", y);
            imageSpec.attribute("YResolution", x);
        }
    }
    if (std::string(out->format_name()) == in.format_name()) {
        if (const OIIO::ParamValue* bits = source.find_attribute("oiio:BitsPerSample")) {
            imageSpec.attribute("oiio:BitsPerSample", bits->type(), bits->data());
        }
    }
    if (!out.open(outName, imageSpec)) {
        throw WriteError(withReason("the picture cannot be encoded", out->geterror()));
    }
    // OpenEXR keeps colour premultiplied by convention; its writer stores
    // the values it is given.
    const bool premultiplied = channels == 4 && std::string(out->format_name()) == "openexr";
    const bool flatten = alpha && channels == 3;
    const bool written =
        result.deep() ? writePixels<std::uint16_t>(*out, result, channels, premultiplied, flatten)
                      : writePixels<std::uint8_t>(*out, result, channels, premultiplied, flatten);
    if (!written || !out->close()) {
        throw WriteError(withReason("the picture cannot be encoded", out->geterror()));
    }
    writeWholeFile(output, encoded.data(), encoded.size());
    return warnings;
}

// Moving pictures, animated GIFs and what OpenImageIO reads through FFmpeg
// are left to FFmpeg.
std::string formatByName(const std::filesystem::path& path) {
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

// libpng's PNG_FILTER_NONE: rows as they are.
constexpr int kPngNoFilter = 0x08;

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
    std::vector<unsigned char> bytes;
    MemoryOutput out("png", bytes);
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
        written = frame.deep() ? writeRows<std::uint16_t>(*out, frame, channels)
                               : writeRows<std::uint8_t>(*out, frame, channels);
    }
    if (!written || !out->close()) throw JobError("cannot make a PNG (" + out->geterror() + ")");
    return std::string(bytes.begin(), bytes.end());
}

const PictureLibrary kLibrary{kPictureLibraryStamp, readPictureFile, stretchPictureFile,
                              formatByName, encodePng};

}  // namespace

}  // namespace pellux::cli

extern "C" [[gnu::visibility("default")]] const pellux::cli::PictureLibrary*
pellux_picture_library() {
    return &pellux::cli::kLibrary;
}
