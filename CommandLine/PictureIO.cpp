#include "PictureIO.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>
#include <vector>

#include "Interrupt.h"
#include "PixelPacking.h"
#include "SafeOutput.h"
#include "UsageError.h"

namespace pellux::cli {

namespace OIIO = OIIO_NAMESPACE;

namespace {

// Picture attributes that describe the pixels rather than the file layout and
// so stay true after the stretch.
const char* const kKeptAttributes[] = {"ICCProfile",  "oiio:ColorSpace", "Orientation",
                                       "XResolution", "YResolution",     "ResolutionUnit"};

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

// The source's pixels, read as Value, in a world of that depth.
template <class Value>
host::World readPixels(OIIO::ImageInput& in, const OIIO::ImageSpec& source,
                       const std::string& name) {
    const OIIO::TypeDesc type(OIIO::BaseTypeFromC<Value>::value);
    FileRows rows = sourceRows(source);
    rows.rowBytes = static_cast<std::ptrdiff_t>(source.width) * rows.channels * sizeof(Value);
    // Left uninitialised: memory is taken only as rows are decoded, so a file
    // whose data ends long before its header's size costs little.
    const std::unique_ptr<Value[]> data(
        new Value[static_cast<std::size_t>(source.width) * source.height * source.nchannels]);
    if (!in.read_image(0, 0, 0, source.nchannels, type, data.get())) {
        throw JobError(withReason(name + " is truncated or damaged", in.geterror()));
    }
    host::World picture(source.width, source.height, sizeof(Value) > 1);
    fillWorld(picture, data.get(), rows);
    return picture;
}

// Writes `picture` as Value, `channels` values a pixel: red, green, blue
// and, of four, alpha.
template <class Value>
bool writePixels(OIIO::ImageOutput& out, const host::World& picture, int channels) {
    FileRows rows;
    rows.channels = channels;
    rows.alpha = channels == 4 ? 3 : -1;
    rows.rowBytes = static_cast<std::ptrdiff_t>(picture.width()) * channels * sizeof(Value);
    std::vector<Value> data(static_cast<std::size_t>(picture.width()) * picture.height() *
                            channels);
    readWorld(picture, data.data(), rows);
    return out.write_image(OIIO::TypeDesc(OIIO::BaseTypeFromC<Value>::value), data.data());
}

}  // namespace

void stretchPicture(const std::filesystem::path& input, const std::string& format,
                    const std::filesystem::path& output, std::optional<int> depth,
                    HostStretcher& stretcher) {
    const std::string name = input.string();
    auto in = OIIO::ImageInput::create(format.empty() ? name : format);
    OIIO::ImageSpec source;  // filled by open with the first subimage's header
    if (!in || !in->open(name, source)) {
        // A reader that was made keeps its own error; the library keeps the rest.
        const std::string reason = in ? in->geterror() : OIIO::geterror();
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
    const bool sourceDeep = source.format.basetype != OIIO::TypeDesc::UINT8 &&
                            source.format.basetype != OIIO::TypeDesc::INT8;
    const bool deep = depth ? *depth == 16 : sourceDeep;
    const bool hasAlpha =
        source.alpha_channel >= 0 || source.nchannels == 2 || source.nchannels == 4;

    // The sizes come from the header; no pixel is read before they are checked.
    // Besides the host's worlds a picture takes its decoded pixels, the
    // pixels to encode and the encoded file, which is at most about as large.
    const double valueBytes = deep ? 2 : 1;
    FileBuffers buffers;
    buffers.perInputPixel = source.nchannels * valueBytes;
    buffers.perOutputPixel =
        (hasAlpha ? 4 : 3) * (valueBytes + static_cast<double>(source.format.size()));
    stretcher.prepare(name, {source.width, source.height}, deep, buffers);

    checkInterrupt();
    host::World picture = deep ? readPixels<std::uint16_t>(*in, source, name)
                               : readPixels<std::uint8_t>(*in, source, name);
    in->close();

    checkInterrupt();
    const host::World result = stretcher.stretch(std::move(picture));
    checkInterrupt();

    // Encoded in memory, where no write can fail halfway, then written to the
    // file with every write checked: the image libraries do not all report a
    // full disk, and libjpeg ends the process on a failed write.
    // Room for the file at its raw size is reserved, as the memory estimate
    // counts it (untouched memory is not taken), so that the buffer need not
    // be copied as it grows.
    const std::string outName = output.string();
    std::vector<unsigned char> encoded;
    encoded.reserve(static_cast<std::size_t>(result.width()) * result.height() *
                        (hasAlpha ? 4 : 3) * source.format.size() +
                    (std::size_t(1) << 20));
    OIIO::Filesystem::IOVecOutput memory(encoded);
    auto out = OIIO::ImageOutput::create(outName, &memory);
    if (!out) {
        throw JobError("cannot write pictures of the kind " + output.extension().string() + " (" +
                       OIIO::geterror() + "); use .png, .jpg, .tif, .exr or .dpx");
    }
    const int channels = hasAlpha && out->supports("alpha") ? 4 : 3;
    OIIO::ImageSpec imageSpec(result.width(), result.height(), channels, source.format);
    for (const char* attribute : kKeptAttributes) {
        if (const OIIO::ParamValue* value = source.find_attribute(attribute)) {
            imageSpec.attribute(attribute, value->type(), value->data());
        }
    }
    if (std::string(out->format_name()) == in->format_name()) {
        if (const OIIO::ParamValue* bits = source.find_attribute("oiio:BitsPerSample")) {
            imageSpec.attribute("oiio:BitsPerSample", bits->type(), bits->data());
        }
    }
    if (!out->open(outName, imageSpec)) {
        throw WriteError(withReason("the picture cannot be encoded", out->geterror()));
    }
    const bool written = result.deep() ? writePixels<std::uint16_t>(*out, result, channels)
                                       : writePixels<std::uint8_t>(*out, result, channels);
    if (!written || !out->close()) {
        throw WriteError(withReason("the picture cannot be encoded", out->geterror()));
    }
    writeWholeFile(output, encoded.data(), encoded.size());
}

}  // namespace pellux::cli
