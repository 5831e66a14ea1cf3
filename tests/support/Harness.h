// Runs the built pellux-stretch and makes and inspects the files it works on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pellux::clitest {

struct RunResult {
    int status = -1;  // exit status; 128 + signal when killed
    std::string out;
    std::string err;
};

class TempDir;

// pellux-stretch started with `args`, running while the test goes on.
// `environment` entries are set for the child only. A run that was not
// waited for is killed when the object goes.
class ToolRun {
public:
    explicit ToolRun(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment = {});
    ~ToolRun();
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;
    void signal(int number);
    // Waits for the run to end.
    RunResult wait();

private:
    std::unique_ptr<TempDir> logs_;
    int pid_;
};

// Runs pellux-stretch with `args` and waits for it.
RunResult runTool(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& environment = {});

// Runs pellux-stretch with `args`, its standard error a pipe that nobody
// reads any more (closed at the other end), and gives its exit status.
int runToolWithClosedStderr(const std::vector<std::string>& args);

// Runs the ffmpeg program (fixtures); fails the test if it fails.
void runFfmpeg(const std::vector<std::string>& args);

// Runs the ffmpeg program with its log at `level` ("debug", ...) and gives
// what it logged; fails the test if it fails.
std::string ffmpegLog(const std::string& level, const std::vector<std::string>& args);

// Names of the entries of `folder`, sorted.
std::vector<std::string> entryNames(const std::filesystem::path& folder);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the entries, sorted.
    std::vector<std::string> entries() const { return entryNames(path_); }

private:
    std::filesystem::path path_;
};

// A file's bytes, and a file made of `bytes`.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

inline bool mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A picture held as interleaved float channels (0 to 1 for integer formats).
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::string format;  // "uint8", "uint16", "half", "float"
    std::vector<float> pixels;
    std::vector<std::uint8_t> icc;  // the ICC profile, empty when none
    int orientation = 1;            // the EXIF orientation, 1 when the file has none
};

// Writes a picture of a single colour: `channels` values per pixel.
void writeUniformImage(const std::filesystem::path& path, int width, int height,
                       const std::vector<float>& colour, const std::string& format,
                       const std::vector<std::uint8_t>& icc = {});
Image readImage(const std::filesystem::path& path);

// Writes `image` with its values as they are (its format and orientation
// too): colour beside alpha is stored as given, not divided by alpha first.
void writeImage(const std::filesystem::path& path, const Image& image);
// The values the file stores, colour beside alpha as it is kept there, where
// readImage gives colour multiplied by alpha.
Image readStoredImage(const std::filesystem::path& path);

// A 320 x 240 JPEG of colour ramps cut off halfway through its bytes: a
// damaged picture whose top part still reads.
void writeHalfAJpeg(const std::filesystem::path& path);

// What libavformat reports about a file's streams.
struct StreamInfo {
    std::string type;  // "video", "audio", ...
    std::string codec;
    int width = 0;
    int height = 0;
    std::string pixelFormat;
    std::string colorPrimaries, colorTransfer, colorSpace;
    std::string profile;                  // the codec's name for the stream's profile
    int aspectNum = 1, aspectDen = 1;     // the shape of a pixel, 1:1 when the file says none
    double rotation = 0;                  // from the display matrix, 0 when none
    std::string fieldOrder;               // "progressive", "tt", "bb", "tb", "bt" or "unknown"
    std::vector<std::string> packetData;  // every packet's bytes, in file order
    std::vector<double> packetTimes;      // presentation times in seconds
    std::vector<double> packetDurations;  // in seconds, in file order
    double averageFrameRate = 0;          // as the container gives it, 0 when unknown
    double duration = 0;                  // the stream's, in seconds, 0 when unknown
};

struct MediaInfo {
    std::map<std::string, std::string> tags;  // container metadata
    std::vector<StreamInfo> streams;
};

MediaInfo probeMedia(const std::filesystem::path& path);

// Every frame of the first video stream decoded by the ffmpeg program into
// raw `pixelFormat` (e.g. "yuv420p"), one after the other; the frames are
// turned upright as ffmpeg turns them for display.
std::string decodeFrames(const std::filesystem::path& video, const std::string& pixelFormat);

// The HDR descriptions of the first decoded frame of the first video stream,
// as the decoder gives them: "R(x,y) G(x,y) B(x,y) WP(x,y) L(max,min)" in
// 1/50000 and 1/10000 units, and "CLL(max,average)"; empty when absent.
struct FrameHdr {
    std::string mastering;
    std::string lightLevel;
};
FrameHdr firstFrameHdr(const std::filesystem::path& video);

}  // namespace pellux::clitest
