/*
 * Runs the command-line tool and ffmpeg as child processes and makes, reads and inspects the media
 * files that tests compare. Process output goes to files in a TempDir and is read back once the
 * child has ended, so no pipe has to be drained meanwhile. Images go through OpenImageIO as float
 * pixels, while videos are examined with the libav libraries or decoded by ffmpeg to raw bytes.
 * Most failures are reported to GoogleTest where they occur; a pipe or temp folder that cannot be
 * made throws.
 */
#include "Harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

namespace pellux::clitest {

namespace fs = std::filesystem;

namespace {

// Starts `program` with its output in two files; returns its process id.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& environment, const fs::path& outFile,
                   const fs::path& errFile) {
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Set after the fork, so the variables reach the program through execv while the test
        // process keeps its own environment.
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and 127 is the status a shell gives for a command it cannot find.
        _exit(127);
    }
    return child;
}

// Waits for a started program; returns its exit status.
int waitProgram(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    // A signal death is reported as a shell does it: SIGKILL, number 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment, const fs::path& outFile,
               const fs::path& errFile) {
    return waitProgram(startProgram(program, args, environment, outFile, errFile));
}

}  // namespace

// logs_ must be initialised before pid_, whose initialiser takes the output paths from it.
ToolRun::ToolRun(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment)
    : logs_(std::make_unique<TempDir>()),
      pid_(startProgram(PELLUX_STRETCH_PROGRAM, args, environment, *logs_ / "out",
                        *logs_ / "err")) {}

ToolRun::~ToolRun() {
    // Positive only while the child has not been waited for. SIGKILL cannot be caught, so the wait
    // ends, the child is reaped, and it is gone before logs_ removes the folder it writes to.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitProgram(pid_);
    }
}

// Must come before wait(), which gives up the process id.
void ToolRun::signal(int number) { kill(pid_, number); }

RunResult ToolRun::wait() {
    RunResult result;
    result.status = waitProgram(pid_);
    // Tells the destructor that the child is already reaped; its old number may by now belong to
    // another process.
    pid_ = -1;
    result.out = readFile(*logs_ / "out");
    result.err = readFile(*logs_ / "err");
    return result;
}

RunResult runTool(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& environment) {
    // The temporary lives to the end of this statement, so the result has its copies of the output
    // before the log folder goes.
    return ToolRun(args, environment).wait();
}

int runToolWithClosedStderr(const std::vector<std::string>& args) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
    // Closed before the fork so that neither process holds a read end. Whatever the tool writes to
    // stderr then raises SIGPIPE, or fails with EPIPE if it ignores that signal; death by SIGPIPE,
    // number 13, comes back as 141.
    close(ends[0]);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open("/dev/null", O_WRONLY);
        dup2(out, STDOUT_FILENO);
        dup2(ends[1], STDERR_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(PELLUX_STRETCH_PROGRAM));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(PELLUX_STRETCH_PROGRAM, argv.data());
        _exit(127);
    }
    close(ends[1]);
    return waitProgram(child);
}

void runFfmpeg(const std::vector<std::string>& args) {
    TempDir logs;
    std::vector<std::string> all = {"-v", "error", "-nostdin", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const int status = runProgram(PELLUX_FFMPEG_PROGRAM, all, {}, logs / "out", logs / "err");
    // A fatal assertion only leaves this function. The calling test goes on unless it checks for
    // the failure itself.
    ASSERT_EQ(status, 0) << "ffmpeg failed: " << readFile(logs / "err");
}

std::string ffmpegLog(const std::string& level, const std::vector<std::string>& args) {
    TempDir logs;
    std::vector<std::string> all = {"-v", level, "-nostdin", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const int status = runProgram(PELLUX_FFMPEG_PROGRAM, all, {}, logs / "out", logs / "err");
    // Read before the check because the text is both the result and the failure message. The check
    // is an EXPECT since fatal assertions need a function returning void.
    const std::string log = readFile(logs / "err");
    EXPECT_EQ(status, 0) << "ffmpeg failed: " << log;
    return log;
}

TempDir::TempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern is a mutable string and
    // path_ is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "pellux-cli-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code does not throw for file system errors, which would end the
    // program if they left a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    // An empty file and one that cannot be opened both give an empty string.
    bytes << file.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so a following read
    // or child process sees the whole content.
    std::ofstream(path, std::ios::binary) << bytes;
}

void writeUniformImage(const fs::path& path, int width, int height,
                       const std::vector<float>& colour, const std::string& format,
                       const std::vector<std::uint8_t>& icc) {
    const int channels = static_cast<int>(colour.size());
    OIIO::ImageSpec imageSpec(width, height, channels, OIIO::TypeDesc(format.c_str()));
    // The profile is stored as a byte array whose length is part of its type. With an empty one
    // the attribute is left out altogether.
    if (!icc.empty()) {
        imageSpec.attribute("ICCProfile",
                            OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(icc.size())),
                            icc.data());
    }
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * channels);
    // Repeats the colour across interleaved channels: with three values, index 4 takes colour[1],
    // the second channel of the second pixel.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = colour[i % channels];
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out) << OIIO::geterror();
    ASSERT_TRUE(out->open(path.string(), imageSpec)) << out->geterror();
    // The pixels are handed over as floats and OpenImageIO converts them to the file's format, so
    // 1.0 becomes 255 in uint8.
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

namespace {

// OpenImageIO's hint to readers and writers that colour beside alpha is
// taken as the file stores it.
const char* const kUnassociatedAlpha = "oiio:UnassociatedAlpha";

// Shared by both readers, which differ only in the hints given to open. Failure to open is
// recorded without stopping the test, and the Image is returned unfilled.
Image readImageAs(const fs::path& path, const OIIO::ImageSpec& hints) {
    Image image;
    auto in = OIIO::ImageInput::create(path.string());
    OIIO::ImageSpec imageSpec;
    if (!in || !in->open(path.string(), imageSpec, hints)) {
        ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
        return image;
    }
    image.width = imageSpec.width;
    image.height = imageSpec.height;
    image.channels = imageSpec.nchannels;
    image.format = imageSpec.format.c_str();
    // A file without the tag counts as 1, the upright orientation.
    image.orientation = imageSpec.get_int_attribute("Orientation", 1);
    if (const OIIO::ParamValue* icc = imageSpec.find_attribute("ICCProfile")) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc->data());
        // The elements are single bytes, so the size of the type is also the length of the
        // profile. Copied because the attribute belongs to imageSpec.
        image.icc.assign(bytes, bytes + icc->type().size());
    }
    image.pixels.resize(static_cast<std::size_t>(imageSpec.width) * imageSpec.height *
                        imageSpec.nchannels);
    EXPECT_TRUE(
        in->read_image(0, 0, 0, imageSpec.nchannels, OIIO::TypeDesc::FLOAT, image.pixels.data()));
    return image;
}

}  // namespace

// Without the hint OpenImageIO returns colour already multiplied by alpha, even from formats that
// store it unmultiplied.
Image readImage(const fs::path& path) { return readImageAs(path, OIIO::ImageSpec()); }

Image readStoredImage(const fs::path& path) {
    OIIO::ImageSpec hints;
    hints.attribute(kUnassociatedAlpha, 1);
    return readImageAs(path, hints);
}

void writeImage(const fs::path& path, const Image& image) {
    OIIO::ImageSpec imageSpec(image.width, image.height, image.channels,
                              OIIO::TypeDesc(image.format.c_str()));
    // The same hint as in readStoredImage, so colour beside alpha is not divided by alpha on the
    // way out and values read there can be written back.
    imageSpec.attribute(kUnassociatedAlpha, 1);
    if (image.orientation != 1) imageSpec.attribute("Orientation", image.orientation);
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out) << OIIO::geterror();
    ASSERT_TRUE(out->open(path.string(), imageSpec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, image.pixels.data())) << out->geterror();
    ASSERT_TRUE(out->close());
}

void writeHalfAJpeg(const fs::path& path) {
    Image ramp{320, 240, 3, "uint8", {}, {}, 1};
    for (int y = 0; y < ramp.height; ++y) {
        for (int x = 0; x < ramp.width; ++x) {
            // Red runs from 0 to 1 across the width and green down the height. Blue jumps between
            // seven levels from pixel to pixel: x 5, y 4 gives 20 % 7 = 6, hence 1.
            ramp.pixels.insert(ramp.pixels.end(),
                               {x / 319.0f, y / 239.0f, static_cast<float>((x * y) % 7) / 6});
        }
    }
    writeImage(path, ramp);
    const std::string jpeg = readFile(path);
    // Keeps the start of the file and drops the rest, so a decoder runs out of data part way.
    writeFile(path, jpeg.substr(0, jpeg.size() / 2));
}

// Describes a file without decoding frames for the caller: first the tags and stream parameters,
// then one pass over the packets that fills in each stream's data and times.
MediaInfo probeMedia(const fs::path& path) {
    MediaInfo info;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return info;
    }
    // Reads ahead to fill in parameters that the container's header lacks. The packets it reads
    // are buffered and still come out of av_read_frame below.
    avformat_find_stream_info(context, nullptr);
    const AVDictionaryEntry* tag = nullptr;
    // Passing the previous entry back in makes the search continue after it, until null ends the
    // list.
    while ((tag = av_dict_get(context->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
        info.tags[tag->key] = tag->value;
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* p = stream->codecpar;
        StreamInfo s;
        const char* type = av_get_media_type_string(p->codec_type);
        s.type = type != nullptr ? type : "";
        s.codec = avcodec_get_name(p->codec_id);
        s.width = p->width;
        s.height = p->height;
        s.averageFrameRate = av_q2d(stream->avg_frame_rate);
        // Durations count ticks of the stream's time base: 90000 ticks of 1/90000 make 1 second.
        // An unset duration is reported as 0.
        s.duration = stream->duration != AV_NOPTS_VALUE
                         ? static_cast<double>(stream->duration) * av_q2d(stream->time_base)
                         : 0;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
            s.pixelFormat = name != nullptr ? name : "";
            s.colorPrimaries = av_color_primaries_name(p->color_primaries);
            s.colorTransfer = av_color_transfer_name(p->color_trc);
            s.colorSpace = av_color_space_name(p->color_space);
            const char* profile = avcodec_profile_name(p->codec_id, p->profile);
            s.profile = profile != nullptr ? profile : "";
            // Weighs the container's pixel shape against the codec's. An unknown shape has a
            // numerator of 0 and leaves the fields of StreamInfo as they were.
            const AVRational shape =
                av_guess_sample_aspect_ratio(context, const_cast<AVStream*>(stream), nullptr);
            if (shape.num > 0 && shape.den > 0) {
                s.aspectNum = shape.num;
                s.aspectDen = shape.den;
            }
            // Listed in the order of libavcodec's AVFieldOrder values, which index it: AV_FIELD_TB
            // is 4 and gives "tb".
            const char* const fieldOrders[] = {"unknown", "progressive", "tt", "bb", "tb", "bt"};
            s.fieldOrder = fieldOrders[p->field_order];
            const std::uint8_t* matrix =
                av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
            if (matrix != nullptr) {
                s.rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
            }
        }
        info.streams.push_back(s);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        // Streams were added above in index order, so the packet's stream index finds its entry.
        StreamInfo& s = info.streams[packet->stream_index];
        s.packetData.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
        const AVStream* stream = context->streams[packet->stream_index];
        // Packets without a presentation time are placed by their decoding time instead.
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        s.packetTimes.push_back(static_cast<double>(pts) * av_q2d(stream->time_base));
        s.packetDurations.push_back(static_cast<double>(packet->duration) *
                                    av_q2d(stream->time_base));
        // Each read hands over a new reference, released here before the next one. The bytes were
        // copied into packetData above, so they outlive it.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return info;
}

std::string decodeFrames(const fs::path& video, const std::string& pixelFormat) {
    TempDir dir;
    const fs::path raw = dir / "frames.raw";
    // Takes the first video stream only. Passthrough neither repeats nor drops frames to even out
    // the rate, so the file holds the decoded frames back to back without headers: 4 by 2 pixels
    // in rgb24 take 24 bytes each.
    runFfmpeg({"-i", video.string(), "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo",
               "-pix_fmt", pixelFormat, raw.string()});
    return readFile(raw);
}

FrameHdr firstFrameHdr(const fs::path& video) {
    FrameHdr hdr;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, video.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << video;
        return hdr;
    }
    avformat_find_stream_info(context, nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, context->streams[index]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    // One packet need not yield a frame, since decoders may hold frames back for reordering, so
    // packets of the chosen stream are fed in until one comes out.
    while (!got && av_read_frame(context, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) {
            got = avcodec_receive_frame(decoder, frame) >= 0;
        }
        av_packet_unref(packet);
    }
    // The file ended first. A null packet starts draining, which makes the decoder release a frame
    // it was still holding.
    if (!got) {
        avcodec_send_packet(decoder, nullptr);
        got = avcodec_receive_frame(decoder, frame) >= 0;
    }
    // Turns a fraction into a whole number of small steps, rounded to undo floating-point error: a
    // white point x of 0.3127 at 50000 steps gives 15635, and 1000 nits at 10000 steps gives
    // 10000000.
    auto units = [](AVRational value, double scale) {
        return std::to_string(std::lround(av_q2d(value) * scale));
    };
    // The side data belongs to the frame, so the text is built before the frame is freed. Without
    // a frame or this metadata, mastering is not touched.
    if (const AVFrameSideData* side =
            got ? av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)
                : nullptr) {
        const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(side->data);
        const char* names[] = {"R", "G", "B"};
        for (int i = 0; i < 3; ++i) {
            hdr.mastering += std::string(names[i]) + "(" +
                             units(m->display_primaries[i][0], 50000) + "," +
                             units(m->display_primaries[i][1], 50000) + ") ";
        }
        // Completes the text as R(x,y) G(x,y) B(x,y) WP(x,y) L(max,min), with maximum luminance
        // before minimum.
        hdr.mastering += "WP(" + units(m->white_point[0], 50000) + "," +
                         units(m->white_point[1], 50000) + ") L(" + units(m->max_luminance, 10000) +
                         "," + units(m->min_luminance, 10000) + ")";
    }
    // Looked up separately, since a stream can carry light levels without mastering data or the
    // reverse. These are whole numbers already and need no scaling.
    if (const AVFrameSideData* side =
            got ? av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL) : nullptr) {
        const auto* l = reinterpret_cast<const AVContentLightMetadata*>(side->data);
        hdr.lightLevel =
            "CLL(" + std::to_string(l->MaxCLL) + "," + std::to_string(l->MaxFALL) + ")";
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&context);
    return hdr;
}

}  // namespace pellux::clitest
