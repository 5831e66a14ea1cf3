/*
 * Runs programs as child processes for the tests, and writes and reads back the files they work
 * on. A launch forks, sends both output streams to files in a temporary folder and is later reaped
 * for its exit status; the tool and ffmpeg share this path. A ToolRun owns its child and log
 * folder, so a test can signal the tool midway, while runTool starts and waits in one step. The
 * image and media readers turn files into plain structs and report trouble as test failures.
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
#include <fstream>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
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
        // Files rather than pipes hold the output, so the child cannot block on a full pipe while
        // the parent is only waiting for it.
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Set after the fork, so the variables reach the child alone and the test process keeps
        // its own environment.
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        // execv wants a null-terminated array of non-const pointers but does not change the
        // strings, hence the casts. The pointers borrow from program and args, which outlive the
        // call.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process; 127 is the shell's status for a command that cannot be run.
        _exit(127);
    }
    return child;
}

// Waits for a started program; returns its exit status.
int waitProgram(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    // Death by signal is folded into the status as shells do it: SIGKILL, number 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& environment, const fs::path& outFile,
               const fs::path& errFile) {
    return waitProgram(startProgram(program, args, environment, outFile, errFile));
}

}  // namespace

// Returns while the program is still running. Members are initialised in the order the class
// declares them, so logs_ has to be declared before pid_, whose initialiser uses the folder.
ToolRun::ToolRun(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment)
    : logs_(std::make_unique<TempDir>()),
      pid_(startProgram(PELLUX_STRETCH_PROGRAM, args, environment, *logs_ / "out",
                        *logs_ / "err")) {}

// Ends a run nobody waited for. Reaping it here leaves no zombie and means the child has stopped
// writing before logs_ deletes the folder. The test on pid_ matters because kill with -1 addresses
// every process the user may signal.
ToolRun::~ToolRun() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitProgram(pid_);
    }
}

// Call this before wait(), which resets pid_ to -1.
void ToolRun::signal(int number) { kill(pid_, number); }

RunResult ToolRun::wait() {
    RunResult result;
    result.status = waitProgram(pid_);
    // Marks the child as reaped, so the destructor does not signal a process id the system may
    // have given to another process.
    pid_ = -1;
    result.out = readFile(*logs_ / "out");
    result.err = readFile(*logs_ / "err");
    return result;
}

RunResult runTool(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& environment) {
    // The temporary ToolRun lives until the end of this statement, so its log folder is still
    // there when wait() reads the files.
    return ToolRun(args, environment).wait();
}

void runFfmpeg(const std::vector<std::string>& args) {
    TempDir logs;
    // -nostdin keeps ffmpeg from reading the terminal, and -y stops it from asking before it
    // replaces a file.
    std::vector<std::string> all = {"-v", "error", "-nostdin", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const int status = runProgram(PELLUX_FFMPEG_PROGRAM, all, {}, logs / "out", logs / "err");
    // A fatal assertion leaves only this function; the calling test carries on unless it checks
    // for the failure.
    ASSERT_EQ(status, 0) << "ffmpeg failed: " << readFile(logs / "err");
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pellux-cli-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real
    // path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp folder");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload does not throw on a failed removal; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void writeUniformImage(const fs::path& path, int width, int height,
                       const std::vector<float>& colour, const std::string& format,
                       const std::vector<std::uint8_t>& icc) {
    const int channels = static_cast<int>(colour.size());
    OIIO::ImageSpec imageSpec(width, height, channels, OIIO::TypeDesc(format.c_str()));
    if (!icc.empty()) {
        imageSpec.attribute("ICCProfile",
                            OIIO::TypeDesc(OIIO::TypeDesc::UINT8, static_cast<int>(icc.size())),
                            icc.data());
    }
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * channels);
    // Channels are interleaved: with four of them, index 6 is pixel 1, channel 2. The values stay
    // float here and are converted to the file's format on writing.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = colour[i % channels];
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out) << OIIO::geterror();
    ASSERT_TRUE(out->open(path.string(), imageSpec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())) << out->geterror();
    // Closed explicitly, since finishing the file can still fail and the destructor could not
    // report it.
    ASSERT_TRUE(out->close());
}

Image readImage(const fs::path& path) {
    Image image;
    auto in = OIIO::ImageInput::create(path.string());
    OIIO::ImageSpec imageSpec;
    if (!in || !in->open(path.string(), imageSpec)) {
        ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
        return image;
    }
    image.width = imageSpec.width;
    image.height = imageSpec.height;
    image.channels = imageSpec.nchannels;
    // Records the type stored in the file, although the pixels below are always converted to
    // float.
    image.format = imageSpec.format.c_str();
    if (const OIIO::ParamValue* icc = imageSpec.find_attribute("ICCProfile")) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc->data());
        image.icc.assign(bytes, bytes + icc->type().size());
    }
    image.pixels.resize(static_cast<std::size_t>(imageSpec.width) * imageSpec.height *
                        imageSpec.nchannels);
    EXPECT_TRUE(
        in->read_image(0, 0, 0, imageSpec.nchannels, OIIO::TypeDesc::FLOAT, image.pixels.data()));
    return image;
}

MediaInfo probeMedia(const fs::path& path) {
    MediaInfo info;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return info;
    }
    // Reads ahead to fill in stream details the header lacks; the packets it consumes are buffered
    // and still come out of av_read_frame below.
    avformat_find_stream_info(context, nullptr);
    const AVDictionaryEntry* tag = nullptr;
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
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(p->format));
            s.pixelFormat = name != nullptr ? name : "";
            s.colorPrimaries = av_color_primaries_name(p->color_primaries);
            s.colorTransfer = av_color_transfer_name(p->color_trc);
            s.colorSpace = av_color_space_name(p->color_space);
            const std::uint8_t* matrix =
                av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
            if (matrix != nullptr) {
                s.rotation = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
            }
        }
        // Pushed for every stream, even of unknown type, so that positions match the stream
        // indexes used for packets below.
        info.streams.push_back(s);
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(context, packet) >= 0) {
        StreamInfo& s = info.streams[packet->stream_index];
        // Copies the bytes, because the packet's buffer is released at the end of each pass.
        s.packetData.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
        const AVStream* stream = context->streams[packet->stream_index];
        // Falls back to the decoding time when there is no presentation time. Multiplying by the
        // time base gives seconds: 512 at 1/12800 is 0.04. Times follow packet order in the file,
        // so they need not ascend.
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        s.packetTimes.push_back(static_cast<double>(pts) * av_q2d(stream->time_base));
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&context);
    return info;
}

}  // namespace pellux::clitest
