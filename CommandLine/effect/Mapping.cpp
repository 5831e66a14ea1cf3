#include "Mapping.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>

#include "HostStretcher.h"
#include "UsageError.h"
#include "pellux_host/EffectHost.h"

namespace pellux::cli {

namespace {

// The samples of one output column at the highest and lowest rows seen.
struct ColumnRecord {
    bool seen = false;
    A_long topRow = 0;
    A_long bottomRow = 0;
    PF_Fixed xTop = 0;
    PF_Fixed yTop = 0;
    PF_Fixed yBottom = 0;
};

// A column's lowest output row sampled (none yet at first), and its highest
// with that row's sample position, packed by packRow.
struct ColumnRows {
    std::atomic<A_long> top{std::numeric_limits<A_long>::max()};
    std::atomic<std::uint64_t> bottom{0};
};

// Row + 1 above the 32 bits of the position: a higher row packs to a larger
// number, and 0 is no row.
std::uint64_t packRow(A_long row, PF_Fixed position) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(row) + 1u) << 32) |
           static_cast<std::uint32_t>(position);
}

double fromFixed(PF_Fixed value) { return static_cast<double>(value) / 65536.0; }

// Whether two neighbouring columns sample one input pixel apart, as columns
// that show the input unstretched do: to within the rounding of a
// single-precision position and of the 16.16 fixed point it is handed over
// in.
bool onePixelApart(double left, double right) {
    const auto larger = static_cast<float>(std::max(std::abs(left), std::abs(right)));
    const double step = std::nextafter(larger, std::numeric_limits<float>::infinity()) - larger;
    return std::abs(right - left - 1.0) <= 2.0 * step + 1.0 / 65536.0;
}

std::string fixed6(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value == 0 ? 0.0 : value);
    return text;
}

std::string escapeXml(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

}  // namespace

Mapping observeMapping(const host::PluginModule& module, const StretchSettings& settings) {
    std::mutex mutex;
    std::vector<ColumnRecord> records;
    // The columns of the frame that frame setup announced keep their
    // records without making the pixel threads wait for each other: the
    // lowest row seen is read without the lock (it seldom changes), and the
    // highest, which the rows handed out in order raise all the time, is
    // swapped in atomically with its sample.
    std::unique_ptr<ColumnRows[]> rows;
    std::size_t rowColumns = 0;
    host::HostOptions options = hostOptions(settings);
    // The mapping is read from the host's sampling callbacks.
    options.samplingCallbacks = true;
    options.sampleObserver = [&](const host::SampleEvent& event) {
        if (!event.inIteration || event.outputX < 0) return;
        const auto column = static_cast<std::size_t>(event.outputX);
        const bool fast = column < rowColumns && event.outputY >= 0;
        if (fast) {
            ColumnRows& seen = rows[column];
            const std::uint64_t bottom = packRow(event.outputY, event.y);
            std::uint64_t held = seen.bottom.load(std::memory_order_relaxed);
            while ((held >> 32) < (bottom >> 32) &&
                   !seen.bottom.compare_exchange_weak(held, bottom, std::memory_order_relaxed)) {
            }
            if (event.outputY >= seen.top.load(std::memory_order_relaxed)) return;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (column >= records.size()) records.resize(column + 1);
        ColumnRecord& record = records[column];
        if (!record.seen || event.outputY < record.topRow) {
            record.topRow = event.outputY;
            record.xTop = event.x;
            record.yTop = event.y;
        }
        if (fast) {
            rows[column].top.store(record.topRow, std::memory_order_relaxed);
        } else if (!record.seen || event.outputY > record.bottomRow) {
            record.bottomRow = event.outputY;
            record.yBottom = event.y;
        }
        record.seen = true;
    };
    const double originX = options.sourceOriginX;
    const double originY = options.sourceOriginY;

    host::EffectHost host(module, options);
    host.start();
    applyControls(host, settings.controls);
    host.setLayer(host::World(settings.size->width, settings.size->height, false));
    // Refused in the words render uses for a picture of that size.
    const std::string size = "--size " + std::to_string(settings.size->width) + "x" +
                             std::to_string(settings.size->height);
    const std::string remedy = ", so give a smaller --size or use a lower --resolution";
    host::FrameLayout layout{};
    try {
        layout = host.frameSetup();
    } catch (const host::FrameSizeError& error) {
        throw JobError(size + " " + tooLargeToStretch(error) + remedy);
    } catch (const host::CommandError& error) {
        throw JobError(size + ": " +
                       (error.effectMessage().empty() ? error.what() : error.effectMessage()));
    }
    host.frameSetdown();
    rowColumns = static_cast<std::size_t>(layout.width);
    rows = std::make_unique<ColumnRows[]>(rowColumns);
    host.render();
    for (std::size_t column = 0; column < std::min(rowColumns, records.size()); ++column) {
        const std::uint64_t bottom = rows[column].bottom.load();
        records[column].bottomRow = static_cast<A_long>(bottom >> 32) - 1;
        records[column].yBottom = static_cast<PF_Fixed>(static_cast<std::uint32_t>(bottom));
    }

    Mapping mapping;
    const double scale = 1.0 / settings.downsample;
    mapping.inputWidth = static_cast<int>(std::lround(settings.size->width * scale));
    mapping.inputHeight = static_cast<int>(std::lround(settings.size->height * scale));
    for (const ControlOption& option : controlOptions()) {
        mapping.settings[option.param] = host.value(option.param);
    }
    for (std::size_t column = 0; column < records.size(); ++column) {
        const ColumnRecord& record = records[column];
        if (!record.seen) {
            throw host::HostError("the effect sampled nothing for output column " +
                                  std::to_string(column) + "; the mapping is incomplete");
        }
        mapping.columns.push_back({fromFixed(record.xTop) - originX,
                                   fromFixed(record.yTop) - originY,
                                   fromFixed(record.yBottom) - originY});
    }
    auto& columns = mapping.columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const double x = columns[i].sourceX;
        const bool fromLeft = i > 0 && onePixelApart(columns[i - 1].sourceX, x);
        const bool toRight = i + 1 < columns.size() && onePixelApart(x, columns[i + 1].sourceX);
        columns[i].unstretched = (fromLeft || toRight) && x >= 0 && x <= mapping.inputWidth - 1;
    }
    return mapping;
}

std::string mappingCsv(const Mapping& mapping) {
    std::string csv = "column,source_x,source_y_top,source_y_bottom\n";
    for (std::size_t i = 0; i < mapping.columns.size(); ++i) {
        const ColumnSample& c = mapping.columns[i];
        csv += std::to_string(i) + "," + fixed6(c.sourceX) + "," + fixed6(c.sourceYTop) + "," +
               fixed6(c.sourceYBottom) + "\n";
    }
    return csv;
}

std::string mappingSubtitle(const Mapping& mapping, const EffectControls& controls) {
    const bool custom =
        valueOf(mapping.settings, STRETCH_OUTPUT_FORMAT) == static_cast<double>(FORMAT_CUSTOM);
    ControlValues shaping;
    for (const auto& [param, value] : mapping.settings) {
        const ControlOption* option = controlOptionFor(param);
        if (option != nullptr && option->role == ControlRole::Shape &&
            (param != STRETCH_CUSTOM_ASPECT || custom)) {
            shaping[param] = value;
        }
    }
    std::string text;
    for (const std::string& argument : controlArguments(shaping, controls)) {
        text += (text.empty() ? "" : " ") + argument;
    }
    return text;
}

std::string mappingSvg(const Mapping& mapping, Size input, const EffectControls& controls) {
    const std::string title = "Pellux Stretch mapping, " + std::to_string(input.width) + " x " +
                              std::to_string(input.height);
    const std::string settings = mappingSubtitle(mapping, controls);
    const auto& columns = mapping.columns;
    const std::size_t n = columns.size();
    // Local magnification: output columns per input pixel, from the central
    // difference of the sampled positions.
    std::vector<double> magnification(n, 1.0);
    for (std::size_t i = 0; i < n && n > 1; ++i) {
        const std::size_t a = i == 0 ? 0 : i - 1;
        const std::size_t b = i + 1 < n ? i + 1 : n - 1;
        const double step = (columns[b].sourceX - columns[a].sourceX) / static_cast<double>(b - a);
        magnification[i] = step > 0 ? 1.0 / step : 0.0;
    }
    double maxSource = std::max(1.0, static_cast<double>(mapping.inputWidth - 1));
    double maxMagnification = 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        maxSource = std::max(maxSource, columns[i].sourceX);
        maxMagnification = std::max(maxMagnification, magnification[i]);
    }
    maxMagnification *= 1.1;

    constexpr double kWidth = 900, kLeft = 70, kRight = 20;
    constexpr double kTop1 = 50, kHeight1 = 260, kTop2 = 370, kHeight2 = 180;
    const double plotWidth = kWidth - kLeft - kRight;
    const double lastColumn = n > 1 ? static_cast<double>(n - 1) : 1.0;
    auto px = [&](double column) { return kLeft + column / lastColumn * plotWidth; };
    auto py1 = [&](double source) { return kTop1 + kHeight1 - source / maxSource * kHeight1; };
    auto py2 = [&](double m) { return kTop2 + kHeight2 - m / maxMagnification * kHeight2; };

    std::ostringstream svg;
    svg.setf(std::ios::fixed);
    svg.precision(2);
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth
        << "\" height=\"600\" viewBox=\"0 0 " << kWidth << " 600\" font-family=\"sans-serif\" "
        << "font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << kLeft << "\" y=\"16\" font-size=\"14\">" << escapeXml(title)
        << "</text>\n<text x=\"" << kLeft << "\" y=\"30\" font-size=\"10\" fill=\"#444\">"
        << escapeXml(settings) << "</text>\n";

    // The protected area: the output columns that show the input unstretched.
    std::size_t first = n, last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (columns[i].unstretched) {
            first = std::min(first, i);
            last = std::max(last, i);
        }
    }
    if (first <= last && first < n) {
        for (const auto& [top, height] : {std::pair{kTop1, kHeight1}, std::pair{kTop2, kHeight2}}) {
            svg << "<rect x=\"" << px(static_cast<double>(first)) << "\" y=\"" << top
                << "\" width=\""
                << std::max(1.0, px(static_cast<double>(last)) - px(static_cast<double>(first)))
                << "\" height=\"" << height << "\" fill=\"#c8ecc8\"/>\n";
        }
        svg << "<text x=\"" << px(static_cast<double>(first)) + 4 << "\" y=\"" << kTop1 + 16
            << "\" fill=\"#2a7a2a\">protected area (columns " << first << " to " << last
            << ")</text>\n";
    }

    auto axes = [&](double top, double height, const std::string& yLabel, double yMax) {
        svg << "<rect x=\"" << kLeft << "\" y=\"" << top << "\" width=\"" << plotWidth
            << "\" height=\"" << height << "\" fill=\"none\" stroke=\"#444\"/>\n"
            << "<text x=\"" << kLeft - 8 << "\" y=\"" << top + 4 << "\" text-anchor=\"end\">"
            << yMax << "</text>\n<text x=\"" << kLeft - 8 << "\" y=\"" << top + height
            << "\" text-anchor=\"end\">0</text>\n<text x=\"" << kLeft << "\" y=\"" << top - 6
            << "\">" << yLabel << "</text>\n<text x=\"" << kLeft << "\" y=\"" << top + height + 16
            << "\">0</text>\n<text x=\"" << kLeft + plotWidth << "\" y=\"" << top + height + 16
            << "\" text-anchor=\"end\">output column " << (n > 0 ? n - 1 : 0) << "</text>\n";
    };
    axes(kTop1, kHeight1, "source x (input pixels)", maxSource);
    axes(kTop2, kHeight2, "horizontal magnification (output columns per input pixel)",
         maxMagnification);
    svg << "<line x1=\"" << kLeft << "\" y1=\"" << py2(1) << "\" x2=\"" << kLeft + plotWidth
        << "\" y2=\"" << py2(1) << "\" stroke=\"#999\" stroke-dasharray=\"4 4\"/>\n";

    auto polyline = [&](auto y, const char* colour) {
        svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" points=\"";
        for (std::size_t i = 0; i < n; ++i) {
            svg << px(static_cast<double>(i)) << "," << y(i) << (i + 1 < n ? " " : "");
        }
        svg << "\"/>\n";
    };
    polyline([&](std::size_t i) { return py1(columns[i].sourceX); }, "#1f5fbf");
    polyline([&](std::size_t i) { return py2(magnification[i]); }, "#c0392b");
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace pellux::cli
