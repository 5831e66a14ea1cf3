#include "Encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "UsageError.h"

namespace pellux::cli {

namespace {

bool takes(const AVCodec& encoder, AVPixelFormat format) {
    for (const AVPixelFormat* f = encoder.pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == format) return true;
    }
    return false;
}

// The format of `offered` (ending in AV_PIX_FMT_NONE) that loses least of
// `source`, its opacity included.
AVPixelFormat nearest(const AVPixelFormat* offered, AVPixelFormat source) {
    return avcodec_find_best_pix_fmt_of_list(offered, source, formatHasAlpha(source) ? 1 : 0,
                                             nullptr);
}

// The codec whose encoder keeps a source of its own family.
std::optional<Codec> familyOf(AVCodecID id) {
    const char* name = avcodec_get_name(id);
    for (const CodecInfo& codec : codecs()) {
        if (std::strcmp(codec.family, name) == 0) return codec.codec;
    }
    return std::nullopt;
}

// The ProRes encoder's names of the profiles, by the decoder's numbers.
const char* proresProfile(int profile) {
    static const char* const names[] = {"proxy", "lt", "standard", "hq", "4444", "4444xq"};
    return profile >= 0 && profile < 6 ? names[profile] : "";
}

// The DNxHR profile for frames of `format`, the source's own (by the
// decoder's numbers) where it fits. LB, SQ and HQ hold 8-bit 4:2:2, HQX
// 10-bit 4:2:2, 444 10-bit 4:4:4; a DNxHD source, whose fixed frame sizes a
// stretched frame does not have, is written as the DNxHR of its depth at
// the higher of its rates.
const char* dnxhrProfile(AVPixelFormat format, int sourceProfile) {
    switch (format) {
        case AV_PIX_FMT_YUV422P:
            switch (sourceProfile) {
                case FF_PROFILE_DNXHR_LB:
                    return "dnxhr_lb";
                case FF_PROFILE_DNXHR_SQ:
                    return "dnxhr_sq";
                default:
                    return "dnxhr_hq";
            }
        case AV_PIX_FMT_YUV422P10:
            return "dnxhr_hqx";
        default:
            return "dnxhr_444";
    }
}

bool fullChroma(AVPixelFormat format) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    return described != nullptr && described->log2_chroma_w == 0 && described->log2_chroma_h == 0;
}

template <class Description>
const Description* hdrDescription(const AVStream& stream, AVPacketSideDataType streamType,
                                  const AVFrame* first, AVFrameSideDataType frameType) {
    if (const std::uint8_t* data = av_stream_get_side_data(&stream, streamType, nullptr)) {
        return reinterpret_cast<const Description*>(data);
    }
    if (first != nullptr) {
        if (const AVFrameSideData* side = av_frame_get_side_data(first, frameType)) {
            return reinterpret_cast<const Description*>(side->data);
        }
    }
    return nullptr;
}

// x265's spelling of the descriptions: chromaticities in 1/50000,
// luminances in 1/10000 candela per square metre.
std::string x265Hdr(const HdrDescriptions& hdr) {
    std::string params;
    auto scaled = [](AVRational value, double scale) {
        return std::to_string(std::lround(av_q2d(value) * scale));
    };
    const AVMasteringDisplayMetadata* mastering = hdr.mastering;
    if (mastering != nullptr && mastering->has_primaries && mastering->has_luminance) {
        auto point = [&](const AVRational* xy) {
            return "(" + scaled(xy[0], 50000) + "," + scaled(xy[1], 50000) + ")";
        };
        const auto& p = mastering->display_primaries;
        params += ":master-display=G" + point(p[1]) + "B" + point(p[2]) + "R" + point(p[0]) + "WP" +
                  point(mastering->white_point) + "L(" + scaled(mastering->max_luminance, 10000) +
                  "," + scaled(mastering->min_luminance, 10000) + ")";
    }
    if (hdr.light != nullptr) {
        params += ":max-cll=" + std::to_string(hdr.light->MaxCLL) + "," +
                  std::to_string(hdr.light->MaxFALL);
    }
    return params;
}

// FFV1 (version 3) codes the slices of a frame on the encoder's threads, a
// slice a thread at a time; its own choice, four slices for any frame above
// 352 x 288, leaves all but four of its threads idle. The most slices, up to
// the 16 threads FFmpeg gives an encoder at most by itself, in a grid the
// encoder takes (v rows of h slices, v <= h < 2v, as ffv1enc.c tries them,
// its size limit taken for four planes) with no slice narrower or lower
// than kSmallest pixels; 0, the encoder's own choice, where no more than
// four fit. The count depends on the frame alone, not on the machine or
// --threads, so that the same render gives the same file anywhere and
// pieces rendered on different machines join. A decoder reads any slice
// count; each slice costs a little compression.
int ffv1Slices(int width, int height, AVPixelFormat format) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    if (described == nullptr) return 0;
    constexpr int kDefault = 4;
    constexpr int kMost = 16;
    constexpr std::int64_t kSmallest = 64;
    const std::int64_t sampleCost = static_cast<std::int64_t>(described->comp[0].depth + 1) * 4;
    int best = 0;
    for (int down = 2; down * down <= kMost; ++down) {
        for (int across = down; across < 2 * down && down * across <= kMost; ++across) {
            const std::int64_t sliceWidth = (width + across - 1) / across;
            const std::int64_t sliceHeight = (height + down - 1) / down;
            if (sliceWidth < kSmallest || sliceHeight < kSmallest) continue;
            if (sliceWidth * sliceHeight * sampleCost > (8 << 24)) continue;
            best = std::max(best, down * across);
        }
    }
    return best > kDefault ? best : 0;
}

}  // namespace

const AVCodec& findEncoder(Codec codec) {
    const char* name = codecInfo(codec).encoder;
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (encoder == nullptr) {
        throw JobError(std::string("this FFmpeg has no ") + name +
                       " encoder; choose another --codec");
    }
    return *encoder;
}

Encoding chooseEncoding(const VideoSource& source, const EncodingOptions& settings) {
    const AVCodecID sourceCodec = source.codec;
    Encoding encoding;
    encoding.codec = settings.codec.value_or(familyOf(sourceCodec).value_or(Codec::H264));
    const bool quality = codecInfo(encoding.codec).takesQuality();
    auto refuse = [&](const char* option, const char* what) {
        throw JobError(source.name + " is written as " + codecName(encoding.codec) +
                       " (its own codec), which " + option + " does not apply to; " + what +
                       " sets " + codecPhrase(&CodecInfo::takesQuality) + ": add " +
                       codecPhrase(&CodecInfo::takesQuality, "--codec ", "or"));
    };
    if (!quality && settings.crf) refuse("--crf", "--crf");
    if (!quality && settings.bitrate) refuse("--bitrate", "--bitrate");
    if (!quality && settings.preset) refuse("--encoder-preset", "--encoder-preset");
    if (settings.crf == 0 && !codecInfo(encoding.codec).lossless) {
        throw JobError(std::string("--crf 0 asks for a lossless encoding, which ") +
                       codecName(encoding.codec) + " has none of; add " +
                       codecPhrase(&CodecInfo::lossless, "--codec ", "or") +
                       ", or give a --crf from 1");
    }

    const AVCodec& encoder = findEncoder(encoding.codec);
    const AVPixelFormat format = source.format;
    encoding.format = takes(encoder, format) ? format : nearest(encoder.pix_fmts, format);
    encoding.dropsAlpha = formatHasAlpha(source.format) && !formatHasAlpha(encoding.format);
    if (encoding.codec == Codec::ProRes) {
        if (sourceCodec == AV_CODEC_ID_PRORES && encoding.format == format) {
            encoding.profile = proresProfile(source.profile);
        } else if (!fullChroma(encoding.format)) {
            encoding.profile = "hq";
        }
    }
    if (encoding.codec == Codec::DNxHR) {
        const int profile = sourceCodec == AV_CODEC_ID_DNXHD && encoding.format == format
                                ? source.profile
                                : FF_PROFILE_UNKNOWN;
        encoding.profile = dnxhrProfile(encoding.format, profile);
    }
    return encoding;
}

bool halvesChromaWidth(AVPixelFormat format) {
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(format);
    return described != nullptr && described->log2_chroma_w > 0;
}

Encoding fitEncoding(Encoding encoding, Size size, const std::string& name) {
    // The smallest frame the DNxHR encoder takes.
    constexpr Size kSmallestDnxhr{256, 120};
    if (encoding.codec == Codec::DNxHR &&
        (size.width < kSmallestDnxhr.width || size.height < kSmallestDnxhr.height)) {
        throw JobError(name + ": the stretched frame, " + std::to_string(size.width) + " x " +
                       std::to_string(size.height) + ", is too small for dnxhr, which takes " +
                       std::to_string(kSmallestDnxhr.width) + " x " +
                       std::to_string(kSmallestDnxhr.height) +
                       " pixels and up; choose another --codec");
    }
    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(encoding.format);
    if (described == nullptr) return encoding;
    const bool oddWidth = (size.width % 2) != 0 && described->log2_chroma_w > 0;
    const bool oddHeight = (size.height % 2) != 0 && described->log2_chroma_h > 0;
    if (!oddWidth && !oddHeight) return encoding;
    const AVCodec& encoder = findEncoder(encoding.codec);
    std::vector<AVPixelFormat> full;
    for (const AVPixelFormat* f = encoder.pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
        if (fullChroma(*f)) full.push_back(*f);
    }
    if (full.empty()) return encoding;
    full.push_back(AV_PIX_FMT_NONE);
    encoding.format = nearest(full.data(), encoding.format);
    // A profile of halved chroma does not fit; the encoder picks its own,
    // but for DNxHR, whose encoder's own is DNxHD's.
    encoding.profile =
        encoding.codec == Codec::DNxHR ? dnxhrProfile(encoding.format, FF_PROFILE_UNKNOWN) : "";
    return encoding;
}

HdrDescriptions hdrDescriptions(const AVStream& stream, const AVFrame* first) {
    HdrDescriptions hdr;
    hdr.mastering =
        hdrDescription<AVMasteringDisplayMetadata>(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA,
                                                   first, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
    hdr.light = hdrDescription<AVContentLightMetadata>(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL,
                                                       first, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
    return hdr;
}

void setEncoderOptions(AVCodecContext& encoder, AVDictionary** options, const Encoding& encoding,
                       const EncodingOptions& settings, const HdrDescriptions& hdr) {
    const CodecInfo& codec = codecInfo(encoding.codec);
    if (codec.takesQuality()) {
        if (settings.bitrate) {
            encoder.bit_rate = *settings.bitrate;
        } else if (settings.crf == 0) {
            // Lossless. x264's CRF 0 is lossless at 8 bits only, a constant
            // QP of 0 at any depth; x265's lossless mode is one of its
            // parameters (below).
            if (encoding.codec == Codec::H264) setEntry(options, "qp", "0");
        } else {
            const int crf = settings.crf.value_or(*codec.defaultQuality);
            setEntry(options, "crf", std::to_string(crf).c_str());
        }
        if (settings.preset) setEntry(options, "preset", settings.preset->c_str());
    }
    if (encoding.codec == Codec::H265) {
        // x265's CRF 0 is only its finest quantiser, not lossless.
        const std::string lossless = settings.crf == 0 ? ":lossless=1" : "";
        setEntry(options, "x265-params", ("log-level=error" + lossless + x265Hdr(hdr)).c_str());
    }
    // FFV1's version 3: slices, encoded on threads of their own, each with a
    // checksum that tells damage from intact data; enough of them to keep
    // the encoder's threads busy.
    if (encoding.codec == Codec::FFV1) {
        setEntry(options, "level", "3");
        const int slices = ffv1Slices(encoder.width, encoder.height, encoding.format);
        if (slices > 0) setEntry(options, "slices", std::to_string(slices).c_str());
    }
    if (!encoding.profile.empty()) setEntry(options, "profile", encoding.profile.c_str());
}

}  // namespace pellux::cli
