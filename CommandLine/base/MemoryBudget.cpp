#include "MemoryBudget.h"

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <thread>

#include "UsageError.h"

namespace pellux::cli {

namespace {

// Beyond the jobs' buffers: the libraries' own data, and the stacks and
// allocator arenas of the decoding, encoding and pixel threads, which come
// in sets of one a processor (or a --threads), each codec's own. Measured:
// a render of a tiny frame takes 630 to 840 MiB of data on 15 processors
// (benchmarks/measure-memory.sh), with 80 to 100 threads.
constexpr std::uint64_t kLibraryRoom = std::uint64_t(256) << 20;
constexpr std::uint64_t kRoomPerProcessor = std::uint64_t(56) << 20;

}  // namespace

std::uint64_t parseMemorySize(const std::string& text, const std::string& option) {
    double number = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, number);
    std::string unit(ptr, end);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if ((unit.size() == 3 && unit.substr(1) == "IB") || (unit.size() == 2 && unit[1] == 'B')) {
        unit.resize(1);
    }
    const std::string units = "KMGT";
    const std::size_t power = unit.empty() ? 0 : units.find(unit) + 1;
    const double bytes = number * std::pow(1024.0, static_cast<double>(power));
    if (ec != std::errc() || unit.size() > 1 || (unit.size() == 1 && power == 0) ||
        !(bytes >= 1 << 20) || bytes > 1e18) {
        throw UsageError(option + " " + text +
                         ": give a size from 1M up, such as 512M, 4G or 1.5G (K, M, G and T count "
                         "powers of 1024)");
    }
    return static_cast<std::uint64_t>(bytes);
}

std::string memoryText(std::uint64_t bytes) {
    const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Whole numbers from 100 up, tenths below; rounded before the unit is
    // chosen, so that just under 1 GiB reads "1 GiB", not "1024 MiB".
    const auto rounded = [&unit](double amount) {
        return unit == 0 || amount >= 99.95 ? std::round(amount) : std::round(amount * 10) / 10;
    };
    while (rounded(value) >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    value = rounded(value);
    char text[32];
    std::snprintf(text, sizeof text, value == std::floor(value) ? "%.0f %s" : "%.1f %s", value,
                  units[unit]);
    return text;
}

void limitProcessMemory(std::uint64_t cap, int threads) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_DATA, &limit) != 0) return;
    const std::uint64_t sets = std::max(
        {1u, std::thread::hardware_concurrency(), static_cast<unsigned>(std::max(threads, 0))});
    const rlim_t wanted = static_cast<rlim_t>(cap + kLibraryRoom + kRoomPerProcessor * sets);
    // Only ever lowered: a limit the user set already is kept.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted) return;
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_DATA, &limit);
}

std::uint64_t worldBytes(Size size, host::Depth depth) {
    const std::uint64_t pixelBytes = depth == host::Depth::Float     ? 16u
                                     : depth == host::Depth::Sixteen ? 8u
                                                                     : 4u;
    return static_cast<std::uint64_t>(size.width) * static_cast<std::uint64_t>(size.height) *
           pixelBytes;
}

}  // namespace pellux::cli
