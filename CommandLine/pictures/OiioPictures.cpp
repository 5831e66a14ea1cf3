// The picture library: pictures read, stretched and written through
// OpenImageIO, and the preview's frames encoded as PNG. Loaded by the program
// when a job first needs pictures (PictureLibrary.h); everything here is
// private to the library except its table.
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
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

// Whether the source's tag `name` is false of the stretched picture or of
// the file written, and so is not copied: the orientation (the picture is
// turned upright), the pixel shape (square for the stretch), windows and
// thumbnails, the library's own notes, and the layout of the source's file
// (its format's prefixed tags, but those of the same format that describe
// the picture). The colour tags are chosen apart, by copyTags.
bool falseAfterTheStretch(std::string_view name, bool sameFormat) {
    static const std::set<std::string_view> kDropped = {
        "Orientation", "PixelAspectRatio", "screenWindowCenter", "screenWindowWidth", "ICCProfile",
        "oiio:ColorSpace", "planarconfig", "Exif:ColorSpace",
        // Sizes and places on the film, and the file's layout.
        "dpx:XOriginalSize", "dpx:YOriginalSize", "dpx:XOffset", "dpx:YOffset", "dpx:XCenter",
        "dpx:YCenter", "dpx:Border", "dpx:ImageDescriptor", "dpx:Packing", "dpx:DittoKey",
        "dpx:DataOffset", "dpx:EndOfLinePadding", "dpx:EndOfImagePadding", "dpx:Version",
        "dpx:Orientation", "dpx:XScannedSize", "dpx:YScannedSize"};
    if (kDropped.count(name) != 0) return true;
    const auto prefixed = [name](std::string_view prefix) {
        return name.substr(0, prefix.size()) == prefix;
    };
    // ICCProfile: tags are the library's reading of the profile's header.
    if (prefixed("oiio:") || prefixed("thumbnail_") || prefixed("ICCProfile:") ||
        prefixed("tiff:") || prefixed("jpeg:") || prefixed("png:") || prefixed("openexr:")) {
        return true;
    }
    // Compression and the tags of a format (prefixed with its name, as
    // "dpx:Transfer") go to a file of that format only.
    static const std::set<std::string> kFormats = [] {
        std::set<std::string> formats;
        std::istringstream list(OIIO::get_string_attribute("format_list"));
        for (std::string format; std::getline(list, format, ',');) formats.insert(format);
        return formats;
    }();
    const std::size_t colon = name.find(':');
    const bool formatTag = name == "compression" || name == "Compression" ||
                           name == "CompressionQuality" ||
                           (colon != std::string_view::npos &&
                            kFormats.count(std::string(name.substr(0, colon))) != 0);
    return formatTag && !sameFormat;
}

// The ICC profile's colour model (bytes 16 to 19 of its header: "RGB ",
// "GRAY", "CMYK", ...), or empty when the bytes are too few for a profile.
std::string profileModel(const OIIO::ParamValue& profile) {
    constexpr std::size_t kHeaderSize = 128;
    if (profile.type().size() < kHeaderSize) return {};
    return std::string(static_cast<const char*>(profile.data()) + 16, 4);
}

// Copies to `header` the tags of `source` that stay true of the stretched
// picture (see falseAfterTheStretch), its colour tags kept consistent with the
// RGB pixels written: an ICC profile of another colour model (a grey or CMYK
// picture comes out RGB) is dropped; with a profile kept, the library's
// colour space is left out, since writers turn it into marks of their own
// (JPEG's and TIFF's EXIF sRGB, PNG's sRGB, gAMA and cHRM chunks) that would
// contradict the profile. Sizes in the EXIF data are the output's.
void copyTags(const OIIO::ImageSpec& source, bool sameFormat, OIIO::ImageSpec& header) {
    for (const OIIO::ParamValue& tag : source.extra_attribs) {
        if (!falseAfterTheStretch(tag.name().string(), sameFormat)) {
            header.attribute(tag.name().string(), tag.type(), tag.data());
        }
    }
    const OIIO::ParamValue* profile = source.find_attribute("ICCProfile");
    const bool keptProfile = profile != nullptr && profileModel(*profile) == "RGB ";
    if (keptProfile) header.attribute("ICCProfile", profile->type(), profile->data());
    if (const OIIO::ParamValue* space = source.find_attribute("Exif:ColorSpace")) {
        // 1 says sRGB, 0xFFFF uncalibrated: the profile's, when there is one.
        if (profile == nullptr || keptProfile) {
            header.attribute("Exif:ColorSpace", space->type(), space->data());
        }
    }
    if (!keptProfile) {
        const std::string space = source.get_string_attribute("oiio:ColorSpace");
        if (!space.empty()) header.attribute("oiio:ColorSpace", space);
    }
    if (source.find_attribute("Exif:PixelXDimension") != nullptr) {
        header.attribute("Exif:PixelXDimension", header.width);
    }
    if (source.find_attribute("Exif:PixelYDimension") != nullptr) {
        header.attribute("Exif:PixelYDimension", header.height);
    }
}

// Asks a reader for colour as the file stores it beside alpha, and tells a
// writer that colour comes that way: the effect works on straight colour.
// Without it OpenImageIO multiplies colour by alpha when it reads PNG, TGA
// and unassociated TIFF, and divides it again when it writes them.
const char* const kUnassociatedAlpha = "oiio:UnassociatedAlpha";

// EXIF orientations 5 to 8 turn the picture a quarter: its sides swap.
bool turnsAQuarter(int orientation) { return orientation >= 5 && orientation <= 8; }

// Alpha is the channel the file names alpha, and no other: a depth or any
// data channel is not coverage.
bool hasAlpha(const OIIO::ImageSpec& header) {
    return header.alpha_channel >= 0 && header.alpha_channel < header.nchannels;
}

// Where a source pixel's values lie: the channels named R, G and B; else,
// grey, the one named Y; else the first three, or the first of fewer, for
// red, green and blue. Alpha is the channel the file names alpha.
FileRows sourceRows(const OIIO::ImageSpec& source) {
    const auto named = [&source](const char* name) {
        for (int c = 0; c < source.nchannels; ++c) {
            if (c != source.alpha_channel && source.channel_name(c) == name) return c;
        }
        return -1;
    };
    FileRows rows;
    rows.channels = source.nchannels;
    rows.alpha = hasAlpha(source) ? source.alpha_channel : -1;
    if (named("R") >= 0 && named("G") >= 0 && named("B") >= 0) {
        rows.red = named("R");
        rows.green = named("G");
        rows.blue = named("B");
        return rows;
    }
    std::vector<int> colour;
    for (int c = 0; c < source.nchannels; ++c) {
        if (c != rows.alpha) colour.push_back(c);
    }
    const int grey = named("Y") >= 0 ? named("Y") : colour.empty() ? 0 : colour.front();
    const bool three = named("Y") < 0 && colour.size() >= 3;
    rows.red = three ? colour[0] : grey;
    rows.green = three ? colour[1] : grey;
    rows.blue = three ? colour[2] : grey;
    return rows;
}

// The names of the source's channels that are neither its colour nor its
// alpha, which the stretch leaves out, joined by commas; empty when none.
std::string channelsLeftOut(const OIIO::ImageSpec& source) {
    const FileRows rows = sourceRows(source);
    std::string names;
    for (int c = 0; c < source.nchannels; ++c) {
        if (c == rows.red || c == rows.green || c == rows.blue || c == rows.alpha) continue;
        names += (names.empty() ? "" : ", ") + std::string(source.channel_name(c));
    }
    return names;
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

// The picture a file shows: its display window (OpenEXR's, which may differ
// from the window its pixels cover), else the pixels' own.
OIIO::ROI shownWindow(const OIIO::ImageSpec& source) {
    return source.full_width > 0 && source.full_height > 0 ? source.roi_full() : source.roi();
}

// The width of the file's pixels over their height (OpenEXR's and DPX's
// pixel aspect ratio, a PNG's pHYs), 1 when square or unknown.
double pixelAspect(const OIIO::ImageSpec& source) {
    const double aspect = source.get_float_attribute("PixelAspectRatio", 1.0f);
    return std::isfinite(aspect) && aspect > 0 && std::abs(aspect - 1) > 1e-4 ? aspect : 1.0;
}

// The width of `stored` pixels of the source's shape in square pixels, as
// video takes its sample aspect; at most one more than the host renders.
int squareWidth(int stored, double aspect) {
    const double width = std::round(stored * aspect);
    return static_cast<int>(std::clamp(width, 1.0, host::World::maxSide + 1.0));
}

// The size of the picture as it is seen: its display window in square
// pixels, turned upright.
Size seenSize(const OIIO::ImageSpec& source) {
    const OIIO::ROI shown = shownWindow(source);
    const Size size{squareWidth(shown.width(), pixelAspect(source)), shown.height()};
    return turnsAQuarter(source.get_int_attribute("Orientation", 1)) ? Size{size.height, size.width}
                                                                     : size;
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
        if (straight) OIIO::ImageBufAlgo::premult(pixels, pixels);
        const OIIO::ROI area = pixels.roi();
        pixels = OIIO::ImageBufAlgo::resize(
            pixels, "", 0,
            OIIO::ROI(area.xbegin, area.xbegin + squareWidth(area.width(), aspect), area.ybegin,
                      area.yend, 0, 1, 0, pixels.nchannels()));
        if (straight) OIIO::ImageBufAlgo::unpremult(pixels, pixels);
    }
    if (premultiplied) OIIO::ImageBufAlgo::unpremult(pixels, pixels);
    if (orientation != 1) pixels = OIIO::ImageBufAlgo::reorient(pixels);

    // The size after any turn to upright, as the image buffer now holds it.
    const OIIO::ROI shown = pixels.roi();
    host::World picture(shown.width(), shown.height(), sizeof(Value) > 1);
    FileRows upright = rows;
    upright.rowBytes = pixels.scanline_stride();
    fillWorld(picture, static_cast<const Value*>(pixels.localpixels()), upright);
    return picture;
}

// libpng prints its warnings and errors on standard error itself, besides
// handing them to OpenImageIO, whose message the job then gives with the
// file's name. While one of these is alive (the image libraries read or
// write), standard error goes to a memory file; when the last goes, what
// came there is passed on, but libpng's own lines. One thread at a time
// holds standard error; the others' calls wait for it.
class LibraryMessagesHeld {
public:
    LibraryMessagesHeld() : lock_(mutex()) {
        if (depth()++ > 0) return;
        held_ = memfd_create("pellux-messages", MFD_CLOEXEC);
        saved_ = held_ < 0 ? -1 : dup(STDERR_FILENO);
        if (saved_ < 0 || dup2(held_, STDERR_FILENO) < 0) release();
    }
    LibraryMessagesHeld(const LibraryMessagesHeld&) = delete;
    LibraryMessagesHeld& operator=(const LibraryMessagesHeld&) = delete;
    ~LibraryMessagesHeld() {
        if (--depth() > 0 || saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        std::string text;
        char block[4096];
        for (off_t at = 0;;) {
            const ssize_t got = pread(held_, block, sizeof block, at);
            if (got <= 0) break;
            text.append(block, static_cast<std::size_t>(got));
            at += got;
        }
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("libpng error: ", 0) == 0 || line.rfind("libpng warning: ", 0) == 0) {
                continue;
            }
            line += '\n';
            // Lost like any message when standard error is closed.
            const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
            static_cast<void>(ignored);
        }
        release();
    }

private:
    static std::recursive_mutex& mutex() {
        static std::recursive_mutex lock;
        return lock;
    }
    static int& depth() {
        static int nested = 0;
        return nested;
    }
    void release() {
        if (saved_ >= 0) close(saved_);
        if (held_ >= 0) close(held_);
        saved_ = held_ = -1;
    }

    std::unique_lock<std::recursive_mutex> lock_;
    int held_ = -1;
    int saved_ = -1;
};

// `picture` as Value, as it goes to the writer: red, green, blue and, of
// four, alpha. Colour goes out straight, except to a file that keeps alpha
// premultiplied (`premultiplied`) or drops the picture's alpha (`flatten`:
// four channels held, of which the writer takes the first three, shown over
// black).
template <class Value>
OIIO::ImageBuf pixelsToWrite(const host::World& picture, int channels, bool premultiplied,
                             bool flatten) {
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
    return pixels;
}

// Formats whose writers may change values beyond their depth's rounding.
bool lossyFormat(std::string_view format) {
    return format == "jpeg" || format == "webp" || format == "heif" || format == "jpeg2000" ||
           format == "jpegxl";
}

// How far a value read back may lie from the one given, in the 0 to 1
// range: half a step of the file's depth and half of the given's, which
// both rounded it, or half-float's relative precision; the rows' means of a
// lossy format, whose blocks move single pixels far, a tenth of the range
// (a file of the wrong pixels misses by more).
float writtenTolerance(const OIIO::ImageSpec& meant, bool lossy) {
    if (lossy) return 0.1f;
    if (!meant.format.is_floating_point()) {
        const int bits = meant.get_int_attribute("oiio:BitsPerSample",
                                                 static_cast<int>(meant.format.size()) * 8);
        return 1.0f / static_cast<float>((1u << std::min(bits, 16)) - 1);
    }
    return meant.format.basetype == OIIO::TypeDesc::HALF ? 1.0f / 1024 : 1e-6f;
}

// Reads back the picture written to `path` and checks it is the one meant:
// the size, channels and type the writer took, and the first and last rows
// against the values it was given (`given`, whose first channels it wrote).
// A writer's fault is then a failed job, never a file that no reader opens
// published as a success. The last row comes at the end of the encoded
// data, so a file cut short fails too; two rows keep the check cheap.
void checkWritten(const std::string& path, const std::string& format, const OIIO::ImageSpec& meant,
                  const OIIO::ImageBuf& given) {
    const std::string failed = "the " + format + " writer made a file that does not read back";
    const std::string remedy = "; write the picture in another format";
    OIIO::ImageSpec hints;
    hints.attribute(kUnassociatedAlpha, 1);
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::create(path);
    OIIO::ImageSpec written;
    if (!in || !in->open(path, written, hints)) {
        const std::string reason = in && in->has_error() ? in->geterror() : OIIO::geterror();
        throw WriteError(withReason(failed, reason) + remedy);
    }
    const auto describe = [](const OIIO::ImageSpec& header) {
        return std::to_string(header.width) + " x " + std::to_string(header.height) + ", " +
               std::to_string(header.nchannels) + " channels of " + header.format.c_str();
    };
    if (written.width != meant.width || written.height != meant.height ||
        written.nchannels != meant.nchannels || written.format != meant.format) {
        throw WriteError(failed + " as written: it reads as " + describe(written) + " where " +
                         describe(meant) + " was written" + remedy);
    }
    const bool lossy = lossyFormat(in->format_name());
    const float tolerance = writtenTolerance(meant, lossy);
    const auto channels = static_cast<std::size_t>(meant.nchannels);
    const auto rowValues = static_cast<std::size_t>(meant.width) * channels;
    std::vector<float> read(rowValues);
    std::vector<float> expected(static_cast<std::size_t>(meant.width) *
                                static_cast<std::size_t>(given.nchannels()));
    for (const int y : {0, meant.height - 1}) {
        const OIIO::ROI row(0, meant.width, y, y + 1, 0, 1, 0, given.nchannels());
        if (!in->read_scanline(y, 0, OIIO::TypeDesc::FLOAT, read.data()) ||
            !given.get_pixels(row, OIIO::TypeDesc::FLOAT, expected.data())) {
            throw WriteError(withReason(failed, in->geterror()) + remedy);
        }
        std::vector<double> difference(channels, 0.0);
        for (std::size_t i = 0; i < rowValues; ++i) {
            const std::size_t c = i % channels;
            const float given_value =
                expected[i / channels * static_cast<std::size_t>(given.nchannels()) + c];
            const double gap = static_cast<double>(read[i]) - static_cast<double>(given_value);
            if (lossy) {
                difference[c] += gap / meant.width;
            } else if (std::abs(gap) > tolerance * std::max(1.0f, std::abs(given_value))) {
                difference[c] = std::abs(gap);
            }
        }
        for (std::size_t c = 0; c < channels; ++c) {
            if (std::abs(difference[c]) > (lossy ? tolerance : 0)) {
                throw WriteError(failed + " as written: row " + std::to_string(y) + ", channel " +
                                 std::to_string(c) + " holds other values" + remedy);
            }
        }
    }
}

// The quality (1 to 100) whose quantisers libjpeg would make nearest to the
// luminance table of the JPEG file `path`, or none when it has none. libjpeg
// scales the table of quality 50 by 5000 / quality percent below 50 and by
// 200 - 2 quality above, rounds, and keeps every entry from 1 to 255; of the
// tables so made, the one whose sum is nearest the file's is taken.
std::optional<int> jpegQuality(const std::string& path) {
    static constexpr int kBaseLuminance[64] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    std::ifstream file(path, std::ios::binary);
    const auto byte = [&file] { return file.get(); };
    if (byte() != 0xFF || byte() != 0xD8) return std::nullopt;
    // The markers up to the scan's: each is FF, its code and a length that
    // counts its two bytes.
    long tableSum = -1;
    while (file && tableSum < 0) {
        int marker = byte();
        while (marker == 0xFF) marker = byte();
        if (!file || marker == 0xDA || marker == 0xD9) break;
        const int high = byte();
        const int length = high << 8 | byte();
        if (!file || length < 2) break;
        const std::streampos next = file.tellg() + std::streamoff(length - 2);
        for (int left = length - 2; marker == 0xDB && left >= 65;) {
            const int precisionAndTable = byte();
            const bool wide = (precisionAndTable >> 4) != 0;
            long sum = 0;
            for (int i = 0; i < 64; ++i) {
                const int first = byte();
                sum += wide ? first << 8 | byte() : first;
            }
            if (!file) return std::nullopt;
            if ((precisionAndTable & 0x0F) == 0) tableSum = sum;
            left -= wide ? 129 : 65;
        }
        file.seekg(next);
    }
    if (tableSum < 0) return std::nullopt;
    int nearest = 0;
    long nearestGap = 0;
    for (int quality = 1; quality <= 100; ++quality) {
        const long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
        long sum = 0;
        for (const int base : kBaseLuminance)
            sum += std::clamp((base * scale + 50) / 100, 1L, 255L);
        const long gap = std::abs(sum - tableSum);
        if (nearest == 0 || gap < nearestGap) {
            nearest = quality;
            nearestGap = gap;
        }
    }
    return nearest;
}

// Whether `path` is a PNG that keeps its colours in a palette: its header's
// colour type, which OpenImageIO does not pass on, is 3.
bool paletteSource(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char header[26] = {};
    return file.read(header, sizeof header) && header[25] == 3;
}

// PNG keeps at most this many colours in a palette.
constexpr std::size_t kPaletteSize = 256;

// The PNG file `encoded`, 8-bit RGB or RGBA as OpenImageIO wrote it from
// `pixels` (`channels` of each pixel's values), remade with its pixels as
// indices into a palette of their colours, in the order they first come;
// none when they are more than a palette holds. Every other chunk the writer
// made (profile, resolution, text, time) is kept as it is.
std::optional<std::string> asPalettePng(std::string_view encoded, const OIIO::ImageBuf& pixels,
                                        int channels) {
    const auto* values = static_cast<const std::uint8_t*>(pixels.localpixels());
    const auto held = static_cast<std::size_t>(pixels.nchannels());
    const auto width = static_cast<std::size_t>(pixels.spec().width);
    const auto height = static_cast<std::size_t>(pixels.spec().height);
    const auto used = static_cast<std::size_t>(channels);
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    std::string palette;
    std::string opacity;
    std::string rows;
    rows.reserve((width + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        rows += '\0';  // rows unfiltered
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = values + (y * width + x) * held;
            std::uint32_t colour = 0xFF;
            for (std::size_t c = 0; c < used; ++c) colour = colour << 8 | pixel[c];
            if (used == 3) colour = colour << 8 | 0xFF;
            auto found = index.find(colour);
            if (found == index.end()) {
                if (index.size() == kPaletteSize) return std::nullopt;
                found = index.emplace(colour, static_cast<std::uint8_t>(index.size())).first;
                palette.append(reinterpret_cast<const char*>(pixel), 3);
                opacity += static_cast<char>(used == 4 ? pixel[3] : 0xFF);
            }
            rows += static_cast<char>(found->second);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return std::nullopt;
    }
    packed.resize(packedSize);

    const auto bigEndian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    std::string file(encoded.substr(0, 8));
    const auto chunk = [&](std::string_view type, std::string_view data) {
        std::string body = std::string(type) + std::string(data);
        file += bigEndian(static_cast<std::uint32_t>(data.size())) + body;
        file += bigEndian(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    bool pixelsWritten = false;
    for (std::size_t at = 8; at + 12 <= encoded.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(encoded[at + i]); };
        const std::size_t length = std::size_t(byte(0)) << 24 | std::size_t(byte(1)) << 16 |
                                   std::size_t(byte(2)) << 8 | byte(3);
        const std::string_view type = encoded.substr(at + 4, 4);
        const std::string_view data = encoded.substr(at + 8, length);
        at += 12 + length;
        if (type == "IHDR") {
            // The same size, 8 bits an index, colour type 3: a palette.
            chunk(type, std::string(data.substr(0, 8)) + std::string{8, 3, 0, 0, 0});
        } else if (type == "IDAT") {
            if (pixelsWritten) continue;
            chunk("PLTE", palette);
            if (used == 4) chunk("tRNS", opacity);
            chunk("IDAT", packed);
            pixelsWritten = true;
        } else {
            chunk(type, data);
        }
    }
    return file;
}

// A picture writer that encodes into memory, where no write can fail
// halfway, for the file to be written with every write checked: the image
// libraries do not all report a full disk, and libjpeg ends the process on a
// failed write.
//
// Most writers encode into a growing buffer. A writer handed its memory when
// it is made counts as open from then on, and the JPEG writer, destroyed
// without a successful open, finishes a compression it never started: a
// crash, or libjpeg ending the process once an earlier job has compressed. A
// writer that did not open is let go of its memory before it goes.
//
// The TIFF writer encodes into an anonymous file in memory instead: it links
// the EXIF directory (which an sRGB picture has) by reading its main
// directory back, and it reads nothing back from a buffer, so the TIFF it
// left there had a directory without the picture's size.
class PictureOutput {
public:
    explicit PictureOutput(const std::string& name) : out_(OIIO::ImageOutput::create(name)) {
        if (!out_) return;
        if (std::string_view(out_->format_name()) == "tiff") {
            file_ = memfd_create("pellux-picture", MFD_CLOEXEC);
            if (file_ < 0) {
                throw JobError("cannot encode " + name + ": no memory file (" +
                               std::strerror(errno) + ")");
            }
        } else {
            out_ = OIIO::ImageOutput::create(name, &memory_);
        }
    }
    PictureOutput(const PictureOutput&) = delete;
    PictureOutput& operator=(const PictureOutput&) = delete;
    ~PictureOutput() {
        if (out_ && file_ < 0 && !opened_) out_->set_ioproxy(nullptr);
        if (mapped_ != nullptr) munmap(mapped_, mappedSize_);
        if (file_ >= 0) close(file_);
    }

    // Whether a writer goes by the name's extension.
    explicit operator bool() const { return out_ != nullptr; }
    OIIO::ImageOutput* operator->() const { return out_.get(); }
    OIIO::ImageOutput& operator*() const { return *out_; }

    // Room for `size` bytes of encoded picture, where it grows as it comes.
    void reserve(std::size_t size) {
        if (file_ < 0) bytes_.reserve(size);
    }

    bool open(const std::string& name, const OIIO::ImageSpec& header) {
        opened_ = out_->open(file_ < 0 ? name : "/proc/self/fd/" + std::to_string(file_), header);
        return opened_;
    }

    // The encoded picture, once the writer is closed; valid while this lives.
    std::string_view encoded() {
        if (file_ < 0) return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
        if (mapped_ == nullptr) {
            struct stat status {};
            if (fstat(file_, &status) != 0) throw WriteError(writeFailure(errno));
            mappedSize_ = static_cast<std::size_t>(status.st_size);
            if (mappedSize_ == 0) return {};
            void* mapped = mmap(nullptr, mappedSize_, PROT_READ, MAP_SHARED, file_, 0);
            if (mapped == MAP_FAILED) throw WriteError(writeFailure(errno));
            mapped_ = mapped;
        }
        return {static_cast<const char*>(mapped_), mappedSize_};
    }

private:
    std::vector<unsigned char> bytes_;
    OIIO::Filesystem::IOVecOutput memory_{bytes_};
    std::unique_ptr<OIIO::ImageOutput> out_;
    int file_ = -1;  // the memory file, or -1
    bool opened_ = false;
    void* mapped_ = nullptr;
    std::size_t mappedSize_ = 0;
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
    // The window shown, and the window of pixels, which is read whole.
    for (const OIIO::ROI window : {shownWindow(source), source.roi()}) {
        if (window.width() > host::World::maxSide || window.height() > host::World::maxSide) {
            throw JobError(name + " is " + std::to_string(window.width()) + " x " +
                           std::to_string(window.height()) + " pixels; our host renders at most " +
                           std::to_string(host::World::maxSide) +
                           " a side, so scale it down first");
        }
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
    const LibraryMessagesHeld held;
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
    PictureOutput out(outName);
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
    const bool reshaped = shownWindow(source) != source.roi() || pixelAspect(source) != 1.0;
    const Size upright = seenSize(source);

    // The sizes come from the header; no pixel is read before they are checked.
    // Besides the host's worlds a picture takes its decoded pixels (twice when
    // they are turned upright, put in their display window or made square,
    // counted at the size seen), the pixels to encode and the encoded file,
    // which is at most about as large.
    const double valueBytes = deep ? 2 : 1;
    FileBuffers buffers;
    buffers.perInputPixel = source.nchannels * valueBytes * (orientation != 1 || reshaped ? 2 : 1);
    buffers.perOutputPixel =
        (alpha ? 4 : 3) * (valueBytes + static_cast<double>(source.format.size()));
    stretcher.prepare(name, upright, deep, buffers);
    checkInterrupt();
    std::vector<std::string> warnings;
    if (const std::string left = channelsLeftOut(source); !left.empty()) {
        warnings.push_back(name + " has channels that are neither colour nor alpha (" + left +
                           "); the stretch takes colour and alpha only, so " + outName +
                           " is written without them");
    }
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
    out.reserve(pixels * source.format.size() + (std::size_t(1) << 20));
    OIIO::ImageSpec imageSpec(result.width(), result.height(), channels, source.format);
    imageSpec.attribute(kUnassociatedAlpha, 1);
    const bool sameFormat = std::string_view(out->format_name()) == in.format_name();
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
    if (sameFormat) {
        if (const OIIO::ParamValue* bits = source.find_attribute("oiio:BitsPerSample")) {
            imageSpec.attribute("oiio:BitsPerSample", bits->type(), bits->data());
        }
    }
    if (std::string_view(out->format_name()) == "jpeg") {
        // A JPEG source's chroma and quality are kept: a 4:4:4 picture
        // written 4:2:0 would lose half its chroma.
        const bool jpegSource = std::string_view(in.format_name()) == "jpeg";
        const std::optional<int> quality = settings.jpegQuality ? settings.jpegQuality
                                           : jpegSource         ? jpegQuality(name)
                                                                : std::nullopt;
        if (quality) imageSpec.attribute("Compression", "jpeg:" + std::to_string(*quality));
        std::string subsampling = jpegSource ? source.get_string_attribute("jpeg:subsampling") : "";
        // Chroma halved across is halved down once the picture is turned a
        // quarter, which libjpeg writes as none halved.
        if (turnsAQuarter(orientation) && (subsampling == "4:2:2" || subsampling == "4:1:1")) {
            subsampling = "4:4:4";
        }
        if (!subsampling.empty()) imageSpec.attribute("jpeg:subsampling", subsampling);
    } else if (settings.jpegQuality) {
        warnings.push_back("--quality sets the quality of a JPEG output; " + outName +
                           " is not one, so it was not used for it");
    }
    std::optional<LibraryMessagesHeld> held(std::in_place);
    if (!out.open(outName, imageSpec)) {
        throw WriteError(withReason("the picture cannot be encoded", out->geterror()));
    }
    // As the writer takes it (JPEG takes 8 bits, whatever it is given).
    const OIIO::ImageSpec meant = out->spec();
    // OpenEXR keeps colour premultiplied by convention; its writer stores
    // the values it is given.
    const bool premultiplied = channels == 4 && std::string(out->format_name()) == "openexr";
    const bool flatten = alpha && channels == 3;
    const OIIO::ImageBuf given =
        result.deep() ? pixelsToWrite<std::uint16_t>(result, channels, premultiplied, flatten)
                      : pixelsToWrite<std::uint8_t>(result, channels, premultiplied, flatten);
    if (!out->write_image(given.spec().format, given.localpixels(), given.pixel_stride()) ||
        !out->close()) {
        throw WriteError(withReason("the picture cannot be encoded", out->geterror()));
    }
    held.reset();
    std::string_view encoded = out.encoded();
    // A palette picture stays one where the result's colours fit a palette;
    // OpenImageIO writes none, so its PNG is remade with one.
    const bool paletteWanted = std::string_view(in.format_name()) == "png" &&
                               std::string_view(out->format_name()) == "png" && paletteSource(name);
    std::optional<std::string> paletted;
    if (paletteWanted && !result.deep()) paletted = asPalettePng(encoded, given, channels);
    if (paletted) encoded = *paletted;
    writeWholeFile(output, encoded.data(), encoded.size());
    checkWritten(outName, out->format_name(), meant, given);
    if (paletteWanted && !paletted) {
        warnings.push_back(name + " keeps its colours in a palette; " + outName +
                           " was written in full colour, as " +
                           (result.deep() ? std::string("it was rendered at 16 bits (--depth 16)")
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
    bool written = out.open("frame.png", header);
    if (written) {
        written = frame.deep() ? writeRows<std::uint16_t>(*out, frame, channels)
                               : writeRows<std::uint8_t>(*out, frame, channels);
    }
    if (!written || !out->close()) throw JobError("cannot make a PNG (" + out->geterror() + ")");
    return std::string(out.encoded());
}

const PictureLibrary kLibrary{kPictureLibraryStamp, readPictureFile, stretchPictureFile,
                              formatByName, encodePng};

}  // namespace

}  // namespace pellux::cli

extern "C" [[gnu::visibility("default")]] const pellux::cli::PictureLibrary*
pellux_picture_library() {
    // OpenImageIO as packaged prints its debugging lines on standard error
    // unless told otherwise; they are kept for whoever asks for them.
    if (std::getenv("OPENIMAGEIO_DEBUG") == nullptr) OIIO_NAMESPACE::attribute("debug", 0);
    return &pellux::cli::kLibrary;
}
