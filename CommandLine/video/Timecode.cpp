/*
 * Finds a video's starting timecode as text, works out the timecode of a later frame and packs it
 * into 32 bits, and unpacks such a value into text again. Packing and unpacking share one table of
 * shifts and masks, so a change to the layout reaches both.
 */
#include "Timecode.h"

#include <array>
#include <cctype>

namespace pellux::cli {

namespace {

// OpenEXR's and DPX's layout of the four fields, from hours at the top
// down to frames, with the bits each field's tens digit has.
constexpr std::array<int, 4> kShifts = {24, 16, 8, 0};
constexpr std::array<std::uint32_t, 4> kTensMask = {0x3, 0x7, 0x7, 0x3};
// Bit 6 lies just above the two bits of the frames' tens digit, so the flag and the digits do not
// collide.
constexpr std::uint32_t kDropFrame = 1u << 6;

// The result points into the metadata and lasts only as long as that entry; videoTimecode() copies
// it into a string.
const char* timecodeOf(const AVDictionary* metadata) {
    const AVDictionaryEntry* entry = av_dict_get(metadata, "timecode", nullptr, 0);
    return entry != nullptr ? entry->value : nullptr;
}

}  // namespace

std::optional<std::string> videoTimecode(const AVFormatContext& container, const AVStream& video) {
    if (const char* own = timecodeOf(video.metadata)) return own;
    for (unsigned i = 0; i < container.nb_streams; ++i) {
        const AVStream& stream = *container.streams[i];
        if (stream.codecpar->codec_type != AVMEDIA_TYPE_DATA) continue;
        if (const char* track = timecodeOf(stream.metadata)) return track;
    }
    if (const char* whole = timecodeOf(container.metadata)) return whole;
    return std::nullopt;
}

std::optional<FrameTimecodes> FrameTimecodes::of(const std::string& start, AVRational rate) {
    // The margin over 30 takes in 30000/1001 and 30 itself and turns away 50 or 60. Below it the
    // highest frame number is 29, whose tens digit fits its two bits.
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 30.5) return std::nullopt;
    AVTimecode timecode{};
    if (av_timecode_init_from_string(&timecode, rate, start.c_str(), nullptr) < 0) {
        return std::nullopt;
    }
    // A day's clock, as the binary-coded form counts hours.
    timecode.flags |= AV_TIMECODE_FLAG_24HOURSMAX;
    return FrameTimecodes(timecode);
}

std::uint32_t FrameTimecodes::at(std::int64_t frame) const {
    char text[AV_TIMECODE_STR_SIZE];
    av_timecode_make_string(&timecode_, text, static_cast<int>(frame));
    // "HH:MM:SS:FF", or ';' before FF for drop-frame.
    std::uint32_t coded = 0;
    std::size_t field = 0;
    // Walks the text for pairs of digits, taking anything else as a separator. "01:02:03;04" gives
    // 0x01020304, and the ';' adds 0x40, making 0x01020344.
    for (const char* at = text; *at != '\0' && field < kShifts.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(at[0])) ||
            !std::isdigit(static_cast<unsigned char>(at[1]))) {
            if (*at == ';') coded |= kDropFrame;
            continue;
        }
        const auto tens = static_cast<std::uint32_t>(at[0] - '0') & kTensMask[field];
        const auto units = static_cast<std::uint32_t>(at[1] - '0');
        coded |= ((tens << 4) | units) << kShifts[field];
        ++field;
        // Steps over the second digit of the pair, which would otherwise be tried as the start of
        // the next field.
        ++at;
    }
    return coded;
}

std::optional<std::string> timecodeText(std::uint32_t coded) {
    std::string text;
    for (std::size_t field = 0; field < kShifts.size(); ++field) {
        const std::uint32_t tens = (coded >> (kShifts[field] + 4)) & kTensMask[field];
        const std::uint32_t units = (coded >> kShifts[field]) & 0xf;
        // The masks let a tens digit of 6 or 7 through for minutes and seconds, and four bits can
        // hold 10 to 15, so both need a test: 0x0A000000 is refused for its units digit.
        if (tens > 5 || units > 9) return std::nullopt;
        if (field > 0) text += field == 3 && (coded & kDropFrame) != 0 ? ';' : ':';
        text += static_cast<char>('0' + tens);
        text += static_cast<char>('0' + units);
    }
    return text;
}

}  // namespace pellux::cli
