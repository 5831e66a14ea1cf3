#include "PictureIO.h"

#include <OpenImageIO/imageio.h>

#include <string>
#include <vector>

#include "Interrupt.h"
#include "UsageError.h"

namespace pellux::cli {

namespace OIIO = OIIO_NAMESPACE;

namespace {

// Picture attributes that describe the pixels rather than the file layout and
// so stay true after the stretch.
const char* const kKeptAttributes[] = {"ICCProfile",  "oiio:ColorSpace", "Orientation",
                                       "XResolution", "YResolution",     "ResolutionUnit"};

template <class T>
Frame toFrame(const std::vector<T>& data, const OIIO::ImageSpec& imageSpec, bool deep) {
    Frame frame = Frame::make(imageSpec.width, imageSpec.height, deep);
    const int channels = imageSpec.nchannels;
    const bool gray = channels < 3;
    const int alpha = imageSpec.alpha_channel >= 0 && imageSpec.alpha_channel < channels
                          ? imageSpec.alpha_channel
                          : (channels == 2 || channels == 4 ? channels - 1 : -1);
    const std::size_t count = static_cast<std::size_t>(imageSpec.width) * imageSpec.height;
    for (std::size_t i = 0; i < count; ++i) {
        const T* in = &data[i * channels];
        const T r = in[0];
        const T g = gray ? in[0] : in[1];
        const T b = gray ? in[0] : in[2];
        if (deep) {
            const std::uint16_t a = alpha >= 0 ? fileToHost16(in[alpha]) : 32768;
            std::uint16_t* out = &frame.pixels16[i * 4];
            out[0] = a;
            out[1] = fileToHost16(r);
            out[2] = fileToHost16(g);
            out[3] = fileToHost16(b);
        } else {
            std::uint8_t* out = &frame.pixels8[i * 4];
            out[0] = alpha >= 0 ? static_cast<std::uint8_t>(in[alpha]) : 255;
            out[1] = static_cast<std::uint8_t>(r);
            out[2] = static_cast<std::uint8_t>(g);
            out[3] = static_cast<std::uint8_t>(b);
        }
    }
    return frame;
}

template <class T>
std::vector<T> fromFrame(const Frame& frame, int channels) {
    const std::size_t count = static_cast<std::size_t>(frame.width) * frame.height;
    std::vector<T> data(count * channels);
    for (std::size_t i = 0; i < count; ++i) {
        T* out = &data[i * channels];
        for (int c = 0; c < 3; ++c) {
            out[c] = frame.deep ? static_cast<T>(hostToFile16(frame.pixels16[i * 4 + 1 + c]))
                                : static_cast<T>(frame.pixels8[i * 4 + 1 + c]);
        }
        if (channels == 4) {
            out[3] = frame.deep ? static_cast<T>(hostToFile16(frame.pixels16[i * 4]))
                                : static_cast<T>(frame.pixels8[i * 4]);
        }
    }
    return data;
}

}  // namespace

void stretchPicture(const std::filesystem::path& input, const std::string& format,
                    const std::filesystem::path& output, std::optional<int> depth,
                    FrameStretcher& stretcher) {
    const std::string name = input.string();
    auto in = OIIO::ImageInput::create(format.empty() ? name : format);
    OIIO::ImageSpec source;  // filled by open with the first subimage's header
    if (!in || !in->open(name, source)) {
        throw JobError(name + " cannot be read as a picture (" + OIIO::geterror() +
                       "); it may be damaged or in an unsupported variant");
    }
    if (source.width > kHostFrameLimit || source.height > kHostFrameLimit) {
        throw JobError(name + " is " + std::to_string(source.width) + " x " +
                       std::to_string(source.height) + " pixels; our host renders at most " +
                       std::to_string(kHostFrameLimit) + " a side, so scale it down first");
    }
    if (source.width <= 0 || source.height <= 0 || source.nchannels <= 0) {
        throw JobError(name + " holds no pixels");
    }
    const bool sourceDeep = source.format.basetype != OIIO::TypeDesc::UINT8 &&
                            source.format.basetype != OIIO::TypeDesc::INT8;
    const bool deep = depth ? *depth == 16 : sourceDeep;

    checkInterrupt();
    Frame frame;
    const std::size_t values =
        static_cast<std::size_t>(source.width) * source.height * source.nchannels;
    if (deep) {
        std::vector<std::uint16_t> data(values);
        if (!in->read_image(0, 0, 0, source.nchannels, OIIO::TypeDesc::UINT16, data.data())) {
            throw JobError(name + " is truncated or damaged (" + in->geterror() + ")");
        }
        frame = toFrame(data, source, true);
    } else {
        std::vector<std::uint8_t> data(values);
        if (!in->read_image(0, 0, 0, source.nchannels, OIIO::TypeDesc::UINT8, data.data())) {
            throw JobError(name + " is truncated or damaged (" + in->geterror() + ")");
        }
        frame = toFrame(data, source, false);
    }
    in->close();

    checkInterrupt();
    const Frame result = stretcher.stretch(frame);
    checkInterrupt();

    const std::string outName = output.string();
    auto out = OIIO::ImageOutput::create(outName);
    if (!out) {
        throw JobError("cannot write pictures of the kind " + output.extension().string() + " (" +
                       OIIO::geterror() + "); use .png, .jpg, .tif, .exr or .dpx");
    }
    const bool hasAlpha =
        source.alpha_channel >= 0 || source.nchannels == 2 || source.nchannels == 4;
    const int channels = hasAlpha && out->supports("alpha") ? 4 : 3;
    OIIO::ImageSpec imageSpec(result.width, result.height, channels, source.format);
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
        throw JobError("cannot write the picture (" + out->geterror() + ")");
    }
    bool written = false;
    if (result.deep) {
        const auto data = fromFrame<std::uint16_t>(result, channels);
        written = out->write_image(OIIO::TypeDesc::UINT16, data.data());
    } else {
        const auto data = fromFrame<std::uint8_t>(result, channels);
        written = out->write_image(OIIO::TypeDesc::UINT8, data.data());
    }
    if (!written || !out->close()) {
        throw JobError("cannot write the picture (" + out->geterror() + "); is the disk full?");
    }
}

}  // namespace pellux::cli
