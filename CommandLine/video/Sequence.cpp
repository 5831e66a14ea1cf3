/*
 * Splits a file name with a frame number placeholder into a prefix, a suffix and a digit count,
 * then uses these both ways: to build the path of a frame and to read a frame's number back from a
 * file name. framesOnDisk() runs each folder entry through numberOf() and sorts what matches. The
 * check of an output name and the search for input frames both start from that sorted list. A
 * badly spelled name ends in a UsageError, a problem found on disk in a JobError.
 */
#include "Sequence.h"

#include <algorithm>
#include <system_error>

#include "UsageError.h"

namespace pellux::cli {

namespace {

namespace fs = std::filesystem;

// Where a placeholder sits in a file name, and how many digits it asks for.
struct Placeholder {
    std::size_t at = 0;
    // The placeholder's length as written, kept apart from the digits it asks for: %d is two
    // characters long but asks for one digit.
    std::size_t length = 0;
    int digits = 1;
};

// The one placeholder of the file name `name` (of the path `given`); nothing
// when there is none.
std::optional<Placeholder> findPlaceholder(const std::string& name, const std::string& given) {
    std::optional<Placeholder> found;
    // Both spellings go through here, so a name that mixes them, as in a.%04d.####, is refused
    // just like one that repeats the same spelling.
    const auto take = [&](Placeholder placeholder) {
        if (found) {
            throw UsageError(given +
                             " has two frame number placeholders; a sequence's name has one "
                             "(%04d or ####)");
        }
        found = placeholder;
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '#') {
            std::size_t end = i;
            while (end < name.size() && name[end] == '#') ++end;
            take({i, end - i, static_cast<int>(end - i)});
            // Left on the last # of the run, as the loop's own step then moves past it; a run of
            // four is thus one placeholder, not four.
            i = end - 1;
        } else if (name[i] == '%') {
            // Skipping the second % keeps it from opening a placeholder of its own: in shot%%d.exr
            // the d is plain text and the name has no placeholder.
            if (i + 1 < name.size() && name[i + 1] == '%') {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
            const std::string width = name.substr(i + 1, end - i - 1);
            // A width has to start with 0, so %4d is refused. The limit of three characters, the 0
            // included, makes %099d the widest and keeps std::stoi below from overflowing.
            if (end >= name.size() || name[end] != 'd' || (!width.empty() && width[0] != '0') ||
                width.size() > 3) {
                throw UsageError(given +
                                 ": a % in a sequence's name is the frame number, written %d or "
                                 "%04d (write %% for a % of the name itself)");
            }
            // %0d and %00d parse as width 0 and are raised to one digit, the same as %d.
            const int digits = width.empty() ? 1 : std::max(1, std::stoi(width));
            take({i, end + 1 - i, digits});
            i = end;
        }
    }
    return found;
}

// Run on the text before and after the placeholder once that is cut out. Undoing %% in the whole
// name first would shift the placeholder's offset and could turn %%d into a placeholder.
std::string undoublePercent(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        plain += text[i];
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return plain;
}

// Empty text is refused explicitly because std::all_of is true for it. The test also keeps signs
// and spaces, which std::stoll would accept, out of numberOf().
bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The missing numbers between the frames `numbers` (sorted), as "1003,
// 1007-1009", at most `shown` spans of them.
std::string missingText(const std::vector<std::int64_t>& numbers, std::size_t shown) {
    std::string text;
    std::size_t spans = 0;
    // Each pair of neighbours yields at most one span: 1002, 1004, 1006, 1010 gives "1003, 1005,
    // 1007-1009".
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        const std::int64_t from = numbers[i - 1] + 1;
        const std::int64_t to = numbers[i] - 1;
        if (from > to) continue;
        // Checked when a further span turns up, so a list of exactly `shown` spans ends without
        // the dots.
        if (spans == shown) return text + ", ...";
        if (spans++ > 0) text += ", ";
        text += std::to_string(from);
        if (to > from) text += "-" + std::to_string(to);
    }
    return text;
}

}  // namespace

std::optional<SequencePattern> SequencePattern::of(const fs::path& path) {
    // A # or % in a folder's name is plain text, as the search covers just the last part of the
    // path.
    const std::string name = path.filename().string();
    const std::optional<Placeholder> placeholder = findPlaceholder(name, path.string());
    if (!placeholder) return std::nullopt;
    SequencePattern pattern;
    pattern.given_ = path.string();
    pattern.folder_ = path.parent_path();
    pattern.prefix_ = undoublePercent(name.substr(0, placeholder->at));
    pattern.suffix_ = undoublePercent(name.substr(placeholder->at + placeholder->length));
    pattern.digits_ = placeholder->digits;
    return pattern;
}

fs::path SequencePattern::frameFile(std::int64_t number) const {
    std::string digits = std::to_string(number);
    // The digit count is a minimum: with ####, frame 7 becomes 0007 while frame 12345 keeps its
    // five digits.
    if (digits.size() < static_cast<std::size_t>(digits_)) {
        digits.insert(0, static_cast<std::size_t>(digits_) - digits.size(), '0');
    }
    return folder_ / (prefix_ + digits + suffix_);
}

std::optional<std::int64_t> SequencePattern::numberOf(const std::string& fileName) const {
    // The length test comes first because the prefix and suffix could otherwise overlap: shot.exr
    // starts with "shot." and ends with ".exr", yet its 8 characters are fewer than the 9 of both
    // together. It also leaves at least one character for the number.
    if (fileName.size() <= prefix_.size() + suffix_.size() ||
        fileName.compare(0, prefix_.size(), prefix_) != 0 ||
        fileName.compare(fileName.size() - suffix_.size(), suffix_.size(), suffix_) != 0) {
        return std::nullopt;
    }
    const std::string digits =
        fileName.substr(prefix_.size(), fileName.size() - prefix_.size() - suffix_.size());
    // 18 digits always fit; only the pattern's own spelling of a number counts,
    // so frame 7 of ####, 0007, is not also 007 or 00007.
    if (!allDigits(digits) || digits.size() > 18) return std::nullopt;
    const std::int64_t number = std::stoll(digits);
    if (frameFile(number).filename().string() != fileName) return std::nullopt;
    return number;
}

SequencePattern SequencePattern::inFolder(const fs::path& folder) const {
    SequencePattern moved = *this;
    moved.folder_ = folder;
    // The given name moves along with the folder, so that later messages point at the new place
    // while keeping the placeholder as it was typed.
    moved.given_ = (folder / fs::path(given_).filename()).string();
    return moved;
}

std::vector<std::int64_t> framesOnDisk(const SequencePattern& pattern) {
    // A pattern given as a bare file name has an empty folder, which cannot be listed; it means
    // the current one.
    const fs::path folder = pattern.folder().empty() ? fs::path(".") : pattern.folder();
    std::error_code error;
    std::vector<std::int64_t> numbers;
    if (!fs::exists(folder, error)) return numbers;
    fs::directory_iterator entries(folder, error);
    if (error) {
        throw JobError(pattern.name() + ": its folder " + folder.string() + " cannot be read (" +
                       error.message() + ")");
    }
    for (const fs::directory_entry& entry : entries) {
        // Matched by name alone, so a directory named like a frame is counted here; findSequence()
        // drops those afterwards.
        const std::optional<std::int64_t> number =
            pattern.numberOf(entry.path().filename().string());
        if (number) numbers.push_back(*number);
    }
    // A folder is listed in no particular order. Callers take front() as the lowest number, and
    // findSequence() searches by halves and counts gaps, both of which need sorted numbers.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

void checkSequenceTarget(const SequencePattern& pattern, const std::optional<FrameRange>& frames,
                         bool overwrite) {
    // With overwriting allowed the folder is not looked at, so one that cannot be read goes
    // unreported here.
    if (overwrite) return;
    std::vector<std::int64_t> there;
    for (const std::int64_t number : framesOnDisk(pattern)) {
        if (!frames || (number >= frames->first && number <= frames->last)) {
            there.push_back(number);
        }
    }
    if (there.empty()) return;
    const std::string first = pattern.frameFile(there.front()).string();
    throw JobError(pattern.name() + ": " +
                   (there.size() == 1 ? "a frame of this sequence is there already, " + first +
                                            "; add --overwrite to replace it"
                                      : std::to_string(there.size()) +
                                            " frames of this sequence are there already (the "
                                            "first is " +
                                            first + "); add --overwrite to replace them") +
                   ", or choose another name");
}

Sequence findSequence(const SequencePattern& pattern, const std::optional<FrameRange>& frames) {
    std::vector<std::int64_t> numbers;
    std::error_code error;
    for (const std::int64_t number : framesOnDisk(pattern)) {
        // Passing `error` keeps a file whose state cannot be read from throwing; it is left out
        // and shows up as missing instead.
        if (fs::is_regular_file(pattern.frameFile(number), error)) numbers.push_back(number);
    }
    const fs::path folder = pattern.folder().empty() ? fs::path(".") : pattern.folder();
    if (numbers.empty()) {
        throw JobError(pattern.name() + ": no frame of this sequence is there (looked for " +
                       pattern.frameFile(0).filename().string() + " and the other numbers in " +
                       folder.string() + ")");
    }
    // Taken before the range trims the list, so the message about an empty choice can say which
    // frames there are.
    const std::string span = std::to_string(numbers.front()) + "-" + std::to_string(numbers.back());
    if (frames) {
        // The two bounds make both ends inclusive: of frames 1, 2, 3 and 5, the range 2-4 takes 2
        // and 3.
        const auto first = std::lower_bound(numbers.begin(), numbers.end(), frames->first);
        const auto end = std::upper_bound(numbers.begin(), numbers.end(), frames->last);
        if (first == end) {
            throw JobError(pattern.name() + " has frames " + span + "; --frames " +
                           std::to_string(frames->first) + "-" + std::to_string(frames->last) +
                           " takes none of them (a sequence's frames are named by their numbers)");
        }
        numbers = std::vector<std::int64_t>(first, end);
    }
    // The numbers are sorted and distinct, so the span less the count is the number of absent
    // frames: 1001 to 1004 with three files gives 4 - 3 = 1. Gaps outside the requested range were
    // trimmed away above and do not count.
    const std::int64_t missing =
        numbers.back() - numbers.front() + 1 - static_cast<std::int64_t>(numbers.size());
    if (missing > 0) {
        throw JobError(pattern.name() + " has a gap: no file for " +
                       (missing == 1 ? "frame " : "frames ") + missingText(numbers, 8) +
                       " between " + std::to_string(numbers.front()) + " and " +
                       std::to_string(numbers.back()) +
                       "; supply the missing frames, or render those on either side with --frames");
    }
    return Sequence{pattern, std::move(numbers)};
}

}  // namespace pellux::cli
