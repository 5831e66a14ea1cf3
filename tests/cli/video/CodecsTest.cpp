// The codec table against the FFmpeg the tool runs with, and every codec of
// it through the parser, the help and the built program: a codec added to
// the table is covered by these loops as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "Codecs.h"
#include "Encoding.h"
#include "Harness.h"
#include "Help.h"
#include "Invocation.h"
#include "UsageError.h"

using namespace pellux::cli;
using pellux::clitest::decodeFrames;
using pellux::clitest::mentions;
using pellux::clitest::probeMedia;
using pellux::clitest::runFfmpeg;
using pellux::clitest::RunResult;
using pellux::clitest::runTool;
using pellux::clitest::TempDir;

namespace {

// The codec options need none of the effect's controls.
const ControlsLoader noControls = [](const auto&) -> const EffectControls& {
    throw std::logic_error("the effect's controls were asked for");
};

// The usage error of a render with `options`, or "(accepted)".
std::string renderRefusal(const std::vector<std::string>& options, Invocation* parsed = nullptr) {
    std::vector<std::string> args = {"render", "in.mp4", "-o", "out.mp4"};
    args.insert(args.end(), options.begin(), options.end());
    try {
        const Invocation invocation = parseInvocation(args, noControls);
        if (parsed != nullptr) *parsed = invocation;
    } catch (const UsageError& error) {
        return error.what();
    }
    return "(accepted)";
}

// The words the help's entry of --codec offers: "--codec h264|h265 ...".
std::vector<std::string> offeredCodecs(const std::string& help) {
    const std::string entry = "\n  --codec ";
    const std::size_t start = help.find(entry);
    if (start == std::string::npos) return {};
    const std::size_t first = start + entry.size();
    const std::string words = help.substr(first, help.find_first_of(" \n", first) - first);
    std::vector<std::string> offered;
    for (std::size_t from = 0; from <= words.size();) {
        const std::size_t bar = std::min(words.find('|', from), words.size());
        offered.push_back(words.substr(from, bar - from));
        from = bar + 1;
    }
    return offered;
}

bool offers(const std::vector<std::string>& offered, const std::string& word) {
    return std::find(offered.begin(), offered.end(), word) != offered.end();
}

bool hasAlphaFormat(const AVCodec& encoder) {
    for (const AVPixelFormat* f = encoder.pix_fmts; f != nullptr && *f != AV_PIX_FMT_NONE; ++f) {
        const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(*f);
        if (described != nullptr && (described->flags & AV_PIX_FMT_FLAG_ALPHA) != 0) return true;
    }
    return false;
}

}  // namespace

// The table's FFmpeg names and its alpha column say what this FFmpeg's
// encoders are: an encoder of another family, or one whose formats hold
// opacity where the table says none (or the reverse), is caught here.
TEST(CodecTable, RowsMatchTheirEncoders) {
    for (const CodecInfo& codec : codecs()) {
        SCOPED_TRACE(codec.word);
        const AVCodec* encoder = avcodec_find_encoder_by_name(codec.encoder);
        ASSERT_NE(encoder, nullptr);
        EXPECT_STREQ(avcodec_get_name(encoder->id), codec.family);
        EXPECT_EQ(hasAlphaFormat(*encoder), codec.keepsAlpha);
        if (codec.takesQuality()) {
            EXPECT_GE(*codec.defaultQuality, 0);
            EXPECT_LE(*codec.defaultQuality, 51);
        }
    }
}

TEST(CodecTable, ParserTakesEveryWordAndQualityOnlyWhereTheCodecHasIt) {
    for (const CodecInfo& codec : codecs()) {
        SCOPED_TRACE(codec.word);
        Invocation parsed;
        EXPECT_EQ(renderRefusal({"--codec", codec.word}, &parsed), "(accepted)");
        ASSERT_TRUE(parsed.settings.encoding.codec.has_value());
        EXPECT_EQ(*parsed.settings.encoding.codec, codec.codec);
        for (const std::vector<std::string>& quality : std::vector<std::vector<std::string>>{
                 {"--crf", "20"}, {"--bitrate", "8M"}, {"--encoder-preset", "fast"}}) {
            std::vector<std::string> options = {"--codec", codec.word};
            options.insert(options.end(), quality.begin(), quality.end());
            const std::string refusal = renderRefusal(options);
            if (codec.takesQuality()) {
                EXPECT_EQ(refusal, "(accepted)") << quality[0];
            } else {
                EXPECT_TRUE(mentions(refusal, quality[0]) && mentions(refusal, codec.word))
                    << quality[0] << ": " << refusal;
            }
        }
    }
}

TEST(CodecTable, HelpOffersEveryCodecAndTheDefaultQuality) {
    const std::string help = helpText(Command::Render, nullptr, "not loaded here");
    const std::vector<std::string> offered = offeredCodecs(help);
    EXPECT_EQ(offered.size(), codecs().size()) << help;
    for (const CodecInfo& codec : codecs()) {
        EXPECT_TRUE(offers(offered, codec.word)) << codec.word << " is missing from:\n" << help;
        if (codec.takesQuality()) {
            EXPECT_TRUE(mentions(help, "default " + std::to_string(*codec.defaultQuality)))
                << codec.word;
        }
    }
}

// Through the built program, each codec of the table: its help lists it;
// --codec writes it, and a file in it is kept in it when no --codec is
// given (the program writes the sources too, so that a codec whose encoder
// needs options of its own is set up as the tool sets it up); --codec with
// --crf is taken, or refused as a usage error, and --crf on a source kept in
// a codec without a quality setting is refused naming the file, nothing
// written.
TEST(CodecTable, TheProgramWritesEveryCodecAndRefusesQualityWhereItHasNone) {
    const RunResult help = runTool({"render", "--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::vector<std::string> offered = offeredCodecs(help.out);
    TempDir dir;
    // The frame is large enough for every codec (DNxHR takes 256 x 120 and
    // up).
    const std::filesystem::path clip = dir / "clip.mkv";
    runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=0.3", "-c:v", "ffv1",
               clip.string()});
    for (const CodecInfo& codec : codecs()) {
        SCOPED_TRACE(codec.word);
        EXPECT_TRUE(offers(offered, codec.word)) << help.out;
        const std::string word = codec.word;
        // Matroska, where it holds the codec; else QuickTime (DNxHR).
        const AVOutputFormat* matroska = av_guess_format("matroska", nullptr, nullptr);
        const std::string kind =
            avformat_query_codec(matroska, findEncoder(codec.codec).id, FF_COMPLIANCE_NORMAL) == 1
                ? ".mkv"
                : ".mov";
        auto render = [&](const std::filesystem::path& input, const std::string& name,
                          const std::vector<std::string>& options) {
            std::vector<std::string> args = {"render", input.string(), "-o",
                                             (dir / (word + "-" + name + kind)).string()};
            args.insert(args.end(), options.begin(), options.end());
            return runTool(args);
        };
        auto codecOf = [&](const std::string& name) {
            return probeMedia(dir / (word + "-" + name + kind)).streams.at(0).codec;
        };

        const RunResult written = render(clip, "written", {"--codec", word});
        ASSERT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(codecOf("written"), codec.family);
        const std::filesystem::path source = dir / (word + "-written" + kind);
        const RunResult kept = render(source, "kept", {});
        ASSERT_EQ(kept.status, 0) << kept.err;
        EXPECT_EQ(codecOf("kept"), codec.family);

        const RunResult chosen = render(clip, "chosen", {"--codec", word, "--crf", "20"});
        const RunResult implied = render(source, "implied", {"--crf", "20"});
        if (codec.takesQuality()) {
            EXPECT_EQ(chosen.status, 0) << chosen.err;
            EXPECT_EQ(implied.status, 0) << implied.err;
            EXPECT_EQ(codecOf("implied"), codec.family);
        } else {
            EXPECT_EQ(chosen.status, 2) << chosen.err;
            EXPECT_TRUE(mentions(chosen.err, "--crf") && mentions(chosen.err, word)) << chosen.err;
            EXPECT_EQ(implied.status, 1) << implied.err;
            EXPECT_TRUE(mentions(implied.err, source.filename().string())) << implied.err;
            EXPECT_FALSE(std::filesystem::exists(dir / (word + "-chosen" + kind)));
            EXPECT_FALSE(std::filesystem::exists(dir / (word + "-implied" + kind)));
        }
    }
}

// --crf 0 through the built program: a codec with a lossless mode gives,
// 8 and 10 bits alike, the very frames FFV1 (lossless by design) gives of
// the same render; one without refuses it, naming --crf 0, nothing written.
TEST(CodecTable, CrfZeroIsLosslessOrRefused) {
    TempDir dir;
    for (const std::string format : {"yuv420p", "yuv420p10le"}) {
        SCOPED_TRACE(format);
        const std::filesystem::path clip = dir / (format + ".mkv");
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=0.3", "-pix_fmt",
                   format, "-c:v", "ffv1", clip.string()});
        const std::filesystem::path reference = dir / (format + "-ffv1.mkv");
        const RunResult lossless =
            runTool({"render", clip.string(), "--codec", "ffv1", "-o", reference.string()});
        ASSERT_EQ(lossless.status, 0) << lossless.err;
        const std::string expected = decodeFrames(reference, format);
        for (const CodecInfo& codec : codecs()) {
            if (!codec.takesQuality()) continue;
            SCOPED_TRACE(codec.word);
            const std::filesystem::path out = dir / (format + "-" + codec.word + ".mkv");
            const RunResult result = runTool(
                {"render", clip.string(), "--codec", codec.word, "--crf", "0", "-o", out.string()});
            if (codec.lossless) {
                ASSERT_EQ(result.status, 0) << result.err;
                EXPECT_EQ(probeMedia(out).streams.at(0).pixelFormat, format);
                EXPECT_TRUE(decodeFrames(out, format) == expected);
            } else {
                EXPECT_NE(result.status, 0);
                EXPECT_TRUE(mentions(result.err, "--crf 0")) << result.err;
                EXPECT_FALSE(std::filesystem::exists(out));
            }
        }
    }
}

// DNxHR and DNxHD sources are kept in DNxHR with their profile and pixel
// format (DNxHD's fixed sizes cannot hold a stretched frame: its 8-bit
// 4:2:2 goes to DNxHR HQ); a width whose 4:2:2 chroma would be split takes
// DNxHR 444.
TEST(CodecTable, DnxhrKeepsItsProfileAndPixelFormat) {
    struct Case {
        std::string size;
        std::vector<std::string> encoding;
        std::vector<std::string> options;
        std::string profile;
        std::string pixelFormat;
    };
    const std::vector<Case> cases = {
        {"320x240", {"-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"}, {}, "DNXHR LB", "yuv422p"},
        {"320x240", {"-profile:v", "dnxhr_sq", "-pix_fmt", "yuv422p"}, {}, "DNXHR SQ", "yuv422p"},
        {"320x240",
         {"-profile:v", "dnxhr_hqx", "-pix_fmt", "yuv422p10le"},
         {},
         "DNXHR HQX",
         "yuv422p10le"},
        {"320x240",
         {"-profile:v", "dnxhr_444", "-pix_fmt", "yuv444p10le"},
         {},
         "DNXHR 444",
         "yuv444p10le"},
        {"1280x720", {"-b:v", "90M", "-pix_fmt", "yuv422p"}, {}, "DNXHR HQ", "yuv422p"},
        {"320x240",
         {"-profile:v", "dnxhr_sq", "-pix_fmt", "yuv422p"},
         {"--width", "481"},
         "DNXHR 444",
         "yuv444p10le"},
    };
    TempDir dir;
    int number = 0;
    for (const Case& c : cases) {
        const std::string name = std::to_string(++number);
        SCOPED_TRACE(name + ": " + c.profile);
        const std::filesystem::path source = dir / (name + ".mov");
        const std::filesystem::path out = dir / (name + "-out.mov");
        std::vector<std::string> args = {"-f",   "lavfi",
                                         "-i",   "testsrc=size=" + c.size + ":rate=10:duration=0.2",
                                         "-c:v", "dnxhd"};
        args.insert(args.end(), c.encoding.begin(), c.encoding.end());
        args.push_back(source.string());
        runFfmpeg(args);
        std::vector<std::string> render = {"render", source.string(), "-o", out.string()};
        render.insert(render.end(), c.options.begin(), c.options.end());
        const RunResult result = runTool(render);
        ASSERT_EQ(result.status, 0) << result.err;
        const pellux::clitest::StreamInfo video = probeMedia(out).streams.at(0);
        EXPECT_EQ(video.codec, "dnxhd");
        EXPECT_EQ(video.profile, c.profile);
        EXPECT_EQ(video.pixelFormat, c.pixelFormat);
    }
}
