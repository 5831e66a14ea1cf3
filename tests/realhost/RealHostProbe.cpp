// Plays the host application for the built PelluxStretch.aex without any of
// our declarations: it loads the module with LoadLibrary, finds
// EntryPointFunc, and lays every record out itself in zeroed byte blocks at
// the offsets in HostLayout.h. Each check runs in a child process of its own
// (probe --check NAME MODULE), so a crash inside the effect fails that check
// and the others still run. One check renders two frames of one instance at
// once on two threads, as a host that renders several frames at once does;
// the records and what the callbacks saw are each thread's own.
//
// usage: realhost_probe MODULE              run every check, one line each
//        realhost_probe --check NAME MODULE  run one check in this process
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "HostLayout.h"
#include "SlotTables.h"
#include "SmartFrames.h"

namespace {

// ---------------------------------------------------------------------------
// Values the host and the effect agree on, from the host's published
// interface and the effect's published behaviour.

using EntryPoint = std::int32_t (*)(std::int32_t cmd, void* in_data, void* out_data, void** params,
                                    void* output, void* extra);

constexpr std::int32_t kCmdAbout = 0;
constexpr std::int32_t kCmdGlobalSetup = 1;
constexpr std::int32_t kCmdParamsSetup = 4;
constexpr std::int32_t kCmdFrameSetup = 10;
constexpr std::int32_t kCmdRender = 11;
constexpr std::int32_t kCmdSmartPreRender = 23;
constexpr std::int32_t kCmdSmartRender = 24;
constexpr std::int32_t kCmdUpdateParamsUi = 14;

// With the first character highest, 'PrMr' packs to 0x50724D72 and 'FXTC' to 0x46585443. buildHost
// announces After Effects, and checkFrameSetup replaces that with the application of its case.
constexpr std::int32_t kPremiere = layout::fourCC('P', 'r', 'M', 'r');
constexpr std::int32_t kAfterEffects = layout::fourCC('F', 'X', 'T', 'C');

// Parameter types.
constexpr std::int32_t kTypeLayer = 0;
constexpr std::int32_t kTypeAngle = 3;
constexpr std::int32_t kTypeCheckbox = 4;
constexpr std::int32_t kTypePopup = 7;
constexpr std::int32_t kTypeFloatSlider = 10;
constexpr std::int32_t kTypeGroupStart = 13;
constexpr std::int32_t kTypeGroupEnd = 14;

// The flags are combined with OR. The pixel aspect checkbox carries both of these, 2 | 128 = 0x82,
// while the other checkboxes and the popups carry only the first.
constexpr std::int32_t kFlagCannotTimeVary = 1 << 1;
constexpr std::int32_t kFlagUseValueForOldProjects = 1 << 7;
constexpr std::int32_t kUiDisabled = 1 << 5;
constexpr std::int16_t kDisplayPercent = 1 << 0;

// Version 1.0, bug-fix 0, development stage (0), build 1: the build number
// in bits 0 to 8 and the major version from bit 19.
constexpr std::uint32_t kExpectedVersion = (1u << 19) | 1u;
// Expand buffer (bit 9), deep colour aware (bit 25), send parameter-UI
// updates (bit 26); not pixel independent (bit 10), which a stretch is not.
constexpr std::uint32_t kExpectedOutFlags = (1u << 9) | (1u << 25) | (1u << 26);

// Supports threaded rendering (bit 27), mixes its dependencies into the
// frame's key (bit 21), float colour (bit 12) and smart rendering (bit 10).
constexpr std::uint32_t kExpectedOutFlags2 = (1u << 27) | (1u << 21) | (1u << 12) | (1u << 10);
// The first interface revision whose hosts honour that flag.
constexpr std::uint16_t kThreadedRenderingMajor = 13, kThreadedRenderingMinor = 25;

// checkAbout compares the format the effect passes to the host's sprintf with this one, and the
// text left in return_msg with kAboutText. A correct result built in some other way therefore
// still fails the check.
constexpr const char* kAboutFormat = "%s v%d.%d\r%s";
constexpr const char* kAboutText =
    "Pellux Stretch v1.0\rWidens a picture to another aspect ratio around a protected "
    "area.\rCopyright 2026 Pellux Stretch team.";

// Nineteen controls and the input layer at index 0. Loops over the controls run from 1 to
// kNumParams - 1, and params_setup expects 19 add_param calls but a num_params of 20.
constexpr int kNumParams = 20;

// ---------------------------------------------------------------------------
// The nineteen controls as the effect's documentation lists them.

enum class Kind { Popup, FloatSlider, Checkbox, Angle, GroupStart, GroupEnd };

// One row of the control table, with the fields of all kinds side by side; a row fills only those
// of its own kind. The table serves twice: checkDeclaration takes it as the expected declaration,
// and definition() builds from it the parameters that the host delivers.
struct Control {
    Kind kind;
    const char* name;  // null: the name is not part of the declaration
    std::int32_t flags;
    int choices = 0;
    int popupDefault = 0;
    const char* choiceList = nullptr;
    float min = 0, max = 0, sliderDefault = 0;
    int precision = 0;
    std::int16_t display = 0;
    const char* label = nullptr;
    std::uint8_t checkboxDefault = 0;
};

// The number of choices is given apart from the list and has to match it: the output format has 5
// choices and 4 separators. Popup values count from 1, so a default of 4 there means Auto.
Control popup(const char* name, int choices, int dephault, const char* list) {
    Control c{Kind::Popup, name, kFlagCannotTimeVary};
    c.choices = choices;
    c.popupDefault = dephault;
    c.choiceList = list;
    return c;
}

// Sliders get no flags, so they may vary over time, unlike the popups and checkboxes. The one
// range given here stands for both the valid range and the slider's range, which the declaration
// check compares separately.
Control slider(const char* name, float min, float max, float dephault, int precision,
               std::int16_t display) {
    Control c{Kind::FloatSlider, name, 0};
    c.min = min;
    c.max = max;
    c.sliderDefault = dephault;
    c.precision = precision;
    c.display = display;
    return c;
}

Control checkbox(const char* name, const char* label) {
    Control c{Kind::Checkbox, name, kFlagCannotTimeVary};
    c.label = label;
    return c;
}

// Index 0 is the input layer, which the host adds itself.
const std::vector<Control>& controls() {
    // A row's position is its parameter index. The cases below address controls by bare numbers,
    // for example 3 for Protected Area and 9 for the vertical mode, so a row inserted before the
    // end shifts those numbers and kUiOrder as well.
    static const std::vector<Control> table = {
        Control{Kind::GroupEnd, nullptr, 0},  // placeholder for the layer
        popup("Output format", 5, 4, "4:3|16:9|21:9 (true 64:27)|Auto|Custom"),
        slider("Custom Aspect Ratio", 1, 5, 2, 2, 0),
        slider("Protected Area", 1, 100, 10, 0, kDisplayPercent),
        slider("Protected Center", 0, 100, 50, 2, kDisplayPercent),
        checkbox("Stretching Overlay", "Show"),
        popup("Interpolation Mode", 3, 2, "Linear|Exponential|Gamma"),
        slider("Curvature", 1, 10, 3, 1, 0),
        Control{Kind::GroupStart, "Vertical Stretch", 0},
        popup("Interpolation Mode", 5, 2, "None|Same|Linear|Exponential|Gamma"),
        slider("Amount", 0, 100, 50, 1, kDisplayPercent),
        slider("Curvature", 1, 10, 3, 1, 0),
        Control{Kind::GroupEnd, nullptr, 0},
        Control{Kind::GroupStart, "Colormapping", 0},
        checkbox("Stretch Colormapping", "Enable"),
        Control{Kind::Angle, "Hue", kFlagCannotTimeVary},
        slider("Saturation", -100, 100, 0, 1, 0),
        slider("Lightness", -100, 100, 0, 1, 0),
        Control{Kind::GroupEnd, nullptr, 0},
        // Added later: on for new instances, its declared value (off) for
        // projects saved before it.
        [] {
            // checkDeclaration expects this control to be declared with value 0 and default 1.
            // definition() puts 1 into the value too, because it stands for a new instance.
            Control c = checkbox("Use Pixel Aspect Ratio", "On");
            c.flags |= kFlagUseValueForOldProjects;
            c.checkboxDefault = 1;
            return c;
        }(),
    };
    return table;
}

// The switch has no default label, so a compiler can warn when a new kind is left out. The -1
// after it is reached only by a value outside the enumeration.
std::int32_t typeOf(Kind kind) {
    switch (kind) {
        case Kind::Popup:
            return kTypePopup;
        case Kind::FloatSlider:
            return kTypeFloatSlider;
        case Kind::Checkbox:
            return kTypeCheckbox;
        case Kind::Angle:
            return kTypeAngle;
        case Kind::GroupStart:
            return kTypeGroupStart;
        case Kind::GroupEnd:
            return kTypeGroupEnd;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Reporting

std::vector<std::string> g_faults;
// Faults may come from two rendering threads at once.
SRWLOCK g_faultsLock = SRWLOCK_INIT;

// Recording a fault does not stop the check, so one run can show several. runCheck turns a
// non-empty list into exit code 1. Storing and printing happen under one lock, so the lines of two
// rendering threads neither mix nor disagree in order with the list.
void fault(const std::string& message) {
    AcquireSRWLockExclusive(&g_faultsLock);
    g_faults.push_back(message);
    std::printf("    %s\n", message.c_str());
    ReleaseSRWLockExclusive(&g_faultsLock);
}

// Digits are upper case without leading zeros: the expected out_flags, bits 9, 25 and 26, show as
// 0x6000200.
std::string hex(std::uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

template <class T>
std::string show(T value) {
    // Nine significant digits tell any two different floats apart, so a mismatch never prints the
    // same text twice for single-precision values: 0.05f shows as 0.0500000007. Integers go
    // through to_string, which prints 8-bit values as numbers and not as characters.
    if constexpr (std::is_floating_point<T>::value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
        return text;
    } else {
        return std::to_string(value);
    }
}

template <class T>
void expectEqual(const std::string& what, T actual, T expected) {
    // Both sides share one type, so callers cast the expected value to the field's width. Negating
    // == instead of using != makes no difference for numbers, and a NaN from the effect also
    // counts as a fault because it equals nothing.
    if (!(actual == expected)) fault(what + " is " + show(actual) + ", expected " + show(expected));
}

void expectHex(const std::string& what, std::uint64_t actual, std::uint64_t expected) {
    if (actual != expected) fault(what + " is " + hex(actual) + ", expected " + hex(expected));
}

void expectText(const std::string& what, const char* actual, std::size_t capacity,
                const char* expected) {
    if (actual == nullptr) {
        fault(what + " is a null pointer, expected \"" + expected + "\"");
        return;
    }
    // The search for the terminator stays within the field's capacity. Only when one is found is
    // the text read as a C string; otherwise exactly `capacity` bytes are taken, so a field the
    // effect left unterminated is reported without reading on into the next one.
    const void* end = std::memchr(actual, 0, capacity);
    const std::string text =
        end ? std::string(actual) : std::string(actual, capacity) + "... (no terminating NUL)";
    if (end == nullptr || text != expected) {
        std::string shown;
        // A raw carriage return would send the output back to the start of the line and hide part
        // of the message, so it is printed as the two characters \r.
        for (char c : text) shown += c == '\r' ? std::string("\\r") : std::string(1, c);
        fault(what + " is \"" + shown + "\", expected \"" + expected + "\"");
    }
}

// Reports every run of bytes outside `allowed` (offset, size pairs) that
// differs between the two blocks.
void expectOnlyChanged(const char* record, const Block& before, const Block& after,
                       const std::vector<std::pair<std::size_t, std::size_t>>& allowed) {
    // A write shows only where it changes a byte, which is why the callers fill out_data with a
    // pattern before the command. Both blocks must have the same size, since the walk goes by
    // `before`. An empty `allowed` list means that nothing may change.
    std::size_t i = 0;
    while (i < before.size()) {
        bool permitted = false;
        for (const auto& range : allowed) {
            if (i >= range.first && i < range.first + range.second) permitted = true;
        }
        if (permitted || before.data()[i] == after.data()[i]) {
            ++i;
            continue;
        }
        // Neighbouring changed bytes are gathered into one message. Four changed bytes from offset
        // 96 on give a single fault for bytes 96 to 99 instead of four.
        const std::size_t first = i;
        while (i < before.size() && before.data()[i] != after.data()[i]) ++i;
        fault(std::string(record) + " bytes " + std::to_string(first) + " to " +
              std::to_string(i - 1) + " were written, though no field there is the effect's");
    }
}

// ---------------------------------------------------------------------------
// The host

// The effect reference and the composition handles are addresses of these,
// so that a handle passed back can be told apart from any other value.
unsigned char g_effectRef, g_layerHandle, g_compHandle, g_itemHandle;

// acquireSuite and releaseSuite look a request up by name and version together, compared exactly
// and with regard to case. `table` names the slot table that is handed out.
struct SuiteEntry {
    TableId table;
    const char* name;
    std::int32_t version;
};

constexpr SuiteEntry kSuites[] = {
    {kLayerSuite, "AEGP Layer Suite", 5},
    {kCompSuite, "AEGP Comp Suite", 4},
    {kItemSuite, "AEGP Item Suite", 13},
    {kPFInterfaceSuite, "AEGP PF Interface Suite", 1},
    {kParamUtilsSuite, "PF Param Utils Suite", 3},
    {kIterate8Suite, "PF Iterate8 Suite", 1},
    {kIterate16Suite, "PF iterate16 Suite", 1},
    {kColor16Suite, "PF Color16 Suite", 1},
    {kIterateFloatSuite, "PF iterateFloat Suite", 1},
    {kSamplingFloatSuite, "PF SamplingFloat Suite", 1},
};

// One render: the output world the probe hands over and what the iterator
// and the sampler saw.
struct RenderState {
    // Chooses between 8 bytes a pixel (16 bits per channel) and 4 bytes a pixel (8 bits per
    // channel). The iterator and the sampler compare their own channel size with it, so an effect
    // that picks the wrong variant for the depth is reported.
    bool deep = false;
    int width = 0, height = 0;
    std::int32_t rowbytes = 0;
    // Only the world record. Its data field points to outputPixels, so that vector must not be
    // resized once layOutRender has stored the address.
    Block output{layout::layer_def::kSize};
    std::vector<unsigned char> outputPixels, inputPixels;
    int iterateCalls = 0;
    void* currentPixel = nullptr;  // the output pixel being produced
    int samples = 0;               // sampling calls for the current pixel
    std::int32_t sampledX = 0, sampledY = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> positions;  // per pixel, row by row
    // Counts the suppressed faults as well, so that the summary after the render can tell how many
    // more there were.
    int pixelFaults = 0;
};

// Everything one command sees and everything it did. After buildHost, in_data holds the addresses
// of this object's own utils and basic blocks, so a copied Host would still lead the effect to the
// original's records.
struct Host {
    Block inData{layout::in_data::kSize};
    Block outData{layout::out_data::kSize};
    Block utils{layout::utils::kSize};
    Block basic{layout::basic::kSize};
    std::map<TableId, Block> suites;

    // Index 0 is the input layer and the rest are the controls. paramPointers is the array of
    // addresses passed to the entry point; it points into these blocks, and buildParams makes both
    // together.
    std::vector<Block> params;
    std::vector<void*> paramPointers;

    // What the effect did.
    std::vector<Block> addedParams;
    std::vector<std::string> sprintfCalls;
    // The names that the current command may acquire. It starts empty, so a check that sets
    // nothing here reports any acquisition as a fault.
    std::set<std::string> allowedSuites;
    std::map<std::string, int> held;  // acquisitions minus releases, by name
    std::vector<std::string> acquired;
    std::vector<std::pair<std::int32_t, Block>> uiUpdates;
    // Reported by the item suite as the composition's frame. Only checkFrameSetup sets it; the
    // pixel shape below stays 1:1 in all the checks.
    int compSize[2] = {0, 0};
    std::int32_t compPixelAspect[2] = {1, 1};
    RenderState render;
};

// The host of the command running on this thread: a frame rendered
// alongside another has records of its own.
thread_local Host* g_host = nullptr;

void reportUnexpected(const std::string& what) { fault("unexpected call: " + what); }

// --- served callbacks ---

std::int32_t addParam(void* effectRef, std::int32_t index, void* def) {
    // An unexpected argument is reported but the call still succeeds, so the effect goes on and
    // its later parameters are checked in the same run.
    if (effectRef != &g_effectRef) reportUnexpected("add_param with a foreign effect reference");
    if (index != -1) fault("add_param index is " + std::to_string(index) + ", expected -1");
    Block copy(layout::param_def::kSize);
    // The whole definition is copied, because the effect's record need not live beyond this call.
    // checkParamsSetup compares the copies afterwards, in the order of the calls.
    std::memcpy(copy.data(), def, copy.size());
    g_host->addedParams.push_back(std::move(copy));
    return 0;
}

// The callback receives no buffer size, so the output is limited to the 256 bytes of return_msg,
// the only place where it is expected to write. The result is vsnprintf's: the length the full
// text would have, even if it was cut.
std::int32_t ansiSprintf(char* destination, const char* format, ...) {
    const unsigned char* message = g_host->outData.data() + layout::out_data::kReturnMsg;
    if (destination != reinterpret_cast<const char*>(message))
        fault("sprintf writes elsewhere than out_data->return_msg");
    g_host->sprintfCalls.push_back(format ? format : "(null)");
    std::va_list arguments;
    va_start(arguments, format);
    const int written =
        std::vsnprintf(destination, layout::out_data::kReturnMsgSize, format, arguments);
    va_end(arguments);
    return written;
}

char* ansiStrcpy(char* destination, const char* source) { return std::strcpy(destination, source); }

// A suite that this host knows but the command must not need is reported and still handed out. The
// command can then run to its end and show further faults instead of failing at the first one.
std::int32_t acquireSuite(const char* name, std::int32_t version, const void** suite) {
    for (const SuiteEntry& entry : kSuites) {
        if (std::strcmp(name, entry.name) != 0 || version != entry.version) continue;
        g_host->acquired.push_back(name);
        if (g_host->allowedSuites.count(name) == 0) {
            fault(std::string("acquired \"") + name + "\", which this command must not need");
        }
        // Counts up here and down in releaseSuite. call() expects each count to be back at 0 when
        // the command returns.
        ++g_host->held[name];
        *suite = g_host->suites.at(entry.table).data();
        return 0;
    }
    // For an unknown name or version the caller's pointer is left as it was, and only the non-zero
    // result tells the effect that there is no suite.
    fault(std::string("AcquireSuite(\"") + name + "\", " + std::to_string(version) +
          "): no such suite in this host");
    return kTrapError;
}

std::int32_t releaseSuite(const char* name, std::int32_t version) {
    for (const SuiteEntry& entry : kSuites) {
        if (std::strcmp(name, entry.name) != 0 || version != entry.version) continue;
        // A release without an acquisition takes the count from 0 to -1. It is reported here, and
        // again by call(), which accepts nothing but 0 at the end of the command.
        if (--g_host->held[name] < 0) fault(std::string("released \"") + name + "\" unacquired");
        return 0;
    }
    fault(std::string("ReleaseSuite(\"") + name + "\", " + std::to_string(version) +
          "): no such suite in this host");
    return kTrapError;
}

// Keeps a copy of each definition with its index, in call order. checkUpdateUi needs the order for
// its comparison with kUiOrder, and the bytes to see what differs from the host's own parameter.
std::int32_t updateParamUi(void* effectRef, std::int32_t index, const void* def) {
    if (effectRef != &g_effectRef) fault("PF_UpdateParamUI with a foreign effect reference");
    Block copy(layout::param_def::kSize);
    std::memcpy(copy.data(), def, copy.size());
    g_host->uiUpdates.emplace_back(index, std::move(copy));
    return 0;
}

// The first of four steps from the effect to its composition: effect to layer, layer to
// composition, composition to item, item to its size or pixel shape. Each step accepts only the
// handle that the step before gave out, so a mixed-up handle is reported by the step that receives
// it.
std::int32_t getEffectLayer(void* effectRef, void** layer) {
    if (effectRef != &g_effectRef) fault("AEGP_GetEffectLayer with a foreign effect reference");
    *layer = &g_layerHandle;
    return 0;
}

std::int32_t getLayerParentComp(void* layer, void** comp) {
    if (layer != &g_layerHandle) fault("AEGP_GetLayerParentComp with a layer it was not given");
    *comp = &g_compHandle;
    return 0;
}

std::int32_t getItemFromComp(void* comp, void** item) {
    if (comp != &g_compHandle) fault("AEGP_GetItemFromComp with a composition it was not given");
    *item = &g_itemHandle;
    return 0;
}

std::int32_t getItemDimensions(void* item, std::int32_t* width, std::int32_t* height) {
    if (item != &g_itemHandle) fault("AEGP_GetItemDimensions with an item it was not given");
    *width = g_host->compSize[0];
    *height = g_host->compSize[1];
    return 0;
}

// The shape is written as two 32-bit values, numerator first, the same form as the ratio in
// in_data.
std::int32_t getItemPixelAspectRatio(void* item, std::int32_t* shape) {
    if (item != &g_itemHandle) fault("AEGP_GetItemPixelAspectRatio with an item it was not given");
    shape[0] = g_host->compPixelAspect[0];
    shape[1] = g_host->compPixelAspect[1];
    return 0;
}

// Faults found per pixel are many alike; the first few are shown.
constexpr int kPixelFaultsShown = 8;

// The count belongs to the host of the calling thread, so two frames rendered at once each get
// their own eight messages.
void pixelFault(const std::string& message) {
    if (++g_host->render.pixelFaults <= kPixelFaultsShown) fault(message);
}

// The colour the probe's sampler gives for a 16.16 position: a function of
// the position alone, so an output pixel shows which sample it holds.
template <class Channel>
std::vector<Channel> sampleColour(std::int32_t x, std::int32_t y) {
    // Example at 8 bits: x = 65536, y = 0, which is input pixel (1, 0), gives alpha 255, red 65536
    // % 251 = 25, green 0 and blue 65536 >> 16 = 1. Red and green follow the full 16.16 value,
    // fraction included. Negative positions are converted to unsigned first, so the remainders
    // never become negative.
    const bool deep = sizeof(Channel) == 2;
    const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    return {static_cast<Channel>(deep ? 32768 : 255),
            static_cast<Channel>(ux % (deep ? 32749 : 251)),
            static_cast<Channel>(uy % (deep ? 32719 : 241)),
            static_cast<Channel>((ux >> 16) % (deep ? 32713 : 239))};
}

// subpixel_sample and subpixel_sample16: records the position and writes its
// colour (alpha, red, green, blue) into the pixel.
template <class Channel>
std::int32_t subpixelSample(void* effectRef, std::int32_t x, std::int32_t y, const void* block,
                            void* pixel) {
    RenderState& render = g_host->render;
    const char* name = sizeof(Channel) == 2 ? "subpixel_sample16" : "subpixel_sample";
    if (effectRef != &g_effectRef)
        pixelFault(std::string(name) + " with a foreign effect reference");
    if ((sizeof(Channel) == 2) != render.deep) {
        pixelFault(std::string(name) + " called for a " + (render.deep ? "16" : "8") +
                   "-bit render");
    }
    if (block == nullptr) {
        pixelFault(std::string(name) + " without a sampling block");
    } else {
        // The input world is embedded in the union of parameter 0, 56 bytes into its definition.
        // The effect has to pass that very address on; a world record it copied for itself would
        // be reported here.
        const void* layer = g_host->params[0].data() + layout::param_def::kUnion;
        if (get<const void*>(block, layout::samp_pb::kSrc) != layer) {
            pixelFault(std::string(name) + ": the sampling block's src is not the input layer");
        }
        // All bytes but the 8 of the src pointer must be zero. An effect that leaves its sampling
        // block uninitialised is reported once per call, at the first byte that is not zero.
        for (std::size_t i = 0; i < layout::samp_pb::kSize; ++i) {
            if (i >= layout::samp_pb::kSrc && i < layout::samp_pb::kSrc + 8) continue;
            if (static_cast<const unsigned char*>(block)[i] != 0) {
                pixelFault(std::string(name) + ": sampling block byte " + std::to_string(i) +
                           " is not zero");
                break;
            }
        }
    }
    // Counted before the address is compared, so a sample aimed at the wrong place still counts as
    // a sample for the current pixel.
    ++render.samples;
    render.sampledX = x;
    render.sampledY = y;
    // iterate() sets currentPixel before it calls the effect's pixel function. A sample meant for
    // another address is reported and not written, so the probe never stores through a pointer it
    // does not know.
    if (pixel != render.currentPixel) {
        pixelFault(std::string(name) + " writes elsewhere than the output pixel");
        return 0;
    }
    const std::vector<Channel> colour = sampleColour<Channel>(x, y);
    for (std::size_t c = 0; c < 4; ++c) put<Channel>(pixel, c * sizeof(Channel), colour[c]);
    return 0;
}

// The frames that must be inside the effect together before any goes on;
// 0 when frames are rendered one at a time.
std::atomic<int> g_framesToMeet{0};
// Only ever counts up. That is enough, because each check has a process of its own and there is a
// single meeting in the one check that asks for it.
std::atomic<int> g_framesInside{0};
constexpr DWORD kMeetingMilliseconds = 10000;

// Called as a frame's iteration starts: waits for the other frames to be
// inside the effect too, which they cannot be if the effect renders one
// frame at a time.
void meetTheOtherFrames() {
    // With nothing to meet, the frame is not counted either. The reference frames that are
    // rendered alone before the meeting therefore leave the count at 0.
    if (g_framesToMeet == 0) return;
    ++g_framesInside;
    const ULONGLONG start = GetTickCount64();
    while (g_framesInside < g_framesToMeet) {
        // The limit turns a hang into a fault. If the effect holds the second frame back until the
        // first is done, the first gives up after 10 s and finishes; the second then raises the
        // count to 2 and goes straight on, so the fault is reported once.
        if (GetTickCount64() - start > kMeetingMilliseconds) {
            fault("a frame's iteration waited " + std::to_string(kMeetingMilliseconds / 1000) +
                  " s and the other frame never reached its own: the frames were rendered one "
                  "at a time");
            return;
        }
        Sleep(1);
    }
}

using PixelFunction = std::int32_t (*)(void* refcon, std::int32_t x, std::int32_t y, void* in,
                                       void* out);

// iterate of "PF Iterate8 Suite" and "PF iterate16 Suite": every pixel of
// the area, row by row, each checked to hold exactly its one sample.
template <class Channel>
std::int32_t iterate(void* inData, std::int32_t progressBase, std::int32_t progressFinal,
                     void* source, const void* area, void* refcon, PixelFunction function,
                     void* destination) {
    // Stands for the host's iterator and judges the arguments as well as the pixels. A wrong
    // destination or area ends it with a non-zero result before a pixel is touched; the other
    // mismatches are reported and the iteration goes on.
    RenderState& render = g_host->render;
    ++render.iterateCalls;
    // Waiting here, before the first pixel, guarantees that this frame is still in the middle of
    // its render command while the other one arrives.
    meetTheOtherFrames();
    if ((sizeof(Channel) == 2) != render.deep) {
        fault(std::string("the ") + (sizeof(Channel) == 2 ? "16" : "8") +
              "-bit iterator was used for a " + (render.deep ? "16" : "8") + "-bit render");
    }
    if (inData != g_host->inData.data()) fault("iterate: in_data is not the host's record");
    expectEqual("iterate: progress base", progressBase, 0);
    expectEqual("iterate: progress final", progressFinal, render.height);
    // The effect is expected to take its input through the sampler alone. That is why the pixel
    // function below gets a null input pixel too.
    if (source != nullptr) fault("iterate: a source world was given");
    if (destination != render.output.data()) {
        fault("iterate: the destination is not the output world");
        return 516;
    }
    if (area == nullptr) {
        fault("iterate: no area");
        return 516;
    }
    const std::int32_t left = get<std::int32_t>(area, layout::rect::kLeft);
    const std::int32_t top = get<std::int32_t>(area, layout::rect::kTop);
    const std::int32_t right = get<std::int32_t>(area, layout::rect::kRight);
    const std::int32_t bottom = get<std::int32_t>(area, layout::rect::kBottom);
    expectEqual("iterate: area left", left, 0);
    expectEqual("iterate: area top", top, 0);
    expectEqual("iterate: area right", right, render.width);
    expectEqual("iterate: area bottom", bottom, render.height);
    // The mismatches were reported above. Leaving now matters because outputPixels and positions
    // are sized for exactly this area, and a larger one would be written past their ends.
    if (left != 0 || top != 0 || right != render.width || bottom != render.height) return 516;

    for (std::int32_t y = top; y < bottom; ++y) {
        for (std::int32_t x = left; x < right; ++x) {
            // The row step comes from rowbytes, not from the width. In the 8-bit case a row is 32
            // * 4 + 24 = 152 bytes, so pixel (2, 1) starts at byte 152 + 8 = 160.
            unsigned char* pixel =
                render.outputPixels.data() +
                static_cast<std::size_t>(y) * static_cast<std::size_t>(render.rowbytes) +
                static_cast<std::size_t>(x) * 4 * sizeof(Channel);
            render.currentPixel = pixel;
            render.samples = 0;
            // A non-zero result from the pixel function stops the iteration and goes back to the
            // effect, whose own result then shows whether it passes the error on.
            const std::int32_t err = function(refcon, x, y, nullptr, pixel);
            if (err != 0) return err;
            const std::string where =
                "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            // A pixel without a sample would still show the position of the one before it in
            // sampledX and sampledY, so it is skipped and its entry in `positions` stays as it
            // was.
            if (render.samples != 1) {
                pixelFault(where + " was sampled " + std::to_string(render.samples) +
                           " times, expected once");
                continue;
            }
            render.positions[static_cast<std::size_t>(y * render.width + x)] = {render.sampledX,
                                                                                render.sampledY};
            // The colour is worked out again from the recorded position. A difference means that
            // the effect changed the pixel after sampling it, which it must not do while the
            // colour map is off.
            const std::vector<Channel> colour =
                sampleColour<Channel>(render.sampledX, render.sampledY);
            for (std::size_t c = 0; c < 4; ++c) {
                if (get<Channel>(pixel, c * sizeof(Channel)) != colour[c]) {
                    pixelFault(where + " channel " + std::to_string(c) +
                               " is not the sampled colour");
                    break;
                }
            }
        }
    }
    return 0;
}

template <std::size_t Table>
Block trappedTable() {
    // The block ends 8 bytes after the last slot's offset, so the table in kTables must list its
    // highest offset last. A last slot at offset 136 gives a block of 144 bytes.
    Block table(kTables[Table].slots[kTables[Table].count - 1].offset + layout::kSlotSize);
    fillWithTraps<Table>(table.data());
    return table;
}

// Lays out the records with every slot trapped, then puts the served
// callbacks into their slots.
void buildHost(Host& host) {
    unsigned char* in = host.inData.data();
    // Traps go in first and the served callbacks over them. In the opposite order the traps would
    // overwrite the callbacks. Any slot that is not replaced below reports its own name when the
    // effect calls it.
    fillWithTraps<kInteractTable>(in + layout::in_data::kInter);
    putFunction(in, layout::in_data::kInter + layout::interact::kAddParam, &addParam);

    unsigned char* utils = host.utils.data();
    fillWithTraps<kUtilTable>(utils);
    fillWithTraps<kAnsiTable>(utils + layout::utils::kAnsi);
    fillWithTraps<kColorTable>(utils + layout::utils::kColorCB);
    putFunction(utils, layout::utils::kAnsi + layout::ansi::kSprintf, &ansiSprintf);
    putFunction(utils, layout::utils::kAnsi + layout::ansi::kStrcpy, &ansiStrcpy);

    fillWithTraps<kBasicTable>(host.basic.data());
    putFunction(host.basic.data(), layout::basic::kAcquireSuite, &acquireSuite);
    putFunction(host.basic.data(), layout::basic::kReleaseSuite, &releaseSuite);

    // This has to be complete before a command runs: acquireSuite looks the table up with at(),
    // which throws for a table that was never put here.
    host.suites[kLayerSuite] = trappedTable<kLayerSuite>();
    host.suites[kCompSuite] = trappedTable<kCompSuite>();
    host.suites[kItemSuite] = trappedTable<kItemSuite>();
    host.suites[kPFInterfaceSuite] = trappedTable<kPFInterfaceSuite>();
    host.suites[kParamUtilsSuite] = trappedTable<kParamUtilsSuite>();
    host.suites[kIterate8Suite] = trappedTable<kIterate8Suite>();
    host.suites[kIterate16Suite] = trappedTable<kIterate16Suite>();
    host.suites[kColor16Suite] = trappedTable<kColor16Suite>();
    host.suites[kIterateFloatSuite] = trappedTable<kIterateFloatSuite>();
    host.suites[kSamplingFloatSuite] = trappedTable<kSamplingFloatSuite>();
    // The slot numbers are positions in each suite's table: slot 5 sits at byte 40, slot 16 at 128
    // and slot 17 at 136. A wrong number here would replace a trap that ought to report and leave
    // the real slot trapped.
    putFunction(host.suites[kPFInterfaceSuite].data(), layout::slot(0), &getEffectLayer);
    putFunction(host.suites[kLayerSuite].data(), layout::slot(5), &getLayerParentComp);
    putFunction(host.suites[kCompSuite].data(), layout::slot(1), &getItemFromComp);
    putFunction(host.suites[kItemSuite].data(), layout::slot(16), &getItemDimensions);
    putFunction(host.suites[kItemSuite].data(), layout::slot(17), &getItemPixelAspectRatio);
    putFunction(host.suites[kParamUtilsSuite].data(), layout::slot(0), &updateParamUi);
    putFunction(host.suites[kIterate8Suite].data(), layout::slot(0), &iterate<std::uint8_t>);
    putFunction(host.suites[kIterate16Suite].data(), layout::slot(0), &iterate<std::uint16_t>);
    // These two samplers sit in the utility table itself, at bytes 8 and 472, and are not acquired
    // as suites. The float sampler is the one that comes from a suite, and only checkSmartRender
    // serves it.
    putFunction(utils, layout::utils::kSubpixelSample, &subpixelSample<std::uint8_t>);
    putFunction(utils, layout::utils::kSubpixelSample16, &subpixelSample<std::uint16_t>);

    put<const void*>(in, layout::in_data::kUtils, host.utils.data());
    put<const void*>(in, layout::in_data::kEffectRef, &g_effectRef);
    // The major number is at byte 196 and the minor at 198, so the effect sees version 13.28,
    // above the 13.25 from which threaded rendering is honoured.
    put<std::int16_t>(in, layout::in_data::kVersion, 13);
    put<std::int16_t>(in, layout::in_data::kVersion + 2, 28);
    put<std::int32_t>(in, layout::in_data::kApplId, kAfterEffects);
    put<std::int32_t>(in, layout::in_data::kNumParams, kNumParams);
    put<std::int32_t>(in, layout::in_data::kPixelAspectRatio + layout::rational::kNum, 1);
    put<std::uint32_t>(in, layout::in_data::kPixelAspectRatio + layout::rational::kDen, 1);
    put<const void*>(in, layout::in_data::kPicaBasic, host.basic.data());
}

// The layer's size at the render's resolution and the downsample factors.
void setFrame(Host& host, int width, int height, std::int32_t xNum, std::uint32_t xDen,
              std::int32_t yNum, std::uint32_t yDen) {
    // checkFrameSetup passes the full-resolution size here together with the factors, and puts the
    // reduced size into the layer parameter. The hint's left and top are not written and stay 0
    // from the zeroed block.
    unsigned char* in = host.inData.data();
    put<std::int32_t>(in, layout::in_data::kWidth, width);
    put<std::int32_t>(in, layout::in_data::kHeight, height);
    put<std::int32_t>(in, layout::in_data::kExtentHint + layout::rect::kRight, width);
    put<std::int32_t>(in, layout::in_data::kExtentHint + layout::rect::kBottom, height);
    put<std::int32_t>(in, layout::in_data::kDownsampleX + layout::rational::kNum, xNum);
    put<std::uint32_t>(in, layout::in_data::kDownsampleX + layout::rational::kDen, xDen);
    put<std::int32_t>(in, layout::in_data::kDownsampleY + layout::rational::kNum, yNum);
    put<std::uint32_t>(in, layout::in_data::kDownsampleY + layout::rational::kDen, yDen);
}

// A definition holding control `index` as declared, with its default value.
Block definition(int index) {
    // What is not set here stays zero, ui_flags included. An angle and the group markers get only
    // the common fields, so Hue is delivered as 0.
    Block def(layout::param_def::kSize);
    unsigned char* d = def.data();
    unsigned char* u = d + layout::param_def::kUnion;
    const Control& c = controls()[index];
    put<std::int32_t>(d, layout::param_def::kId, index);
    put<std::int32_t>(d, layout::param_def::kParamType, typeOf(c.kind));
    // The name is copied without a limit into a field of 32 bytes, so a name in the table may have
    // at most 31 characters.
    if (c.name != nullptr)
        std::strcpy(reinterpret_cast<char*>(d + layout::param_def::kName), c.name);
    put<std::int32_t>(d, layout::param_def::kFlags, c.flags);
    switch (c.kind) {
        case Kind::Popup:
            put<std::int32_t>(u, layout::popup::kValue, c.popupDefault);
            put<std::int16_t>(u, layout::popup::kNumChoices, static_cast<std::int16_t>(c.choices));
            put<std::int16_t>(u, layout::popup::kDephault,
                              static_cast<std::int16_t>(c.popupDefault));
            // Only the address is stored. It stays valid because the lists in the table are string
            // literals.
            put<const char*>(u, layout::popup::kNames, c.choiceList);
            break;
        case Kind::FloatSlider:
            put<double>(u, layout::float_slider::kValue, c.sliderDefault);
            put<float>(u, layout::float_slider::kValidMin, c.min);
            put<float>(u, layout::float_slider::kSliderMin, c.min);
            put<float>(u, layout::float_slider::kValidMax, c.max);
            put<float>(u, layout::float_slider::kSliderMax, c.max);
            put<float>(u, layout::float_slider::kDephault, c.sliderDefault);
            put<std::int16_t>(u, layout::float_slider::kPrecision,
                              static_cast<std::int16_t>(c.precision));
            put<std::int16_t>(u, layout::float_slider::kDisplayFlags, c.display);
            // The same constant that checkDeclaration expects from the effect's own declaration of
            // a slider.
            put<float>(u, layout::float_slider::kCurveTolerance, 0.05f);
            break;
        case Kind::Checkbox:
            // A new instance: the value is the default.
            put<std::int32_t>(u, layout::checkbox::kValue, c.checkboxDefault);
            put<std::uint8_t>(u, layout::checkbox::kDephault, c.checkboxDefault);
            put<const char*>(u, layout::checkbox::kLabel, c.label);
            break;
        default:
            break;
    }
    return def;
}

// The host's parameters: the input layer of the given buffer size, then
// every control at its default.
void buildParams(Host& host, int layerWidth, int layerHeight) {
    // Clearing first lets a host be laid out anew. It also drops every value that a check has set,
    // so values and flags have to be set after this call.
    host.params.clear();
    Block layer(layout::param_def::kSize);
    unsigned char* ld = layer.data() + layout::param_def::kUnion;
    put<std::int32_t>(layer.data(), layout::param_def::kParamType, kTypeLayer);
    put<std::int32_t>(ld, layout::layer_def::kWidth, layerWidth);
    put<std::int32_t>(ld, layout::layer_def::kHeight, layerHeight);
    // Describes an 8-bit layer without padding, and the data pointer stays null. That serves the
    // commands that only look at sizes; layOutRender replaces the row step, the flags and the
    // pointer for a render.
    put<std::int32_t>(ld, layout::layer_def::kRowbytes, layerWidth * 4);
    put<std::int32_t>(ld, layout::layer_def::kExtentHint + layout::rect::kRight, layerWidth);
    put<std::int32_t>(ld, layout::layer_def::kExtentHint + layout::rect::kBottom, layerHeight);
    put<std::int32_t>(ld, layout::layer_def::kPixAspectRatio + layout::rational::kNum, 1);
    put<std::uint32_t>(ld, layout::layer_def::kPixAspectRatio + layout::rational::kDen, 1);
    host.params.push_back(std::move(layer));
    for (int i = 1; i < kNumParams; ++i) host.params.push_back(definition(i));
    host.paramPointers.clear();
    // The addresses are taken once the list is complete. A definition replaced later by another
    // block would leave a stale pointer here.
    for (Block& def : host.params) host.paramPointers.push_back(def.data());
}

// Popups, sliders and checkboxes all keep their value at the start of the union, so callers can
// write it directly, as a 32-bit integer or, for sliders, as a double. For index 0 the same
// address is the layer's world record.
unsigned char* valueOf(Host& host, int index) {
    return host.params[index].data() + layout::param_def::kUnion;
}

// A byte pattern that no field the effect writes can leave in place.
void fillPattern(Block& block) {
    // Byte 0 is 0xA5 and byte 1 is 0xA5 ^ 0x1D = 0xB8. Since 29 is odd, any 256 bytes in a row are
    // all different, so a field that was zeroed, or filled with one repeated byte, stands out.
    for (std::size_t i = 0; i < block.size(); ++i) {
        block.data()[i] = static_cast<unsigned char>(0xA5 ^ (i * 29));
    }
}

EntryPoint g_entry = nullptr;
HMODULE g_module = nullptr;

// Every command goes through here, which makes two rules hold for all of them: the effect may not
// change in_data, and it must have released each suite it acquired. The suites are checked on
// failing commands too.
std::int32_t call(Host& host, std::int32_t cmd, void* output = nullptr, void* extra = nullptr) {
    const Block inBefore = host.inData;
    // Smart commands carry no parameter list.
    void** params =
        host.paramPointers.empty() || extra != nullptr ? nullptr : host.paramPointers.data();
    // `params` is null when a check never called buildParams, as for global setup, about and
    // params setup, and also whenever `extra` is given, even though the host has parameters. A
    // smart command then has to fetch them through checkout_param.
    const std::int32_t err =
        g_entry(cmd, host.inData.data(), host.outData.data(), params, output, extra);
    expectOnlyChanged("in_data", inBefore, host.inData, {});
    for (const auto& suite : host.held) {
        if (suite.second != 0) fault("\"" + suite.first + "\" is still held after the command");
    }
    return err;
}

// Pointers that the effect hands over are read only where memory is there.
bool readable(const void* p) {
    // VirtualQuery returns 0 for an address it cannot describe, so an arbitrary number in a
    // pointer field is answered with false instead of a crash. Guard pages are refused because
    // merely touching one raises an exception.
    MEMORY_BASIC_INFORMATION region;
    if (p == nullptr || VirtualQuery(p, &region, sizeof region) == 0) return false;
    const DWORD denied = PAGE_NOACCESS | PAGE_GUARD;
    return region.State == MEM_COMMIT && (region.Protect & denied) == 0;
}

void expectPointedText(const std::string& what, const void* record, std::size_t offset,
                       const char* expected) {
    // The address is tested before it is followed. A field that holds something other than a
    // pointer then becomes a message with its hexadecimal value, and the rest of the declaration
    // is still checked.
    const char* text = get<const char*>(record, offset);
    if (!readable(text)) {
        fault(what + " is " + hex(reinterpret_cast<std::uintptr_t>(text)) +
              ", no readable text; expected \"" + expected + "\"");
        return;
    }
    expectText(what, text, 256, expected);
}

// ---------------------------------------------------------------------------
// Checks

// The payloads of the module's registration record (resource "PIPL" 16000,
// English (United States)) by property key: a word 1, a list version 0 and
// a count, then each property's vendor, key, id and length, its payload
// padded to 4 bytes, all little-endian. Empty, with a fault, where the
// record is missing or malformed.
std::map<std::int32_t, std::vector<unsigned char>> recordProperties() {
    std::map<std::int32_t, std::vector<unsigned char>> properties;
    const HRSRC resource = FindResourceExA(g_module, "PIPL", MAKEINTRESOURCEA(16000),
                                           MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    const HGLOBAL loaded = resource ? LoadResource(g_module, resource) : nullptr;
    const auto* data = loaded ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
    if (data == nullptr) {
        fault("the module holds no resource \"PIPL\" 16000 in English (United States)");
        return properties;
    }
    // The size limits every read below. The fixed start takes 10 bytes: 2 for the word, 4 for the
    // version and 4 for the count. The fields are therefore not aligned, which get() allows
    // because it copies bytes.
    const std::size_t size = SizeofResource(g_module, resource);
    if (size < 10 || get<std::uint16_t>(data, 0) != 1 || get<std::uint32_t>(data, 2) != 0) {
        fault("the registration record does not start with word 1 and list version 0");
        return properties;
    }
    const std::uint32_t count = get<std::uint32_t>(data, 6);
    std::size_t offset = 10;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each property has a 16-byte head of four 32-bit fields, and it must fit whole before its
        // length can be read.
        if (offset + 16 > size) {
            fault("the registration record ends inside property " + std::to_string(i));
            return {};
        }
        const std::uint32_t length = get<std::uint32_t>(data, offset + 12);
        // The length is added as a 64-bit size, so even the largest 32-bit length cannot wrap
        // around and pass the test against the end.
        if (get<std::int32_t>(data, offset) != layout::fourCC('8', 'B', 'I', 'M') ||
            offset + 16 + length > size) {
            fault("property " + std::to_string(i) + " of the registration record is malformed");
            // An empty result is returned instead of the properties read so far, so the caller
            // makes no comparison against half a record.
            return {};
        }
        properties[get<std::int32_t>(data, offset + 4)].assign(data + offset + 16,
                                                               data + offset + 16 + length);
        // Rounds the payload up to a multiple of 4. A length of 5 moves on by 16 + 8 = 24 bytes, a
        // length of 4 by 20.
        offset += 16 + (length + 3) / 4 * 4;
    }
    return properties;
}

// The 4-byte payload of the record's property `key`.
std::uint32_t recordWord(const std::map<std::int32_t, std::vector<unsigned char>>& properties,
                         std::int32_t key, const char* name) {
    // A missing property, or one of another length, is reported and answered with 0. The
    // comparison made by the caller then usually adds a fault of its own, since it expects real
    // flags.
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.size() != 4) {
        fault(std::string("the registration record has no 4-byte property ") + name);
        return 0;
    }
    return get<std::uint32_t>(found->second.data(), 0);
}

void checkGlobalSetup() {
    // The host offers no parameters and allows no suite here, so the effect has to manage with
    // in_data and out_data alone.
    Host host;
    g_host = &host;
    buildHost(host);
    fillPattern(host.outData);
    const Block before = host.outData;
    expectEqual("result", call(host, kCmdGlobalSetup), 0);
    const unsigned char* out = host.outData.data();
    const std::uint32_t outFlags = get<std::uint32_t>(out, layout::out_data::kOutFlags);
    const std::uint32_t outFlags2 = get<std::uint32_t>(out, layout::out_data::kOutFlags2);
    expectHex("my_version", get<std::uint32_t>(out, layout::out_data::kMyVersion),
              kExpectedVersion);
    expectHex("out_flags", outFlags, kExpectedOutFlags);
    expectHex("out_flags2", outFlags2, kExpectedOutFlags2);
    // The host reads the record before it loads the module, and refuses an
    // effect whose global setup says otherwise.
    const auto record = recordProperties();
    // An empty map means that recordProperties has already reported why, so the comparisons are
    // left out rather than repeated as follow-on faults.
    if (!record.empty()) {
        expectHex("out_flags against the record's eGLO", outFlags,
                  recordWord(record, layout::fourCC('e', 'G', 'L', 'O'), "eGLO"));
        expectHex("out_flags2 against the record's eGL2", outFlags2,
                  recordWord(record, layout::fourCC('e', 'G', 'L', '2'), "eGL2"));
        const std::uint32_t revision =
            recordWord(record, layout::fourCC('e', 'S', 'V', 'R'), "eSVR");
        // The revision keeps its major number in the low half and its minor in the high half:
        // 13.25 is 25 * 65536 + 13 = 1638413. Read the other way round it would be taken for 25.13
        // and pass.
        const std::uint32_t major = revision & 0xFFFFu, minor = revision >> 16;
        if (major < kThreadedRenderingMajor ||
            (major == kThreadedRenderingMajor && minor < kThreadedRenderingMinor)) {
            fault("the record's eSVR is " + std::to_string(major) + "." + std::to_string(minor) +
                  ", below the " + std::to_string(kThreadedRenderingMajor) + "." +
                  std::to_string(kThreadedRenderingMinor) +
                  " whose hosts honour threaded rendering");
        }
    }
    // The three fields of 4 bytes are all that global setup may write. The pattern put in before
    // the command reveals a stray write to any other field.
    expectOnlyChanged("out_data", before, host.outData,
                      {{layout::out_data::kMyVersion, 4},
                       {layout::out_data::kOutFlags, 4},
                       {layout::out_data::kOutFlags2, 4}});
}

void checkAbout() {
    Host host;
    g_host = &host;
    buildHost(host);
    fillPattern(host.outData);
    const Block before = host.outData;
    expectEqual("result", call(host, kCmdAbout), 0);
    expectEqual<std::size_t>("sprintf calls", host.sprintfCalls.size(), 1);
    // The format is looked at whenever there was a call, even if the count is already wrong. The
    // 64 passed as capacity only has to exceed the expected format's length.
    if (!host.sprintfCalls.empty()) {
        expectText("sprintf format", host.sprintfCalls[0].c_str(), 64, kAboutFormat);
    }
    expectText("return_msg",
               reinterpret_cast<const char*>(host.outData.data() + layout::out_data::kReturnMsg),
               layout::out_data::kReturnMsgSize, kAboutText);
    // The whole message field is allowed, including what follows the terminator.
    expectOnlyChanged("out_data", before, host.outData,
                      {{layout::out_data::kReturnMsg, layout::out_data::kReturnMsgSize}});
}

void checkDeclaration(int index, const Block& def, const Block* previous) {
    // `index` is the place in the control table, one more than the place in addedParams, because
    // the layer is not declared by the effect. `previous` is the declaration added just before and
    // is null for the first.
    const Control& c = controls()[index];
    const std::string what =
        "parameter " + std::to_string(index) + " (" + (c.name ? c.name : "group end") + ")";
    const unsigned char* d = def.data();
    const unsigned char* u = d + layout::param_def::kUnion;
    expectEqual(what + " id", get<std::int32_t>(d, layout::param_def::kId), index);
    expectEqual(what + " type", get<std::int32_t>(d, layout::param_def::kParamType),
                typeOf(c.kind));
    // A row without a name, which is a group end, leaves the name open; whatever the effect puts
    // there is accepted.
    if (c.name != nullptr) {
        expectText(what + " name", reinterpret_cast<const char*>(d + layout::param_def::kName),
                   layout::param_def::kNameSize, c.name);
    }
    expectHex(what + " flags", get<std::uint32_t>(d, layout::param_def::kFlags),
              static_cast<std::uint32_t>(c.flags));
    // Controls are declared without any interface flags. Greying them out is left to the separate
    // command that checkUpdateUi sends.
    expectHex(what + " ui_flags", get<std::uint32_t>(d, layout::param_def::kUiFlags), 0);
    switch (c.kind) {
        case Kind::Popup:
            expectEqual(what + " value", get<std::int32_t>(u, layout::popup::kValue),
                        c.popupDefault);
            expectEqual(what + " num_choices", get<std::int16_t>(u, layout::popup::kNumChoices),
                        static_cast<std::int16_t>(c.choices));
            expectEqual(what + " dephault", get<std::int16_t>(u, layout::popup::kDephault),
                        static_cast<std::int16_t>(c.popupDefault));
            expectPointedText(what + " choices", u, layout::popup::kNames, c.choiceList);
            break;
        case Kind::FloatSlider:
            expectEqual(what + " value", get<double>(u, layout::float_slider::kValue),
                        static_cast<double>(c.sliderDefault));
            expectEqual(what + " dephault", get<float>(u, layout::float_slider::kDephault),
                        c.sliderDefault);
            expectEqual(what + " valid_min", get<float>(u, layout::float_slider::kValidMin), c.min);
            expectEqual(what + " slider_min", get<float>(u, layout::float_slider::kSliderMin),
                        c.min);
            expectEqual(what + " valid_max", get<float>(u, layout::float_slider::kValidMax), c.max);
            expectEqual(what + " slider_max", get<float>(u, layout::float_slider::kSliderMax),
                        c.max);
            expectEqual(what + " precision", get<std::int16_t>(u, layout::float_slider::kPrecision),
                        static_cast<std::int16_t>(c.precision));
            expectEqual(what + " display_flags",
                        get<std::int16_t>(u, layout::float_slider::kDisplayFlags), c.display);
            expectEqual(what + " fs_flags", get<std::int32_t>(u, layout::float_slider::kFsFlags),
                        0);
            expectEqual(what + " curve_tolerance",
                        get<float>(u, layout::float_slider::kCurveTolerance), 0.05f);
            break;
        case Kind::Checkbox:
            // The declared value is expected to be 0 for every checkbox, also for the one whose
            // default is 1. There the difference is the point: old projects take the value, new
            // instances the default.
            expectEqual(what + " value", get<std::int32_t>(u, layout::checkbox::kValue), 0);
            expectEqual(what + " dephault", get<std::uint8_t>(u, layout::checkbox::kDephault),
                        c.checkboxDefault);
            expectPointedText(what + " label", u, layout::checkbox::kLabel, c.label);
            break;
        case Kind::Angle: {
            expectEqual(what + " value", get<std::int32_t>(u, layout::angle::kValue), 0);
            expectEqual(what + " dephault", get<std::int32_t>(u, layout::angle::kDephault), 0);
            // The checkbox before the angle keeps its label pointer where the
            // angle's valid range lies; a range made of an address is wrong.
            if (previous != nullptr) {
                const unsigned char* p = previous->data() + layout::param_def::kUnion;
                const auto label = get<std::uint64_t>(p, layout::checkbox::kLabel);
                // valid_min and valid_max are two 32-bit fields at bytes 8 and 12, the same 8
                // bytes that hold the label pointer in a checkbox. Reading both at once as one
                // 64-bit number allows a direct comparison with that pointer.
                const auto range = get<std::uint64_t>(u, layout::angle::kValidMin);
                if (label != 0 && range == label) {
                    fault(what +
                          " valid_min and valid_max hold the address of the checkbox "
                          "label before it");
                }
            }
            break;
        }
        default:
            break;
    }
}

void checkParamsSetup() {
    Host host;
    g_host = &host;
    buildHost(host);
    fillPattern(host.outData);
    const Block before = host.outData;
    expectEqual("result", call(host, kCmdParamsSetup), 0);
    expectEqual<std::size_t>("add_param calls", host.addedParams.size(), kNumParams - 1);
    // The second condition keeps extra declarations from indexing past the control table. Their
    // number has already been reported by the count above.
    for (std::size_t i = 0; i < host.addedParams.size() && i + 1 < kNumParams; ++i) {
        checkDeclaration(static_cast<int>(i + 1), host.addedParams[i],
                         i > 0 ? &host.addedParams[i - 1] : nullptr);
    }
    expectEqual("num_params", get<std::int32_t>(host.outData.data(), layout::out_data::kNumParams),
                kNumParams);
    expectOnlyChanged("out_data", before, host.outData, {{layout::out_data::kNumParams, 4}});
}

// Each case starts from the default parameters and overwrites only those listed in `values`.
// `disabled` says which of the seven updates must carry the disabled bit, at the same position as
// in kUiOrder.
struct UiCase {
    const char* name;
    std::vector<std::pair<int, std::int32_t>> values;  // parameter index, popup or checkbox value
    std::int32_t uiFlagsBefore;                        // on every control the host delivers
    bool disabled[7];                                  // in the order of kUiOrder
};

// The parameters in the order in which the effect has to update them: the two curvatures, the
// vertical amount, then hue, saturation and lightness, and last the custom aspect ratio.
constexpr std::int32_t kUiOrder[7] = {7, 11, 10, 15, 16, 17, 2};

// The cases show what governs each control: a linear mode disables its curvature, vertical None
// disables amount and curvature, and vertical Same disables only that curvature. The colour
// controls need the colour map on, and the custom ratio needs output format 5. The checkbox value
// 256 has a zero low byte, so an effect that reads only one byte of it would take the colour map
// for off.
const UiCase kUiCases[] = {
    {"defaults", {}, 0, {false, true, false, true, true, true, true}},
    {"linear_none_colormap_custom",
     {{6, 1}, {9, 1}, {14, 1}, {1, 5}},
     kUiDisabled | 0x40,
     {true, true, true, false, false, false, false}},
    {"gamma_vertical_gamma", {{6, 3}, {9, 5}}, 0x1, {false, false, false, true, true, true, true}},
    {"linear_vertical_linear", {{6, 1}, {9, 3}}, 0, {true, true, false, true, true, true, true}},
    {"exponential_vertical_exponential_colormap_256_4_3",
     {{9, 4}, {14, 256}, {1, 1}},
     0,
     {false, false, false, false, false, false, true}},
};

void checkUpdateUi(const UiCase& test) {
    Host host;
    g_host = &host;
    buildHost(host);
    buildParams(host, 600, 400);
    setFrame(host, 600, 400, 1, 1, 1, 1);
    for (const auto& value : test.values)
        put<std::int32_t>(valueOf(host, value.first), 0, value.second);
    // The flags also carry bits besides the disabled one, such as 0x40 or 0x1. The effect has to
    // keep those while it sets or clears its own bit.
    for (int i = 1; i < kNumParams; ++i) {
        put<std::int32_t>(host.params[i].data(), layout::param_def::kUiFlags, test.uiFlagsBefore);
    }
    host.allowedSuites = {"PF Param Utils Suite"};
    fillPattern(host.outData);
    const Block outBefore = host.outData;
    const std::vector<Block> paramsBefore = host.params;
    expectEqual("result", call(host, kCmdUpdateParamsUi), 0);
    expectEqual<std::size_t>("PF_UpdateParamUI calls", host.uiUpdates.size(), 7);
    for (std::size_t i = 0; i < host.uiUpdates.size() && i < 7; ++i) {
        const std::int32_t index = host.uiUpdates[i].first;
        const std::string what = "update " + std::to_string(i + 1);
        expectEqual(what + " index", index, kUiOrder[i]);
        // A wrong index has just been reported. Comparing that copy any further would set it
        // against the flags expected for a different control.
        if (index != kUiOrder[i]) continue;
        const Block& copy = host.uiUpdates[i].second;
        // Example with 0x60 before, the disabled bit 0x20 and 0x40: a control to be enabled must
        // arrive with 0x40, one to be disabled with 0x60.
        const std::int32_t expected =
            (test.uiFlagsBefore & ~kUiDisabled) | (test.disabled[i] ? kUiDisabled : 0);
        expectHex(what + " (parameter " + std::to_string(index) + ") ui_flags",
                  get<std::uint32_t>(copy.data(), layout::param_def::kUiFlags),
                  static_cast<std::uint32_t>(expected));
        // Apart from ui_flags, the definition sent must match the host's own byte for byte. The
        // loop after this one checks that the originals were left alone, so the effect has to
        // change a copy.
        expectOnlyChanged(("copy of parameter " + std::to_string(index)).c_str(),
                          host.params[index], copy, {{layout::param_def::kUiFlags, 4}});
    }
    for (int i = 0; i < kNumParams; ++i) {
        expectOnlyChanged(("parameter " + std::to_string(i)).c_str(), paramsBefore[i],
                          host.params[i], {});
    }
    expectOnlyChanged("out_data", outBefore, host.outData, {});
}

// Worked through for 600 x 400 at 16:9: 400 * 16 / 9 = 711.1 gives 711 columns, and (711 - 600) /
// 2 = 55.5 is cut to 55. For 1921 x 1080 at 4:3 the width is 1440 and -481 / 2 = -240.5 is cut
// towards zero to -240, where rounding down would give -241.
struct FrameCase {
    const char* name;
    std::int32_t application;
    int width, height;  // full resolution
    // Index 0 is the horizontal factor and index 1 the vertical one. At half resolution, 1920 x
    // 1080 becomes 960 x 540; at 64:27 the width is 540 * 64 / 27 = 1280, and the origin is (1280
    // - 960) / 2 = 160.
    std::int32_t downsampleNum[2];
    std::uint32_t downsampleDen[2];
    // The popup's value, counted from 1: 4:3, 16:9, 21:9, Auto, Custom. customAspect is written
    // into its slider in every case, although only Custom is meant to use it.
    std::int32_t format;
    double customAspect;
    int compWidth, compHeight;  // full resolution; After Effects only
    int expectedWidth, expectedHeight;
    // False means more than an origin that is not compared: the field is then missing from the
    // list of permitted writes, so the effect fails the case if it touches the origin.
    bool originWritten;
    int expectedOriginH, expectedOriginV;
    // The layer's pixel shape and the pixel aspect control.
    std::int32_t pixelAspectNum = 1;
    std::uint32_t pixelAspectDen = 1;
    std::int32_t usePixelAspect = 1;
};

// Expected sizes: the height kept, the width round(height * ratio) with the
// ratio's single-precision value; the origin half the width difference,
// truncated; Auto takes the composition frame (the layer's own buffer under
// Premiere Pro, whose origin the effect leaves as the host set it).
const FrameCase kFrameCases[] = {
    {"premiere_600x400_16_9",
     kPremiere,
     600,
     400,
     {1, 1},
     {1, 1},
     2,
     2.0,
     0,
     0,
     711,
     400,
     true,
     55,
     0},
    {"premiere_1920x1080_4_3",
     kPremiere,
     1920,
     1080,
     {1, 1},
     {1, 1},
     1,
     2.0,
     0,
     0,
     1440,
     1080,
     true,
     -240,
     0},
    {"premiere_1000x1000_4_3",
     kPremiere,
     1000,
     1000,
     {1, 1},
     {1, 1},
     1,
     2.0,
     0,
     0,
     1333,
     1000,
     true,
     166,
     0},
    {"premiere_1921x1080_4_3",
     kPremiere,
     1921,
     1080,
     {1, 1},
     {1, 1},
     1,
     2.0,
     0,
     0,
     1440,
     1080,
     true,
     -240,
     0},
    {"premiere_1920x1080_21_9_half",
     kPremiere,
     1920,
     1080,
     {1, 1},
     {2, 2},
     3,
     2.0,
     0,
     0,
     1280,
     540,
     true,
     160,
     0},
    {"premiere_1920x1080_16_9_half_width",
     kPremiere,
     1920,
     1080,
     {1, 1},
     {2, 1},
     2,
     2.0,
     0,
     0,
     960,
     1080,
     true,
     0,
     0},
    {"premiere_1920x1080_custom_2",
     kPremiere,
     1920,
     1080,
     {1, 1},
     {1, 1},
     5,
     2.0,
     0,
     0,
     2160,
     1080,
     true,
     120,
     0},
    {"premiere_1280x720_auto",
     kPremiere,
     1280,
     720,
     {1, 1},
     {1, 1},
     4,
     2.0,
     0,
     0,
     1280,
     720,
     false,
     0,
     0},
    {"aftereffects_600x400_16_9",
     kAfterEffects,
     600,
     400,
     {1, 1},
     {1, 1},
     2,
     2.0,
     1920,
     1080,
     711,
     400,
     true,
     55,
     0},
    {"aftereffects_1280x720_auto_in_1920x1080",
     kAfterEffects,
     1280,
     720,
     {1, 1},
     {1, 1},
     4,
     2.0,
     1920,
     1080,
     1920,
     1080,
     true,
     320,
     180},
    {"aftereffects_1280x720_auto_in_1920x1080_half",
     kAfterEffects,
     1280,
     720,
     {1, 1},
     {2, 2},
     4,
     2.0,
     1920,
     1080,
     960,
     540,
     true,
     160,
     90},
    // HDV: 1440 x 1080 of 4:3 pixels shows 16:9 as it is; counted in pixels
    // (the control off, as in projects saved before it) 16:9 is 1920 wide.
    {"aftereffects_hdv_4_3_pixels_16_9",
     kAfterEffects,
     1440,
     1080,
     {1, 1},
     {1, 1},
     2,
     2.0,
     0,
     0,
     1440,
     1080,
     true,
     0,
     0,
     4,
     3,
     1},
    {"aftereffects_hdv_4_3_pixels_16_9_counted_in_pixels",
     kAfterEffects,
     1440,
     1080,
     {1, 1},
     {1, 1},
     2,
     2.0,
     0,
     0,
     1920,
     1080,
     true,
     240,
     0,
     4,
     3,
     0},
};

// The four suites that lead from the effect to the size of its composition. The effect needs all
// of them for Auto in After Effects, and none of them for a fixed ratio.
const char* const kCompositionSuites[] = {"AEGP PF Interface Suite", "AEGP Layer Suite",
                                          "AEGP Comp Suite", "AEGP Item Suite"};

void checkFrameSetup(const FrameCase& test) {
    Host host;
    g_host = &host;
    buildHost(host);
    // The factor is applied in floating point, because 1 / 2 in integers would be 0. This reduced
    // size goes into the layer parameter, while in_data receives the full size.
    const int layerWidth = static_cast<int>(
        std::lround(test.width * double(test.downsampleNum[0]) / test.downsampleDen[0]));
    const int layerHeight = static_cast<int>(
        std::lround(test.height * double(test.downsampleNum[1]) / test.downsampleDen[1]));
    buildParams(host, layerWidth, layerHeight);
    setFrame(host, test.width, test.height, test.downsampleNum[0], test.downsampleDen[0],
             test.downsampleNum[1], test.downsampleDen[1]);
    put<std::int32_t>(host.inData.data(), layout::in_data::kApplId, test.application);
    put<std::int32_t>(valueOf(host, 1), layout::popup::kValue, test.format);
    put<double>(valueOf(host, 2), layout::float_slider::kValue, test.customAspect);
    put<std::int32_t>(valueOf(host, 19), layout::checkbox::kValue, test.usePixelAspect);
    put<std::int32_t>(host.inData.data(),
                      layout::in_data::kPixelAspectRatio + layout::rational::kNum,
                      test.pixelAspectNum);
    put<std::uint32_t>(host.inData.data(),
                       layout::in_data::kPixelAspectRatio + layout::rational::kDen,
                       test.pixelAspectDen);
    host.compSize[0] = test.compWidth;
    host.compSize[1] = test.compHeight;
    const bool premiere = test.application == kPremiere;
    // Under Premiere Pro the list stays empty, so acquiring any suite at all is reported by
    // acquireSuite.
    if (!premiere)
        host.allowedSuites.insert(std::begin(kCompositionSuites), std::end(kCompositionSuites));
    fillPattern(host.outData);
    const Block before = host.outData;

    expectEqual("result", call(host, kCmdFrameSetup), 0);
    const unsigned char* out = host.outData.data();
    expectEqual("width", get<std::int32_t>(out, layout::out_data::kWidth), test.expectedWidth);
    expectEqual("height", get<std::int32_t>(out, layout::out_data::kHeight), test.expectedHeight);
    // Width and height lie next to each other, so one range of 8 bytes from offset 80 covers both;
    // the origin's two fields follow at 88 in the same way.
    std::vector<std::pair<std::size_t, std::size_t>> written = {{layout::out_data::kWidth, 8}};
    if (test.originWritten) {
        expectEqual("origin.h", get<std::int32_t>(out, layout::out_data::kOriginH),
                    test.expectedOriginH);
        expectEqual("origin.v", get<std::int32_t>(out, layout::out_data::kOriginV),
                    test.expectedOriginV);
        written.push_back({layout::out_data::kOriginH, 8});
    }
    expectOnlyChanged("out_data", before, host.outData, written);
    // Only Auto asks for the composition.
    const bool auto_ = test.format == 4;
    if (!premiere) {
        // For After Effects, allowedSuites permits these suites in every case so that Auto can
        // work. Whether a fixed ratio did without them therefore has to be read from the list of
        // acquisitions.
        for (const char* suite : kCompositionSuites) {
            bool asked = false;
            for (const std::string& name : host.acquired) asked = asked || name == suite;
            if (auto_ && !asked) fault(std::string("never acquired \"") + suite + "\"");
            if (!auto_ && asked) fault(std::string("acquired \"") + suite + "\" for a fixed ratio");
        }
    }
}

struct RenderCase {
    const char* name;
    bool deep;
    // Pairs of a parameter index and a value, applied over the defaults. Index 3 with 100 makes
    // the whole width the protected area.
    std::vector<std::pair<int, double>> sliders;
    bool wholeWidthProtected;
};

// A 24 x 18 layer taken to 16:9 becomes 32 x 18 (18 * 16 / 9). Vertical
// stretch off, so every row samples its own row. With the whole width
// protected nothing stretches and the picture is centred: column c shows
// input column c - 4, (32 - 24) / 2. Otherwise the columns' positions only
// have to run from the first input pixel to the last without stepping back.
const RenderCase kRenderCases[] = {
    {"8bit_whole_width_protected", false, {{3, 100.0}}, true},
    {"16bit_whole_width_protected", true, {{3, 100.0}}, true},
    {"8bit_defaults", false, {}, false},
    {"16bit_defaults", true, {}, false},
};

constexpr int kRenderInputWidth = 24, kRenderInputHeight = 18;
constexpr int kRenderOutputWidth = 32;
// Sampling positions are 16.16 fixed point, so input pixel 1 is at 65536 and half a pixel is
// 32768.
constexpr std::int32_t kFixedOne = 65536;

void expectPositions(const RenderState& render, bool wholeWidthProtected) {
    int shown = 0;
    // The count is kept locally because the render state is only read here. These faults are
    // limited and summed up apart from those found while the frame was being produced.
    const auto positionFault = [&shown](const std::string& message) {
        if (++shown <= kPixelFaultsShown) fault(message);
    };
    for (int y = 0; y < render.height; ++y) {
        for (int x = 0; x < render.width; ++x) {
            const auto& p = render.positions[static_cast<std::size_t>(y * render.width + x)];
            const auto& top = render.positions[static_cast<std::size_t>(x)];
            const std::string where = "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                      ") sampled at (" + show(p.first / double(kFixedOne)) + ", " +
                                      show(p.second / double(kFixedOne)) + ")";
            // The comparison is exact: row 3 has to be sampled at 3 * 65536, without any fraction.
            if (p.second != y * kFixedOne) positionFault(where + ": not its own row");
            // Column 0 must sample x = -4, that is -262144, and column 31 x = 27. The four columns
            // on either side therefore lie outside the 24-pixel input, and the effect must pass
            // those positions on without clamping them.
            if (wholeWidthProtected && p.first != (x - 4) * kFixedOne) {
                positionFault(where + ", expected x " + std::to_string(x - 4));
            }
            if (p.first != top.first) positionFault(where + ": not the x of the top row");
            // Equal neighbours are accepted; only a step back to the left is a fault.
            if (x > 0 &&
                p.first <
                    render.positions[static_cast<std::size_t>(y * render.width + x - 1)].first) {
                positionFault(where + ": left of the column before");
            }
        }
    }
    // The exact curve is not prescribed here. Its ends must come within half a pixel of 0 and 23,
    // which together with the order of the columns shows that the picture runs across the whole
    // width.
    if (!wholeWidthProtected) {
        const double first = render.positions.front().first / double(kFixedOne);
        const double last =
            render.positions[static_cast<std::size_t>(render.width - 1)].first / double(kFixedOne);
        if (std::fabs(first) > 0.5)
            fault("the first column samples x " + show(first) + ", expected 0");
        if (std::fabs(last - (kRenderInputWidth - 1)) > 0.5) {
            fault("the last column samples x " + show(last) + ", expected " +
                  std::to_string(kRenderInputWidth - 1));
        }
    }
    if (shown > kPixelFaultsShown) {
        fault("... and " + std::to_string(shown - kPixelFaultsShown) + " more wrong positions");
    }
}

// One render of a case: its host's records, and what they held before the
// command.
struct RenderRun {
    // The host is a member, and g_host and the world records hold addresses inside it or its
    // buffers, so a run must stay in place once it has been laid out. The result starts at -1, so
    // a command that was never sent cannot pass for a success.
    Host host;
    Block outBefore, worldBefore;
    std::vector<Block> paramsBefore;
    std::int32_t result = -1;
};

void layOutRender(RenderRun& run, const RenderCase& test) {
    Host& host = run.host;
    // Needed even though renderOn sets it again: a crash before the render is described from the
    // host that g_host names.
    g_host = &host;
    buildHost(host);
    RenderState& render = host.render;
    render.deep = test.deep;
    render.width = kRenderOutputWidth;
    render.height = kRenderInputHeight;
    const std::int32_t pixelSize = test.deep ? 8 : 4;
    // Rows padded, so that a row step taken from the width shows.
    render.rowbytes = render.width * pixelSize + 24;
    // The fill value marks what the effect has not written. expectRendered looks for it in the
    // padding behind each row.
    render.outputPixels.assign(static_cast<std::size_t>(render.rowbytes * render.height), 0xEE);
    render.positions.assign(static_cast<std::size_t>(render.width * render.height), {0, 0});
    const std::int32_t worldFlags = test.deep ? layout::layer_def::kWorldFlagDeep : 0;
    unsigned char* out = render.output.data();
    put<std::int32_t>(out, layout::layer_def::kWorldFlags, worldFlags);
    put<void*>(out, layout::layer_def::kData, render.outputPixels.data());
    put<std::int32_t>(out, layout::layer_def::kRowbytes, render.rowbytes);
    put<std::int32_t>(out, layout::layer_def::kWidth, render.width);
    put<std::int32_t>(out, layout::layer_def::kHeight, render.height);
    put<std::int32_t>(out, layout::layer_def::kExtentHint + layout::rect::kRight, render.width);
    put<std::int32_t>(out, layout::layer_def::kExtentHint + layout::rect::kBottom, render.height);
    put<std::int32_t>(out, layout::layer_def::kPixAspectRatio + layout::rational::kNum, 1);
    put<std::uint32_t>(out, layout::layer_def::kPixAspectRatio + layout::rational::kDen, 1);

    buildParams(host, kRenderInputWidth, kRenderInputHeight);
    const std::int32_t inputRowbytes = kRenderInputWidth * pixelSize;
    // The content does not matter for the result, since the probe's sampler derives its colours
    // from the position and never reads these bytes. The buffer gives the input world a valid
    // address.
    render.inputPixels.assign(static_cast<std::size_t>(inputRowbytes * kRenderInputHeight), 0x80);
    unsigned char* layer = valueOf(host, 0);
    // This comes after buildParams, which describes the layer as 8-bit without data; here it gets
    // the depth and the buffer of the case.
    put<std::int32_t>(layer, layout::layer_def::kWorldFlags, worldFlags);
    put<void*>(layer, layout::layer_def::kData, render.inputPixels.data());
    put<std::int32_t>(layer, layout::layer_def::kRowbytes, inputRowbytes);
    setFrame(host, kRenderInputWidth, kRenderInputHeight, 1, 1, 1, 1);
    put<std::int32_t>(valueOf(host, 1), layout::popup::kValue, 2);  // 16:9
    put<std::int32_t>(valueOf(host, 9), layout::popup::kValue, 1);  // vertical: None
    for (const auto& value : test.sliders) {
        put<double>(valueOf(host, value.first), layout::float_slider::kValue, value.second);
    }
    // A fixed ratio renders in a host that offers no composition suites, and
    // without the colour map no colour suite is needed.
    host.allowedSuites.insert(test.deep ? "PF iterate16 Suite" : "PF Iterate8 Suite");

    // The pattern and the copies come last, when the records are final. A field set after this
    // point would be taken for a write by the effect.
    fillPattern(host.outData);
    run.outBefore = host.outData;
    run.worldBefore = render.output;
    run.paramsBefore = host.params;
}

// Sends the render on the calling thread.
void renderOn(RenderRun& run) {
    // g_host is separate for each thread and starts null on a new one. Without this line the
    // callbacks on a rendering thread would have no host to record into.
    g_host = &run.host;
    run.result = call(run.host, kCmdRender, run.host.render.output.data());
}

void expectRendered(const RenderRun& run, const RenderCase& test) {
    // Works only on what the run has recorded, so it can be called later and from another thread
    // than the one that rendered. checkTwoFramesAtOnce relies on that after it has joined its
    // threads.
    const Host& host = run.host;
    const RenderState& render = host.render;
    const std::int32_t pixelSize = test.deep ? 8 : 4;
    expectEqual("result", run.result, 0);
    expectEqual("iterate calls", render.iterateCalls, 1);
    if (render.pixelFaults > kPixelFaultsShown) {
        fault("... and " + std::to_string(render.pixelFaults - kPixelFaultsShown) +
              " more pixel faults");
    }
    // Positions exist only if the iterator ran, and after several runs they would mix the results,
    // so they are judged only after exactly one.
    if (render.iterateCalls == 1) expectPositions(render, test.wholeWidthProtected);
    for (int y = 0; y < render.height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y * render.rowbytes);
        // The walk covers the 24 padding bytes of each row, bytes 128 to 151 in the 8-bit case. An
        // effect that takes the row step from the width leaves marks there.
        for (std::size_t i = static_cast<std::size_t>(render.width * pixelSize);
             i < static_cast<std::size_t>(render.rowbytes); ++i) {
            if (render.outputPixels[row + i] != 0xEE) {
                fault("row " + std::to_string(y) + " was written past its last pixel");
                break;
            }
        }
    }
    for (const std::string& name : host.acquired) {
        if (name != "PF iterate16 Suite" && name != "PF Iterate8 Suite") {
            fault("acquired \"" + name + "\" for a fixed ratio without the colour map");
        }
    }
    // Only the world's record is compared here, not its pixels: the effect may fill the buffer but
    // not change the size, the row step or the pointer.
    expectOnlyChanged("output world", run.worldBefore, render.output, {});
    expectOnlyChanged("out_data", run.outBefore, host.outData, {});
    for (int i = 0; i < kNumParams; ++i) {
        expectOnlyChanged(("parameter " + std::to_string(i)).c_str(),
                          run.paramsBefore[static_cast<std::size_t>(i)],
                          host.params[static_cast<std::size_t>(i)], {});
    }
}

void checkRender(const RenderCase& test) {
    RenderRun run;
    layOutRender(run, test);
    renderOn(run);
    expectRendered(run, test);
}

// Two frames of one instance (its effect reference, no global or sequence
// data) rendered at once on two threads, each with records of its own, an
// 8-bit and a 16-bit one: both inside the effect together, and each the
// same to the byte, and sampled at the same positions, as that frame
// rendered alone.
void checkTwoFramesAtOnce() {
    // The two cases differ in depth and in the protected area. State that the effect shared
    // between frames would show as the wrong iterator, wrong positions or wrong pixels in at least
    // one of them.
    const RenderCase* cases[2] = {&kRenderCases[1], &kRenderCases[2]};
    RenderRun alone[2];
    for (int i = 0; i < 2; ++i) {
        // The references are rendered one after the other while g_framesToMeet is still 0, so
        // neither waits for a partner.
        layOutRender(alone[i], *cases[i]);
        renderOn(alone[i]);
    }
    RenderRun together[2];
    // Both frames are laid out on this thread before either starts, so the threads do nothing but
    // send the command. Each points g_host at its own run in renderOn.
    for (int i = 0; i < 2; ++i) layOutRender(together[i], *cases[i]);
    // Set before the threads exist, so neither can pass the meeting point without waiting. After
    // the join it goes back to 0.
    g_framesToMeet = 2;
    std::thread first([&] { renderOn(together[0]); });
    std::thread second([&] { renderOn(together[1]); });
    first.join();
    second.join();
    g_framesToMeet = 0;
    for (int i = 0; i < 2; ++i) {
        const std::string frame = std::string(cases[i]->name) + " at once: ";
        // The messages of expectRendered do not name the frame. Comparing the number of faults
        // before and after lets a closing line say which frame they belong to.
        const std::size_t faultsBefore = g_faults.size();
        expectRendered(together[i], *cases[i]);
        if (g_faults.size() > faultsBefore) fault(frame + "the faults above");
        const RenderState& got = together[i].host.render;
        const RenderState& expected = alone[i].host.render;
        // The comparison takes in the padding too, which must hold the same fill value in both
        // buffers.
        if (got.outputPixels != expected.outputPixels) {
            fault(frame + "the output differs from the frame rendered alone");
        }
        if (got.positions != expected.positions) {
            fault(frame + "sampled elsewhere than the frame rendered alone");
        }
    }
}

// --- smart pre-render: the parameters by checkout, the input by checkout
// of the layer, with the records laid out from the published offsets.

struct LayerCheckout {
    // One request for the input as the effect made it. checkoutLayerPixels later accepts only the
    // id of the latest entry and hands over only the rectangle recorded with it.
    std::int32_t index;
    std::int32_t id;
    std::int32_t rect[4];
};
std::vector<LayerCheckout> g_layerCheckouts;
std::size_t g_mixedBytes = 0;
// Checkouts minus checkins of parameters. It must be 0 when the command returns, since the effect
// has to give back each parameter it takes.
int g_paramsOut = 0;

std::int32_t checkoutParam(void* effectRef, std::int32_t index, std::int32_t, std::int32_t,
                           std::uint32_t, void* def) {
    if (effectRef != &g_effectRef) reportUnexpected("checkout_param with a foreign reference");
    // Index 0 is refused because the input layer is not to be fetched as a parameter; smart
    // rendering asks for it through checkout_layer.
    if (index < 1 || index >= kNumParams || def == nullptr) {
        fault("checkout_param of parameter " + std::to_string(index));
        return 516;
    }
    // The time arguments are ignored, so a parameter has the same value whenever the effect asks
    // for it. The effect works on its own copy, and the host's definition stays as it is.
    std::memcpy(def, g_host->params[static_cast<std::size_t>(index)].data(),
                layout::param_def::kSize);
    ++g_paramsOut;
    return 0;
}

std::int32_t checkinParam(void* effectRef, void* def) {
    if (effectRef != &g_effectRef || def == nullptr) reportUnexpected("checkin_param");
    --g_paramsOut;
    return 0;
}

std::int32_t checkoutLayer(void* effectRef, std::int32_t index, std::int32_t id,
                           const void* request, std::int32_t, std::int32_t, std::uint32_t,
                           void* result) {
    if (effectRef != &g_effectRef || request == nullptr || result == nullptr) {
        reportUnexpected("checkout_layer with a foreign reference or no records");
        return 516;
    }
    const auto* r = static_cast<const unsigned char*>(request);
    LayerCheckout c{index, id, {}};
    for (int k = 0; k < 4; ++k) {
        c.rect[k] = get<std::int32_t>(r, layout::render_request::kRect + 4 * std::size_t(k));
    }
    g_layerCheckouts.push_back(c);
    auto* out = static_cast<unsigned char*>(result);
    // Clearing the whole record gives the left and top of the maximum rectangle their value of 0;
    // they are not written below.
    std::memset(out, 0, layout::checkout_result::kSize);
    // The layer's size comes from in_data. A request for x -100 to 50 on a 600-pixel layer is
    // answered with 0 to 50, while the maximum rectangle is the whole layer whatever was
    // requested.
    const std::int32_t w = get<std::int32_t>(g_host->inData.data(), layout::in_data::kWidth);
    const std::int32_t h = get<std::int32_t>(g_host->inData.data(), layout::in_data::kHeight);
    // The part of the request that the layer holds.
    put<std::int32_t>(out, layout::checkout_result::kResultRect + layout::rect::kLeft,
                      std::max(c.rect[0], 0));
    put<std::int32_t>(out, layout::checkout_result::kResultRect + layout::rect::kTop,
                      std::max(c.rect[1], 0));
    put<std::int32_t>(out, layout::checkout_result::kResultRect + layout::rect::kRight,
                      std::min(c.rect[2], w));
    put<std::int32_t>(out, layout::checkout_result::kResultRect + layout::rect::kBottom,
                      std::min(c.rect[3], h));
    put<std::int32_t>(out, layout::checkout_result::kMaxResultRect + layout::rect::kRight, w);
    put<std::int32_t>(out, layout::checkout_result::kMaxResultRect + layout::rect::kBottom, h);
    put<std::int32_t>(out, layout::checkout_result::kRefWidth, w);
    put<std::int32_t>(out, layout::checkout_result::kRefHeight, h);
    return 0;
}

std::int32_t guidMixIn(void* effectRef, std::uint32_t size, const void* bytes) {
    // A size of 0 is accepted with any pointer. Otherwise the address must lie in readable memory,
    // because a host would read the bytes for its key.
    if (effectRef != &g_effectRef || (size > 0 && !readable(bytes))) {
        reportUnexpected("GuidMixInPtr with a foreign reference or unreadable bytes");
    }
    g_mixedBytes += size;
    return 0;
}

struct SmartCase {
    // Rectangles are left, top, right, bottom, with the right and bottom edge outside. In
    // "one_pixel", column 100 samples x = 99.5 and so needs input columns 99 and 100, written as
    // 99 to 101. "only_the_most" asks for nothing and must still be told the full frame as the
    // maximum.
    const char* name;
    std::int32_t request[4];
    std::int32_t result[4];
    std::int32_t input[4];  // the input rectangle asked for
};

// A 600 x 400 layer at 16:9: 400 x 16 / 9 = 711.1 gives 711 columns with the
// layer trunc((711 - 600) / 2) = 55 columns in: the frame is x -55 .. 656.
// With the whole width protected and no vertical stretch the 111 new columns
// are shared evenly: layer x samples input x - 0.5, on its own row, which
// reads input pixels x - 1 and x. The input asked for is that span, clipped
// to the layer.
const SmartCase kSmartCases[] = {
    {"everything", {-30000, -30000, 30000, 30000}, {-55, 0, 656, 400}, {0, 0, 600, 400}},
    {"a_part", {0, 100, 300, 200}, {0, 100, 300, 200}, {0, 100, 300, 200}},
    {"over_the_left_edge", {-100, -50, 50, 450}, {-55, 0, 50, 400}, {0, 0, 50, 400}},
    {"one_pixel", {100, 10, 101, 11}, {100, 10, 101, 11}, {99, 10, 101, 11}},
    {"only_the_most", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

void checkSmartPreRender(const SmartCase& test) {
    Host host;
    g_host = &host;
    buildHost(host);
    unsigned char* in = host.inData.data();
    // buildHost left traps in these two slots, so they have to be replaced after it. The checks of
    // the older commands keep the traps, which proves that those commands read the parameter list
    // they are given.
    putFunction(in, layout::in_data::kInter + layout::interact::kCheckoutParam, &checkoutParam);
    putFunction(in, layout::in_data::kInter + layout::interact::kCheckinParam, &checkinParam);
    buildParams(host, 600, 400);
    setFrame(host, 600, 400, 1, 1, 1, 1);
    put<std::int32_t>(valueOf(host, 1), layout::popup::kValue, 2);       // 16:9
    put<double>(valueOf(host, 3), layout::float_slider::kValue, 100.0);  // the whole width
    put<std::int32_t>(valueOf(host, 9), layout::popup::kValue, 1);       // vertical: None
    // The callbacks record into globals and not into the host, so the records are cleared before
    // the command.
    g_layerCheckouts.clear();
    g_mixedBytes = 0;
    g_paramsOut = 0;

    Block input(layout::pre_render_input::kSize);
    Block output(layout::pre_render_output::kSize);
    Block callbacks(layout::pre_render_callbacks::kSize);
    Block extra(layout::pre_render_extra::kSize);
    // With the pattern in place, the effect has to write the results itself: flags and
    // pre_render_data are expected to be zero and null, and neither is so beforehand.
    fillPattern(output);
    for (int k = 0; k < 4; ++k) {
        put<std::int32_t>(input.data(), layout::render_request::kRect + 4 * std::size_t(k),
                          test.request[k]);
    }
    put<std::int32_t>(input.data(), layout::render_request::kChannelMask, 15);
    put<std::int16_t>(input.data(), layout::pre_render_input::kBitdepth, 32);
    putFunction(callbacks.data(), layout::pre_render_callbacks::kCheckoutLayer, &checkoutLayer);
    putFunction(callbacks.data(), layout::pre_render_callbacks::kGuidMixIn, &guidMixIn);
    put<void*>(extra.data(), layout::pre_render_extra::kInput, input.data());
    put<void*>(extra.data(), layout::pre_render_extra::kOutput, output.data());
    put<void*>(extra.data(), layout::pre_render_extra::kCb, callbacks.data());
    const Block inputBefore = input;

    // Passing `extra` makes call() leave out the parameter list, so the values set above reach the
    // effect only through checkoutParam.
    expectEqual("result", call(host, kCmdSmartPreRender, nullptr, extra.data()), 0);
    const unsigned char* o = output.data();
    const char* const sides[4] = {"left", "top", "right", "bottom"};
    // The same for all the cases, because the maximum rectangle describes the whole stretched
    // frame: 711 columns starting 55 to the left of the layer.
    const std::int32_t frame[4] = {-55, 0, 656, 400};
    for (int k = 0; k < 4; ++k) {
        expectEqual(
            std::string("result_rect.") + sides[k],
            get<std::int32_t>(o, layout::pre_render_output::kResultRect + 4 * std::size_t(k)),
            test.result[k]);
        expectEqual(
            std::string("max_result_rect.") + sides[k],
            get<std::int32_t>(o, layout::pre_render_output::kMaxResultRect + 4 * std::size_t(k)),
            frame[k]);
    }
    expectEqual("flags", get<std::int16_t>(o, layout::pre_render_output::kFlags), std::int16_t{0});
    expectEqual("pre_render_data is null",
                get<void*>(o, layout::pre_render_output::kPreRenderData) == nullptr, true);
    expectOnlyChanged("pre-render input", inputBefore, input, {});
    expectEqual("parameters left checked out", g_paramsOut, 0);
    expectEqual("layer checkouts", g_layerCheckouts.size(), std::size_t{1});
    // The details are compared only for exactly one checkout, so that a missing one, already
    // reported, is not read.
    if (g_layerCheckouts.size() == 1) {
        const LayerCheckout& c = g_layerCheckouts.front();
        expectEqual("checked-out parameter", c.index, 0);
        if (c.id <= 0) fault("checkout id " + std::to_string(c.id) + " is not positive");
        for (int k = 0; k < 4; ++k) {
            expectEqual(std::string("input request.") + sides[k], c.rect[k], test.input[k]);
        }
    }
}

// --- smart render: the input handed as the part that pre-render asked for,
// sampled by our host's rule, and the frame compared with our host's.

// The input and output worlds of one smart render, and what the effect did
// with them.
struct SmartRender {
    // Bytes per pixel, 4 for 8-bit channels or 16 for floats. The iterator, the neighbour lookup
    // and readOurFrame all depend on it, so it has to be set before any of them is used.
    int pixelSize = 4;
    std::int32_t checkoutId = 0;
    std::int32_t part[4] = {0, 0, 0, 0};  // the input handed over, in the layer
    std::vector<unsigned char> inputPixels, outputPixels;
    std::size_t inputRowbytes = 0, outputRowbytes = 0;
    int outputWidth = 0, outputHeight = 0;
    Block inputWorld{layout::layer_def::kSize};
    Block outputWorld{layout::layer_def::kSize};
    int pixelCheckouts = 0, outputCheckouts = 0, checkins = 0;
    // Samples that fell on layer pixels which the effect had not asked for in pre-render. All of
    // them are counted, and only the first few are printed.
    int unheldReads = 0;
};
SmartRender g_smart;

// A world record over `pixels`: a part of a layer starts at `origin` of it.
void layOutWorld(Block& world, unsigned char* pixels, std::size_t rowbytes, int width, int height,
                 std::int32_t originX, std::int32_t originY) {
    unsigned char* w = world.data();
    // The record is cleared first, so what is not set below, such as the world flags and the
    // hint's left and top, is 0. The hint counts from the world's own corner, while the origin
    // says where that corner lies in the layer.
    std::memset(w, 0, world.size());
    put<void*>(w, layout::layer_def::kData, pixels);
    put<std::int32_t>(w, layout::layer_def::kRowbytes, static_cast<std::int32_t>(rowbytes));
    put<std::int32_t>(w, layout::layer_def::kWidth, width);
    put<std::int32_t>(w, layout::layer_def::kHeight, height);
    put<std::int32_t>(w, layout::layer_def::kExtentHint + layout::rect::kRight, width);
    put<std::int32_t>(w, layout::layer_def::kExtentHint + layout::rect::kBottom, height);
    put<std::int32_t>(w, layout::layer_def::kPixAspectRatio + layout::rational::kNum, 1);
    put<std::uint32_t>(w, layout::layer_def::kPixAspectRatio + layout::rational::kDen, 1);
    put<std::int32_t>(w, layout::layer_def::kOriginX, originX);
    put<std::int32_t>(w, layout::layer_def::kOriginY, originY);
}

std::int32_t checkoutLayerPixels(void* effectRef, std::int32_t id, void** pixels) {
    if (effectRef != &g_effectRef || pixels == nullptr) {
        reportUnexpected("checkout_layer_pixels with a foreign reference or no world pointer");
        return 516;
    }
    // The id ties the two phases together: pixels are handed out only for the input that the
    // effect checked out last in pre-render.
    if (g_layerCheckouts.empty() || id != g_layerCheckouts.back().id) {
        fault("checkout_layer_pixels of id " + std::to_string(id) +
              ", which pre-render did not check out");
        return 516;
    }
    if (++g_smart.pixelCheckouts > 1) fault("checkout_layer_pixels of one id more than once");
    // The part of the request that the layer holds, as a world of its own.
    const std::int32_t* asked = g_layerCheckouts.back().rect;
    std::int32_t* part = g_smart.part;
    part[0] = std::max(asked[0], 0);
    part[1] = std::max(asked[1], 0);
    part[2] = std::min(asked[2], smart_frames::kWidth);
    part[3] = std::min(asked[3], smart_frames::kHeight);
    // A request that misses the layer is not an error. The effect then gets a world of size 0 with
    // a null data pointer, which it has to cope with.
    const bool empty = part[0] >= part[2] || part[1] >= part[3];
    // The part is a window into the full input, not a copy, and keeps the full input's row step.
    // For a part that starts at (100, 10) with 4-byte pixels, the pointer is 10 rows and 400 bytes
    // in.
    unsigned char* first = empty ? nullptr
                                 : g_smart.inputPixels.data() +
                                       static_cast<std::size_t>(part[1]) * g_smart.inputRowbytes +
                                       static_cast<std::size_t>(part[0] * g_smart.pixelSize);
    layOutWorld(g_smart.inputWorld, first, g_smart.inputRowbytes, empty ? 0 : part[2] - part[0],
                empty ? 0 : part[3] - part[1], part[0], part[1]);
    *pixels = g_smart.inputWorld.data();
    return 0;
}

std::int32_t checkinLayerPixels(void* effectRef, std::int32_t id) {
    // The order of the tests matters: back() is reached only when pixels were checked out, and
    // that requires an entry in the list.
    if (effectRef != &g_effectRef || g_smart.pixelCheckouts == 0 ||
        id != g_layerCheckouts.back().id) {
        fault("checkin_layer_pixels of id " + std::to_string(id) + ", which is not checked out");
    }
    ++g_smart.checkins;
    return 0;
}

std::int32_t checkoutOutput(void* effectRef, void** output) {
    if (effectRef != &g_effectRef || output == nullptr) {
        reportUnexpected("checkout_output with a foreign reference or no world pointer");
        return 516;
    }
    // The probe demands an order here: the input's pixels must be checked out before the output
    // world.
    if (g_smart.pixelCheckouts == 0) fault("checkout_output before the input was checked out");
    ++g_smart.outputCheckouts;
    *output = g_smart.outputWorld.data();
    return 0;
}

// A neighbour the sampler weighs: its pixel in the source world, or null
// outside it. A pixel of the layer outside the handed part is one the effect
// reads without having asked for it.
const unsigned char* neighbour(const void* src, std::int64_t column, std::int64_t row) {
    // Column and row count from the world's corner and may lie outside it, since the sampler also
    // asks for the neighbours beyond an edge.
    const auto width = get<std::int32_t>(src, layout::layer_def::kWidth);
    const auto height = get<std::int32_t>(src, layout::layer_def::kHeight);
    if (column >= 0 && row >= 0 && column < width && row < height) {
        return get<const unsigned char*>(src, layout::layer_def::kData) +
               row * get<std::int32_t>(src, layout::layer_def::kRowbytes) +
               column * g_smart.pixelSize;
    }
    // The origin turns the world's coordinates into the layer's. With a part that starts at column
    // 99, column -1 is layer pixel 98, which exists and should have been asked for. With a part
    // that starts at 0 it is -1, outside the layer, and counts as empty without a fault.
    const std::int64_t layerX = column + get<std::int32_t>(src, layout::layer_def::kOriginX);
    const std::int64_t layerY = row + get<std::int32_t>(src, layout::layer_def::kOriginY);
    if (layerX >= 0 && layerY >= 0 && layerX < smart_frames::kWidth &&
        layerY < smart_frames::kHeight && ++g_smart.unheldReads <= kPixelFaultsShown) {
        fault("sampled layer pixel (" + std::to_string(layerX) + ", " + std::to_string(layerY) +
              "), outside the input that pre-render asked for");
    }
    return nullptr;
}

const void* sampledWorld(void* effectRef, const void* block) {
    if (effectRef != &g_effectRef || block == nullptr) {
        pixelFault("sampling with a foreign reference or without a sampling block");
        return nullptr;
    }
    // The effect may sample a copy of the record it was handed.
    const void* src = get<const void*>(block, layout::samp_pb::kSrc);
    const unsigned char* handed = g_smart.inputWorld.data();
    // The record is recognised by its contents, not by its address: the data pointer is compared
    // over 8 bytes, the other three fields over 4 each.
    for (std::size_t field : {layout::layer_def::kData, layout::layer_def::kRowbytes,
                              layout::layer_def::kWidth, layout::layer_def::kOriginX}) {
        if (src == nullptr ||
            std::memcmp(static_cast<const unsigned char*>(src) + field, handed + field,
                        field == layout::layer_def::kData ? 8 : 4) != 0) {
            pixelFault("the sampling block's src is not the checked-out input");
            return nullptr;
        }
    }
    return src;
}

// subpixel_sample by our host's rule, in exact integers: the four
// neighbours' weights are products of the 16-bit fractions and add up to
// 2^32; with A the sum of weight * alpha over the neighbours inside the
// world, the alpha is (A + 2^31) >> 32 and each colour is
// (sum of weight * alpha * colour + floor(A / 2)) / A; zero alpha is all zero.
std::int32_t ruleSample8(void* effectRef, std::int32_t x, std::int32_t y, const void* block,
                         void* pixel) {
    unsigned char* out = static_cast<unsigned char*>(pixel);
    // Clearing the pixel first makes every early return below a fully transparent result.
    std::memset(out, 0, 4);
    const void* src = sampledWorld(effectRef, block);
    if (src == nullptr) return 0;
    const std::uint64_t fx = static_cast<std::uint32_t>(x) & 0xFFFFu;
    const std::uint64_t fy = static_cast<std::uint32_t>(y) & 0xFFFFu;
    // Removing the fraction first makes the division exact, so the result rounds down for negative
    // positions too: x = -32768, half a pixel left of 0, has the fraction 32768 and gives (-32768
    // - 32768) / 65536 = -1. A plain -32768 / 65536 would give 0.
    const std::int64_t left = (std::int64_t{x} - static_cast<std::int64_t>(fx)) / 65536;
    const std::int64_t top = (std::int64_t{y} - static_cast<std::int64_t>(fy)) / 65536;
    const std::uint64_t wx[2] = {65536 - fx, fx}, wy[2] = {65536 - fy, fy};
    std::uint64_t sums[4] = {0, 0, 0, 0};  // alpha, then alpha-weighted colours
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            // A position exactly on a pixel gives its right or lower neighbour no weight. Skipping
            // it here keeps that neighbour from being reported as read although the effect did not
            // need it.
            if (wx[i] * wy[j] == 0) continue;
            const unsigned char* p = neighbour(src, left + i, top + j);
            if (p == nullptr) continue;
            // The sums cannot overflow: the weights add up to 2^32 and alpha and colour are at
            // most 255, which stays below 2^48.
            const std::uint64_t weightedAlpha = wx[i] * wy[j] * p[0];
            sums[0] += weightedAlpha;
            for (int c = 1; c < 4; ++c) sums[c] += weightedAlpha * p[c];
        }
    }
    // Example: two neighbours of weight 2^31, one opaque and one outside the world. A is 2^31 *
    // 255, and (A + 2^31) >> 32 is 128, half of 255 rounded up.
    const std::uint64_t alpha = (sums[0] + (std::uint64_t{1} << 31)) >> 32;
    // This also guards the division below: if A is 0, alpha is 0.
    if (alpha == 0) return 0;
    out[0] = static_cast<unsigned char>(alpha);
    for (int c = 1; c < 4; ++c) {
        // Dividing by A and not by 2^32 gives the colour of the pixels that are there. In the
        // example above, the opaque neighbour's colour comes out unchanged, although half the
        // weight fell outside.
        out[c] = static_cast<unsigned char>((sums[c] + sums[0] / 2) / sums[0]);
    }
    return 0;
}

// subpixel_sample_float by our host's float rule: weights wx * wy / 2^32 in
// doubles, summed upper left, upper right, lower left, lower right. Where
// all four weighted neighbours lie inside and share one alpha, that alpha
// with the colours sum of weight * colour; otherwise the alpha A = sum of
// weight * alpha and the colours (sum of weight * alpha * colour) / A. Each
// channel rounded to float once; zero alpha is all zero.
std::int32_t ruleSampleFloat(void* effectRef, std::int32_t x, std::int32_t y, const void* block,
                             void* pixel) {
    float result[4] = {0, 0, 0, 0};
    const void* src = sampledWorld(effectRef, block);
    if (src != nullptr) {
        const std::uint32_t fx = static_cast<std::uint32_t>(x) & 0xFFFFu;
        const std::uint32_t fy = static_cast<std::uint32_t>(y) & 0xFFFFu;
        const std::int64_t left = (std::int64_t{x} - fx) / 65536;
        const std::int64_t top = (std::int64_t{y} - fy) / 65536;
        // A fraction of 16 bits divided by 65536 is exact in a double, and so is the product of
        // two of them, so no rounding happens before the pixel values come in.
        const double wx[2] = {(65536 - fx) / 65536.0, fx / 65536.0};
        const double wy[2] = {(65536 - fy) / 65536.0, fy / 65536.0};
        // The neighbours are kept in the order in which they are visited. Floating-point sums
        // depend on that order, and the frame has to match our host's to the last bit.
        std::vector<std::pair<const float*, double>> taken;
        bool allInside = true;
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                const double weight = wx[i] * wy[j];
                if (weight == 0.0) continue;
                const unsigned char* p = neighbour(src, left + i, top + j);
                if (p == nullptr) {
                    allInside = false;
                    continue;
                }
                taken.emplace_back(reinterpret_cast<const float*>(p), weight);
            }
        }
        // One alpha for all lets the colours be averaged directly, since the weights add up to 1.
        // Multiplying by alpha and dividing again could round differently. A neighbour outside the
        // world rules this path out.
        bool shared = allInside && !taken.empty();
        for (const auto& t : taken) shared = shared && t.first[0] == taken.front().first[0];
        double sums[4] = {0, 0, 0, 0};
        if (shared && taken.front().first[0] != 0.0f) {
            for (const auto& t : taken) {
                for (int c = 1; c < 4; ++c) sums[c] += t.second * t.first[c];
            }
            result[0] = taken.front().first[0];
            for (int c = 1; c < 4; ++c) result[c] = static_cast<float>(sums[c]);
        } else if (!shared) {
            // Reached only when the alphas differ or a neighbour is missing. With one of two
            // equally weighted neighbours missing, and the other of alpha 1 and colour c, A is 0.5
            // and the colour 0.5 * c / 0.5 is c again.
            for (const auto& t : taken) {
                const double weightedAlpha = t.second * t.first[0];
                sums[0] += weightedAlpha;
                for (int c = 1; c < 4; ++c) sums[c] += weightedAlpha * t.first[c];
            }
            if (sums[0] != 0.0) {
                result[0] = static_cast<float>(sums[0]);
                for (int c = 1; c < 4; ++c) result[c] = static_cast<float>(sums[c] / sums[0]);
            }
        }
    }
    // Written in every case, so a sampling block that was refused leaves a zero pixel and no stale
    // one.
    std::memcpy(pixel, result, sizeof result);
    return 0;
}

// iterate of "PF Iterate8 Suite" and "PF iterateFloat Suite" for smart
// render: every pixel of the area of the output world, row by row.
template <int PixelSize>
std::int32_t smartIterate(void* inData, std::int32_t, std::int32_t, void* source, const void* area,
                          void* refcon, PixelFunction function, void* destination) {
    // The pixel size is a template argument, because the host's table offers one iterator per
    // depth and the function in the slot has to know which one it stands for.
    if (PixelSize != g_smart.pixelSize) {
        fault(std::string("the ") + (PixelSize == 16 ? "float" : "8-bit") +
              " iterator was used for a " + (g_smart.pixelSize == 16 ? "float" : "8-bit") +
              " render");
    }
    if (inData != g_host->inData.data()) fault("iterate: in_data is not the host's record");
    if (source != nullptr) fault("iterate: a source world was given");
    if (destination != g_smart.outputWorld.data() || area == nullptr) {
        fault("iterate: not the checked-out output, or no area");
        return 516;
    }
    const auto left = get<std::int32_t>(area, layout::rect::kLeft);
    const auto top = get<std::int32_t>(area, layout::rect::kTop);
    const auto right = get<std::int32_t>(area, layout::rect::kRight);
    const auto bottom = get<std::int32_t>(area, layout::rect::kBottom);
    // Unlike the iterator of the plain render, this one accepts any area inside the output world.
    // The test keeps the pixel addresses below within outputPixels.
    if (left < 0 || top < 0 || right > g_smart.outputWidth || bottom > g_smart.outputHeight) {
        fault("iterate: the area runs past the output world");
        return 516;
    }
    for (std::int32_t y = top; y < bottom; ++y) {
        for (std::int32_t x = left; x < right; ++x) {
            unsigned char* pixel = g_smart.outputPixels.data() +
                                   static_cast<std::size_t>(y) * g_smart.outputRowbytes +
                                   static_cast<std::size_t>(x * PixelSize);
            if (const std::int32_t err = function(refcon, x, y, nullptr, pixel)) return err;
        }
    }
    return 0;
}

// Our host's frame of a case, as realhost_our_frames wrote it.
bool readOurFrame(const smart_frames::Case& test, int& width, int& height,
                  std::vector<unsigned char>& pixels) {
    // The folder is fixed at build time, and the name comes from the same function that the writer
    // uses, so both programs agree on it.
    const std::string path = smart_frames::framePath(PELLUX_OUR_FRAMES, test);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        fault("cannot read our host's frame " + path + " (the test realhost_our_frames writes it)");
        return false;
    }
    std::int32_t size[2] = {0, 0};
    // Sizes that are not positive are refused before they are used to size the buffer.
    bool ok = std::fread(size, sizeof size, 1, file) == 1 && size[0] > 0 && size[1] > 0;
    if (ok) {
        width = size[0];
        height = size[1];
        // The file holds no pixel size. It is taken from the render in progress, so g_smart must
        // be set up before this is called.
        pixels.resize(static_cast<std::size_t>(width * height * g_smart.pixelSize));
        ok = std::fread(pixels.data(), 1, pixels.size(), file) == pixels.size();
    }
    std::fclose(file);
    if (!ok) fault("our host's frame " + path + " is cut short");
    return ok;
}

// One frame by smart rendering: pre-render for the case's request, then
// smart render into a world of the answered rectangle; the frame must be
// our host's, byte for byte.
void checkSmartRender(const smart_frames::Case& test) {
    Host host;
    g_host = &host;
    buildHost(host);
    unsigned char* in = host.inData.data();
    // As in pre-render, the two parameter callbacks replace traps and must be set after buildHost.
    putFunction(in, layout::in_data::kInter + layout::interact::kCheckoutParam, &checkoutParam);
    putFunction(in, layout::in_data::kInter + layout::interact::kCheckinParam, &checkinParam);
    buildParams(host, smart_frames::kWidth, smart_frames::kHeight);
    setFrame(host, smart_frames::kWidth, smart_frames::kHeight, 1, 1, 1, 1);
    put<std::int32_t>(valueOf(host, 1), layout::popup::kValue, 2);  // 16:9
    const bool isFloat = test.bits == 32;
    if (isFloat) {
        // The float functions come from two suites, with the sampler in slot 1 at byte 8. In the
        // 8-bit case only the iterator is in a suite, and the sampler is a slot of the utility
        // table. That is also why the lists of allowed suites differ in length.
        putFunction(host.suites[kIterateFloatSuite].data(), layout::slot(0), &smartIterate<16>);
        putFunction(host.suites[kSamplingFloatSuite].data(), layout::slot(1), &ruleSampleFloat);
        host.allowedSuites = {"PF iterateFloat Suite", "PF SamplingFloat Suite"};
    } else {
        putFunction(host.suites[kIterate8Suite].data(), layout::slot(0), &smartIterate<4>);
        putFunction(host.utils.data(), layout::utils::kSubpixelSample, &ruleSample8);
        host.allowedSuites = {"PF Iterate8 Suite"};
    }
    g_layerCheckouts.clear();
    g_paramsOut = 0;
    // Starts from a fresh record, so counts and buffers of an earlier frame cannot leak in. The
    // pixel size follows at once, because the row steps are worked out from it.
    g_smart = SmartRender{};
    g_smart.pixelSize = isFloat ? 16 : 4;
    // Rows padded, so that a row step taken from the width shows.
    g_smart.inputRowbytes = static_cast<std::size_t>(smart_frames::kWidth * g_smart.pixelSize + 48);
    g_smart.inputPixels.assign(g_smart.inputRowbytes * smart_frames::kHeight, 0);
    // The same function fills the input of realhost_our_frames, so both frames start from the same
    // picture whatever the row steps are.
    smart_frames::fillInput(test.bits, g_smart.inputPixels.data(), g_smart.inputRowbytes);

    Block preInput(layout::pre_render_input::kSize);
    // This record stays zeroed instead of patterned: if pre-render does not answer, the rectangle
    // is empty and the test for an empty output below reports it.
    Block preOutput(layout::pre_render_output::kSize);
    Block preCallbacks(layout::pre_render_callbacks::kSize);
    Block preExtra(layout::pre_render_extra::kSize);
    for (int k = 0; k < 4; ++k) {
        put<std::int32_t>(preInput.data(), layout::render_request::kRect + 4 * std::size_t(k),
                          test.rect[k]);
    }
    put<std::int32_t>(preInput.data(), layout::render_request::kChannelMask, 15);
    put<std::int16_t>(preInput.data(), layout::pre_render_input::kBitdepth,
                      static_cast<std::int16_t>(test.bits));
    putFunction(preCallbacks.data(), layout::pre_render_callbacks::kCheckoutLayer, &checkoutLayer);
    putFunction(preCallbacks.data(), layout::pre_render_callbacks::kGuidMixIn, &guidMixIn);
    put<void*>(preExtra.data(), layout::pre_render_extra::kInput, preInput.data());
    put<void*>(preExtra.data(), layout::pre_render_extra::kOutput, preOutput.data());
    put<void*>(preExtra.data(), layout::pre_render_extra::kCb, preCallbacks.data());
    expectEqual("pre-render result", call(host, kCmdSmartPreRender, nullptr, preExtra.data()), 0);
    expectEqual("layer checkouts", g_layerCheckouts.size(), std::size_t{1});
    std::int32_t result[4];
    for (int k = 0; k < 4; ++k) {
        result[k] = get<std::int32_t>(preOutput.data(),
                                      layout::pre_render_output::kResultRect + 4 * std::size_t(k));
    }
    // The output is as large as the rectangle that the effect answered, not the one requested. Its
    // size is compared with our host's frame further down.
    g_smart.outputWidth = result[2] - result[0];
    g_smart.outputHeight = result[3] - result[1];
    // An empty rectangle leaves nothing to allocate or compare, and without exactly one checkout
    // the pixel callbacks would not know which input to hand over.
    if (g_layerCheckouts.size() != 1 || g_smart.outputWidth <= 0 || g_smart.outputHeight <= 0) {
        fault("pre-render answered nothing to render");
        return;
    }
    g_smart.outputRowbytes = static_cast<std::size_t>(g_smart.outputWidth * g_smart.pixelSize + 32);
    g_smart.outputPixels.assign(g_smart.outputRowbytes * std::size_t(g_smart.outputHeight), 0);
    layOutWorld(g_smart.outputWorld, g_smart.outputPixels.data(), g_smart.outputRowbytes,
                g_smart.outputWidth, g_smart.outputHeight, 0, 0);

    Block renderInput(layout::smart_render_input::kSize);
    Block renderCallbacks(layout::smart_render_callbacks::kSize);
    Block renderExtra(layout::smart_render_extra::kSize);
    // The two input records begin alike: 44 bytes of request and the bit depth at 44. Copying up
    // to offset 48 repeats the pre-render request unchanged.
    std::memcpy(renderInput.data(), preInput.data(), layout::smart_render_input::kPreRenderData);
    // Whatever the effect left for itself in pre-render goes back to it unread, as the link
    // between the two commands.
    put<void*>(renderInput.data(), layout::smart_render_input::kPreRenderData,
               get<void*>(preOutput.data(), layout::pre_render_output::kPreRenderData));
    unsigned char* cb = renderCallbacks.data();
    putFunction(cb, layout::smart_render_callbacks::kCheckoutLayerPixels, &checkoutLayerPixels);
    putFunction(cb, layout::smart_render_callbacks::kCheckinLayerPixels, &checkinLayerPixels);
    putFunction(cb, layout::smart_render_callbacks::kCheckoutOutput, &checkoutOutput);
    put<void*>(renderExtra.data(), layout::smart_render_extra::kInput, renderInput.data());
    put<void*>(renderExtra.data(), layout::smart_render_extra::kCb, renderCallbacks.data());
    expectEqual("smart render result", call(host, kCmdSmartRender, nullptr, renderExtra.data()), 0);
    expectEqual("input checkouts", g_smart.pixelCheckouts, 1);
    expectEqual("output checkouts", g_smart.outputCheckouts, 1);
    expectEqual("parameters left checked out", g_paramsOut, 0);
    if (g_smart.unheldReads > kPixelFaultsShown) {
        fault("... and " + std::to_string(g_smart.unheldReads - kPixelFaultsShown) +
              " more reads outside the input asked for");
    }
    if (host.render.pixelFaults > kPixelFaultsShown) {
        fault("... and " + std::to_string(host.render.pixelFaults - kPixelFaultsShown) +
              " more sampling faults");
    }

    int width = 0, height = 0;
    std::vector<unsigned char> ours;
    // A missing or short file has already been reported, and without it there is nothing to
    // compare.
    if (!readOurFrame(test, width, height, ours)) return;
    expectEqual("frame width (ours " + std::to_string(width) + ")", g_smart.outputWidth, width);
    expectEqual("frame height (ours " + std::to_string(height) + ")", g_smart.outputHeight, height);
    // Rows of different lengths would not line up, so a wrong size is reported once instead of
    // pixel by pixel.
    if (width != g_smart.outputWidth || height != g_smart.outputHeight) return;
    const std::size_t rowBytes = static_cast<std::size_t>(width * g_smart.pixelSize);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(x * g_smart.pixelSize);
            // The two buffers have different row steps: the probe's rows are padded by 32 bytes,
            // the rows from the file are not.
            const unsigned char* mine =
                g_smart.outputPixels.data() + std::size_t(y) * g_smart.outputRowbytes + at;
            const unsigned char* theirs = ours.data() + std::size_t(y) * rowBytes + at;
            // The count goes up only for a pixel that differs, and continues after the limit, so
            // the total below is complete. Float pixels are compared as bytes as well, so even 0
            // and -0 count as different.
            if (std::memcmp(mine, theirs, std::size_t(g_smart.pixelSize)) != 0 &&
                ++differing <= kPixelFaultsShown) {
                fault("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                      ") differs from our host's frame");
            }
        }
    }
    if (differing > kPixelFaultsShown) {
        // Gives the total number, not the number of those left out as in the other summaries.
        fault("... " + std::to_string(differing) + " pixels differ from our host's frame");
    }
}

// One check in a form that fits any kind of case: a plain function and an untyped pointer to its
// case, or null. The function has to cast the pointer back to the type of the table it came from.
struct Check {
    std::string name;
    void (*run)(const void* test);
    const void* test;
};

std::vector<Check> allChecks() {
    // The parent lists the names from here and the child looks its name up here again, so names
    // must be unique and free of spaces: they travel as one unquoted word on the command line.
    std::vector<Check> checks = {
        {"global_setup", [](const void*) { checkGlobalSetup(); }, nullptr},
        {"about", [](const void*) { checkAbout(); }, nullptr},
        {"params_setup", [](const void*) { checkParamsSetup(); }, nullptr},
    };
    // The stored addresses point into tables at namespace scope, so they stay valid after this
    // function has returned.
    for (const UiCase& test : kUiCases) {
        checks.push_back({std::string("update_ui/") + test.name,
                          [](const void* t) { checkUpdateUi(*static_cast<const UiCase*>(t)); },
                          &test});
    }
    for (const FrameCase& test : kFrameCases) {
        checks.push_back({std::string("frame_setup/") + test.name,
                          [](const void* t) { checkFrameSetup(*static_cast<const FrameCase*>(t)); },
                          &test});
    }
    for (const RenderCase& test : kRenderCases) {
        checks.push_back({std::string("render/") + test.name,
                          [](const void* t) { checkRender(*static_cast<const RenderCase*>(t)); },
                          &test});
    }
    checks.push_back(
        {"render/two_frames_at_once", [](const void*) { checkTwoFramesAtOnce(); }, nullptr});
    for (const SmartCase& test : kSmartCases) {
        checks.push_back(
            {std::string("smart_pre_render/") + test.name,
             [](const void* t) { checkSmartPreRender(*static_cast<const SmartCase*>(t)); }, &test});
    }
    for (const smart_frames::Case& test : smart_frames::kCases) {
        checks.push_back(
            {std::string("smart_render/") + test.name,
             [](const void* t) { checkSmartRender(*static_cast<const smart_frames::Case*>(t)); },
             &test});
    }
    return checks;
}

// ---------------------------------------------------------------------------
// Running

// Names the host block that an address falls in, if any: a crash that
// executes or reads one of the probe's records shows which record the
// effect took for something else.
std::string describeAddress(std::uintptr_t address) {
    // Uses the host of the calling thread, so after a crash on a rendering thread it is that
    // frame's records that are searched.
    if (g_host == nullptr) return "";
    std::vector<std::pair<std::string, const Block*>> blocks = {
        {"PF_InData", &g_host->inData},
        {"PF_OutData", &g_host->outData},
        {"PF_UtilCallbacks", &g_host->utils},
        {"SPBasicSuite", &g_host->basic}};
    // The key of the map is also the index into kTables, which supplies the name to print.
    for (const auto& suite : g_host->suites) {
        blocks.push_back({kTables[suite.first].name, &suite.second});
    }
    for (std::size_t i = 0; i < g_host->params.size(); ++i) {
        blocks.push_back({"parameter " + std::to_string(i), &g_host->params[i]});
    }
    for (const auto& block : blocks) {
        const auto start = reinterpret_cast<std::uintptr_t>(block.second->data());
        // For example, an address 176 bytes into in_data is shown as " (PF_InData + 176)", a
        // number that can be looked up among the offsets in HostLayout.h.
        if (address >= start && address < start + block.second->size()) {
            return " (" + block.first + " + " + std::to_string(address - start) + ")";
        }
    }
    return "";
}

LONG WINAPI onCrash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    const auto address = reinterpret_cast<std::uintptr_t>(record->ExceptionAddress);
    std::string where = hex(address) + describeAddress(address);
    HMODULE module = nullptr;
    char moduleName[MAX_PATH] = "";
    // With this flag the second argument is an address and not a name. If it lies in a loaded
    // module, the location is given as file name and offset, which stays the same wherever the
    // module was loaded; otherwise the bare address from above is kept.
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(record->ExceptionAddress), &module) &&
        GetModuleFileNameA(module, moduleName, sizeof moduleName) != 0) {
        const char* base = std::strrchr(moduleName, '\\');
        where = std::string(base ? base + 1 : moduleName) + "+" +
                hex(address - reinterpret_cast<std::uintptr_t>(module));
    }
    std::string detail;
    // For an access violation, Windows puts the kind of access in the first value, 0 for reading
    // and 1 for writing, and the address in the second. That address may fall in one of the host's
    // blocks too.
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
        detail = std::string(record->ExceptionInformation[0] == 0   ? ", reading "
                             : record->ExceptionInformation[0] == 1 ? ", writing "
                                                                    : ", executing ") +
                 hex(record->ExceptionInformation[1]) +
                 describeAddress(record->ExceptionInformation[1]);
    }
    std::printf("    crashed: exception %s at %s%s\n", hex(record->ExceptionCode).c_str(),
                where.c_str(), detail.c_str());
    // TerminateProcess does not flush the C library's buffers, so the message must be out before
    // it.
    std::fflush(stdout);
    // The exception code becomes the exit code, for example 0xC0000005 for an access violation.
    // runAll recognises a crash by it.
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The exit code is the answer to the parent: 0 without faults, 1 with faults, and 2 if the module,
// its entry point or the check's name was not found.
int runCheck(const std::string& name, const char* modulePath) {
    // Without buffering, the lines printed before a crash have already reached the parent.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Keeps Windows from opening an error dialog, which would leave the child waiting for someone
    // to close it while the parent waits for the child.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Installed before the module is loaded, so that a crash in the module's own start-up code is
    // reported as well.
    SetUnhandledExceptionFilter(onCrash);
    const HMODULE module = LoadLibraryA(modulePath);
    if (module == nullptr) {
        std::printf("    cannot load %s (Windows error %lu)\n", modulePath, GetLastError());
        return 2;
    }
    const FARPROC entry = GetProcAddress(module, "EntryPointFunc");
    if (entry == nullptr) {
        std::printf("    %s exports no EntryPointFunc\n", modulePath);
        return 2;
    }
    static_assert(sizeof entry == sizeof g_entry, "both are code addresses");
    // Copying the bytes avoids a cast between unrelated function pointer types. The assertion
    // above makes sure that both have the same size.
    std::memcpy(&g_entry, &entry, sizeof entry);
    // recordProperties reads the registration record from this handle.
    g_module = module;
    for (const Check& check : allChecks()) {
        if (check.name != name) continue;
        check.run(check.test);
        return g_faults.empty() ? 0 : 1;
    }
    std::printf("    no check named %s\n", name.c_str());
    return 2;
}

// Runs one check in a child process; returns its exit code and output.
DWORD runChild(const std::string& name, const char* modulePath, std::string& output) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    // Both paths are quoted because they may contain spaces.
    std::string commandLine =
        std::string("\"") + self + "\" --check " + name + " \"" + modulePath + "\"";

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return 3;
    // The pipe was created with both ends inheritable, but the child needs only the write end, so
    // the parent's read end is excluded here.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // Both streams go into the one pipe, so error messages appear in the child's output in the
    // order in which they were written.
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process = {};
    // The command line is passed as a writable buffer, as CreateProcess requires. Handle
    // inheritance must be on, or the child would not get the pipe.
    const BOOL started = CreateProcessA(self, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    // The parent has to give up its own write end. While any write end is open, ReadFile below
    // would wait for more data even after the child has ended.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        output = "    cannot start a child process (Windows error " +
                 std::to_string(GetLastError()) + ")\n";
        return 3;
    }
    char buffer[4096];
    DWORD got = 0;
    // The pipe is emptied before the wait for the process. The other way round, a child with more
    // output than the pipe holds would block on writing while the parent waited for it to end.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stands if the exit code cannot be read, so the check then counts as one that could not run.
    DWORD code = 3;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return code;
}

// The checks run one after another, each in a new process, so globals such as g_faults and
// g_framesInside start afresh every time.
int runAll(const char* modulePath) {
    std::vector<std::string> failed;
    for (const Check& check : allChecks()) {
        std::string output;
        const DWORD code = runChild(check.name, modulePath, output);
        std::string verdict = code == 0 ? "PASS " + check.name : "FAIL " + check.name;
        // Codes from 0xC0000000 on are Windows exception codes passed on by onCrash. Code 1 is an
        // ordinary failure and gets no addition; 2 and 3 mean that the check never ran.
        if (code >= 0xC0000000u) {
            verdict += " (crashed)";
        } else if (code > 1) {
            verdict += " (could not run, exit code " + std::to_string(code) + ")";
        }
        std::printf("%s\n%s", verdict.c_str(), output.c_str());
        std::fflush(stdout);
        if (code != 0) failed.push_back(check.name);
    }
    if (failed.empty()) {
        std::printf("realhost_probe: every check passed\n");
        return 0;
    }
    std::string list;
    for (const std::string& name : failed) list += (list.empty() ? "" : ", ") + name;
    std::printf("realhost_probe: failed: %s\n", list.c_str());
    return 1;
}

}  // namespace

// Called when the effect uses a slot that buildHost left trapped. It stands outside the unnamed
// namespace and so has external linkage. The fault alone fails the check, even if the effect
// ignores the result of the call.
void reportTrap(std::size_t table, std::size_t index) {
    const Slot& slot = kTables[table].slots[index];
    fault(std::string("trap: slot `") + slot.name + "` (offset " + std::to_string(slot.offset) +
          ") of " + kTables[table].name + " was called");
}

int main(int argc, char** argv) {
    // The --check form is what runChild starts. Without it, the process is the parent, which never
    // loads the module itself.
    if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return runCheck(argv[2], argv[3]);
    if (argc == 2) return runAll(argv[1]);
    std::fprintf(stderr,
                 "usage: realhost_probe MODULE\n"
                 "       realhost_probe --check NAME MODULE\n");
    return 2;
}
