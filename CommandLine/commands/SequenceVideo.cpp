// A picture sequence made into a video: each picture read by the picture
// library, as a single picture is, brought to the video's depth, stretched
// and encoded in its order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "Codecs.h"
#include "Encoding.h"
#include "FramePacker.h"
#include "Interrupt.h"
#include "MediaKind.h"
#include "MemoryBudget.h"
#include "PictureIO.h"
#include "Piece.h"
#include "PixelPacking.h"
#include "Progress.h"
#include "Timecode.h"
#include "UsageError.h"
#include "VideoIO.h"
#include "VideoWriter.h"

namespace pellux::cli {

namespace {

// A picture's values, whatever its depth, as float (white 1.0).
std::vector<float> valuesOf(const host::World& picture) {
    const std::size_t count =
        static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()) * 4;
    std::vector<float> values(count);
    FileRows rows;
    rows.rowBytes = static_cast<std::ptrdiff_t>(picture.width()) * 4;
    if (picture.depth() == host::Depth::Float) {
        rows.rowBytes *= static_cast<std::ptrdiff_t>(sizeof(float));
        readWorld(picture, values.data(), rows);
        return values;
    }
    const auto fromCodes = [&](auto codes, float white) {
        rows.rowBytes *= static_cast<std::ptrdiff_t>(sizeof(codes[0]));
        readWorld(picture, codes.data(), rows);
        std::transform(codes.begin(), codes.end(), values.begin(),
                       [white](auto code) { return static_cast<float>(code) / white; });
    };
    if (picture.deep()) {
        fromCodes(std::vector<std::uint16_t>(count), 65535.0f);
    } else {
        fromCodes(std::vector<std::uint8_t>(count), 255.0f);
    }
    return values;
}

// `picture` at the video's depth: 16 bits where `deep`, else 8. Values
// outside 0..1 (a float picture's light above white, or below black) are
// clipped to it and counted in `clipped`.
host::World atVideoDepth(host::World picture, bool deep, std::int64_t& clipped) {
    const host::Depth depth = deep ? host::Depth::Sixteen : host::Depth::Eight;
    if (picture.depth() == depth) return picture;
    const std::vector<float> values = valuesOf(picture);
    host::World converted(picture.width(), picture.height(), depth);
    FileRows rows;
    rows.rowBytes = static_cast<std::ptrdiff_t>(picture.width()) * 4;
    const auto toCodes = [&](auto codes, float white) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const float value = values[i];
            const bool within = value >= 0.0f && value <= 1.0f;  // NaN is not
            if (!within) ++clipped;
            const float kept = within ? value : value > 1.0f ? 1.0f : 0.0f;
            codes[i] = static_cast<typename decltype(codes)::value_type>(std::lround(kept * white));
        }
        rows.rowBytes *= static_cast<std::ptrdiff_t>(sizeof(codes[0]));
        fillWorld(converted, codes.data(), rows);
    };
    if (deep) {
        toCodes(std::vector<std::uint16_t>(values.size()), 65535.0f);
    } else {
        toCodes(std::vector<std::uint8_t>(values.size()), 255.0f);
    }
    return converted;
}

std::string sizeText(Size size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height);
}

// The picture of frame `number` as the library reads it, refused when the
// file is a video.
Picture readFrame(const Sequence& sequence, std::int64_t number, const PictureSettings& settings) {
    const std::filesystem::path frame = sequence.pattern.frameFile(number);
    const MediaType type = detectMediaType(frame);
    if (type.kind != MediaKind::Picture) {
        throw JobError(frame.string() + " is a video, not a picture of the sequence " +
                       sequence.pattern.name());
    }
    return readPicture(frame, type.pictureFormat, settings);
}

}  // namespace

VideoOutcome stretchSequenceToVideo(const Sequence& sequence, const std::filesystem::path& output,
                                    const RenderSettings& settings,
                                    const std::string& pieceSettings, HostStretcher& stretcher) {
    const std::string& name = sequence.pattern.name();
    if (settings.stretch.depth == 32) {
        throw JobError(name +
                       " is made into a video, which renders at 8 or 16 bits a channel only; give "
                       "--depth 16 (or leave --depth out) for video");
    }
    // Read at the depth each picture takes (float holds a 16-bit or float
    // file's values exactly), then brought to the video's.
    const PictureSettings reading{std::nullopt, settings.allowDamaged, std::nullopt};
    VideoOutcome outcome;
    Picture first = readFrame(sequence, sequence.numbers.front(), reading);
    const bool deep = settings.stretch.depth ? *settings.stretch.depth == 16 : first.deepSource;
    const host::Depth depth = deep ? host::Depth::Sixteen : host::Depth::Eight;
    const Size layer{first.pixels.width(), first.pixels.height()};

    VideoSource source;
    source.name = name;
    const FrameRate rate = settings.rate.value_or(FrameRate{});
    source.frameRate = {rate.num, rate.den};
    source.timeBase = {rate.den, rate.num};
    source.format = deep ? (first.alpha ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGB48)
                         : (first.alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24);
    // Pictures carry no video colour tags: the frames are taken as HD
    // video's (BT.709), its Y'CbCr at the usual limited range.
    source.primaries = AVCOL_PRI_BT709;
    source.transfer = AVCOL_TRC_BT709;
    source.space = AVCOL_SPC_BT709;
    source.range = AVCOL_RANGE_MPEG;
    source.storedHeight = layer.height;

    Encoding encoding = chooseEncoding(source, settings.encoding);
    // An encoding in RGB (FFV1 of deep pictures) is tagged as RGB.
    const AVPixFmtDescriptor* chosen = av_pix_fmt_desc_get(encoding.format);
    if (chosen != nullptr && (chosen->flags & AV_PIX_FMT_FLAG_RGB) != 0) {
        source.space = AVCOL_SPC_RGB;
        source.range = AVCOL_RANGE_JPEG;
    }
    std::optional<HostStretcher> chromaStretcher;
    if (halvesChromaWidth(encoding.format))
        chromaStretcher = stretcher.forHalvedChroma(layer, depth);
    HostStretcher& stretching = chromaStretcher ? *chromaStretcher : stretcher;
    // One frame at a time: the picture as read (float at most, 16 bytes a
    // pixel, beside the library's own copies of its file's pixels), its
    // values as float and at the video's depth, and the layer; the frames
    // the encoder keeps, per the codec table, and those converted for it.
    const CodecMemory& share = codecInfo(encoding.codec).memory;
    const unsigned threads = settings.stretch.threads > 0
                                 ? static_cast<unsigned>(settings.stretch.threads)
                                 : std::max(1u, std::thread::hardware_concurrency());
    const AVPixFmtDescriptor* encoded = av_pix_fmt_desc_get(encoding.format);
    const double encodedPerPixel =
        encoded != nullptr ? av_get_padded_bits_per_pixel(encoded) / 8.0 : 8.0;
    FileBuffers buffers;
    buffers.perInputPixel = 16 + 2 * 16 + 16 + 8;
    buffers.perOutputPixel =
        (share.fixed + share.perThread * threads) * (deep ? 2 : 1) + 2 * encodedPerPixel;
    buffers.fixed = share.besides;
    const Size size = stretching.prepare(name, layer, depth, buffers);
    encoding = fitEncoding(encoding, size, name);

    // With --frames the video is a piece of the whole sequence's video: its
    // frames keep the times of their places in the sequence on disk, and it
    // is labelled for join. Its timecode, as a piece of a video keeps the
    // video's, is the whole sequence's first frame's.
    std::int64_t origin = sequence.numbers.front();
    std::optional<std::uint32_t> firstTimecode = first.timecode;
    std::optional<PieceLabel> label;
    if (settings.frames) {
        const std::vector<std::int64_t> whole = framesOnDisk(sequence.pattern);
        origin = whole.front();
        if (origin != sequence.numbers.front()) {
            firstTimecode = readFrame(sequence, origin, reading).timecode;
        }
        label = PieceLabel{sequenceIdentity(sequence.pattern, whole),
                           pieceSettings,
                           {sequence.numbers.front() - origin, sequence.numbers.back() - origin},
                           whole.back() - origin + 1,
                           sequence.numbers.front() - origin,
                           source.timeBase};
    }
    ContainerAdditions additions;
    const std::optional<std::string> timecode =
        firstTimecode ? timecodeText(*firstTimecode) : std::nullopt;
    additions.tags = [&timecode, &label](AVDictionary** metadata) {
        if (timecode) setEntry(metadata, "timecode", timecode->c_str());
        if (label) writePieceLabel(metadata, *label);
    };
    if (label) additions.muxing = setPieceMuxing;
    VideoWriter writer(output, source, size, encoding, settings.encoding, settings.stretch.threads,
                       nullptr, additions);
    FramePacker packer(writer.encoder(), settings.stretch.threads);

    Progress progress(name, static_cast<std::int64_t>(sequence.numbers.size()));
    std::int64_t clipped = 0;
    std::int64_t clippedFrames = 0;
    std::int64_t written = 0;
    std::optional<Picture> next = std::move(first);
    for (const std::int64_t number : sequence.numbers) {
        checkInterrupt();
        Picture picture = next ? std::move(*next) : readFrame(sequence, number, reading);
        next.reset();
        if (picture.pixels.width() != layer.width || picture.pixels.height() != layer.height) {
            throw JobError(sequence.pattern.frameFile(number).string() + " is " +
                           sizeText({picture.pixels.width(), picture.pixels.height()}) +
                           " where the first frame, " +
                           sequence.pattern.frameFile(sequence.numbers.front()).string() + ", is " +
                           sizeText(layer) +
                           "; the frames of a video share one size, so nothing was written. Bring "
                           "the frames to one size, or render the sequence into a sequence");
        }
        for (std::string& warning : picture.warnings) outcome.warnings.push_back(warning);
        const std::int64_t clippedBefore = clipped;
        host::World frame = atVideoDepth(std::move(picture.pixels), deep, clipped);
        if (clipped > clippedBefore) ++clippedFrames;
        const host::World result = stretching.stretch(std::move(frame));
        writer.writeFrame(*packer.pack(result, nullptr, number - origin, nullptr));
        progress.update(++written);
    }
    writer.drain();
    writer.finish();
    progress.finish();
    if (clipped > 0) {
        outcome.warnings.push_back(
            std::to_string(clipped) + " values of " + std::to_string(clippedFrames) +
            " frames of " + name +
            " lie outside 0 to 1, which a video cannot hold as code values; they were clipped. "
            "Bring them into 0 to 1 (grade or tone-map them) first to keep them");
    }
    if (encoding.dropsAlpha) {
        outcome.warnings.push_back(
            name + ": its alpha channel is not kept, as " + codecName(encoding.codec) +
            " has none; " + codecPhrase(&CodecInfo::keepsAlpha, "--codec ", "or") + " keep it");
    }
    return outcome;
}

}  // namespace pellux::cli
