// The host's records, callback tables and suites as byte offsets on 64-bit
// Windows, the way the host application lays them out. The probe reads and
// writes every field through these numbers and the put/get helpers below, so
// it shares no declaration with the effect or with our own host: a field that
// the effect's declarations put elsewhere shows up as a wrong value here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace layout {

namespace in_data {
constexpr std::size_t kSize = 408;
constexpr std::size_t kInter = 0;    // PF_InteractCallbacks, embedded
constexpr std::size_t kUtils = 176;  // pointer to PF_UtilCallbacks
constexpr std::size_t kEffectRef = 184;
constexpr std::size_t kQuality = 192;
constexpr std::size_t kVersion = 196;  // two 16-bit halves: major, minor
constexpr std::size_t kApplId = 204;
constexpr std::size_t kNumParams = 208;
constexpr std::size_t kWidth = 252;
constexpr std::size_t kHeight = 256;
constexpr std::size_t kExtentHint = 260;
constexpr std::size_t kDownsampleX = 284;
constexpr std::size_t kDownsampleY = 292;
constexpr std::size_t kPixelAspectRatio = 300;
constexpr std::size_t kPicaBasic = 384;  // pointer to SPBasicSuite
constexpr std::size_t kPreEffectSourceOriginX = 392;
constexpr std::size_t kPreEffectSourceOriginY = 396;
}  // namespace in_data

namespace interact {
constexpr std::size_t kSize = 176;
constexpr std::size_t kCheckoutParam = 0;
constexpr std::size_t kCheckinParam = 8;
constexpr std::size_t kAddParam = 16;
}  // namespace interact

// Smart pre-render: what `extra` points to, and the records behind it.
namespace pre_render_extra {
constexpr std::size_t kSize = 24;
constexpr std::size_t kInput = 0;   // pointer to PF_PreRenderInput
constexpr std::size_t kOutput = 8;  // pointer to PF_PreRenderOutput
constexpr std::size_t kCb = 16;     // pointer to PF_PreRenderCallbacks
}  // namespace pre_render_extra

namespace render_request {
constexpr std::size_t kSize = 44;
constexpr std::size_t kRect = 0;
constexpr std::size_t kField = 16;
constexpr std::size_t kChannelMask = 20;
constexpr std::size_t kPreserveRgbOfZeroAlpha = 24;
}  // namespace render_request

namespace pre_render_input {
constexpr std::size_t kSize = 64;
constexpr std::size_t kOutputRequest = 0;
constexpr std::size_t kBitdepth = 44;  // 16-bit
}  // namespace pre_render_input

namespace pre_render_output {
constexpr std::size_t kSize = 56;
constexpr std::size_t kResultRect = 0;
constexpr std::size_t kMaxResultRect = 16;
constexpr std::size_t kSolid = 32;
constexpr std::size_t kFlags = 34;  // 16-bit
constexpr std::size_t kPreRenderData = 40;
constexpr std::size_t kDeletePreRenderData = 48;
}  // namespace pre_render_output

namespace pre_render_callbacks {
constexpr std::size_t kSize = 16;
constexpr std::size_t kCheckoutLayer = 0;
constexpr std::size_t kGuidMixIn = 8;
}  // namespace pre_render_callbacks

// Smart render: what `extra` points to, and the records behind it.
namespace smart_render_extra {
constexpr std::size_t kSize = 16;
constexpr std::size_t kInput = 0;  // pointer to PF_SmartRenderInput
constexpr std::size_t kCb = 8;     // pointer to PF_SmartRenderCallbacks
}  // namespace smart_render_extra

namespace smart_render_input {
constexpr std::size_t kSize = 72;
constexpr std::size_t kOutputRequest = 0;
constexpr std::size_t kBitdepth = 44;  // 16-bit
constexpr std::size_t kPreRenderData = 48;
}  // namespace smart_render_input

namespace smart_render_callbacks {
constexpr std::size_t kSize = 24;
constexpr std::size_t kCheckoutLayerPixels = 0;
constexpr std::size_t kCheckinLayerPixels = 8;
constexpr std::size_t kCheckoutOutput = 16;
}  // namespace smart_render_callbacks

namespace checkout_result {
constexpr std::size_t kSize = 76;
constexpr std::size_t kResultRect = 0;
constexpr std::size_t kMaxResultRect = 16;
constexpr std::size_t kPar = 32;
constexpr std::size_t kRefWidth = 44;
constexpr std::size_t kRefHeight = 48;
}  // namespace checkout_result

namespace out_data {
constexpr std::size_t kSize = 408;
constexpr std::size_t kMyVersion = 0;
constexpr std::size_t kNumParams = 48;
constexpr std::size_t kWidth = 80;
constexpr std::size_t kHeight = 84;
constexpr std::size_t kOriginH = 88;
constexpr std::size_t kOriginV = 92;
constexpr std::size_t kOutFlags = 96;
constexpr std::size_t kReturnMsg = 100;
constexpr std::size_t kReturnMsgSize = 256;
constexpr std::size_t kOutFlags2 = 400;
}  // namespace out_data

namespace utils {
constexpr std::size_t kSize = 552;
constexpr std::size_t kAnsi = 208;     // PF_ANSICallbacks, embedded
constexpr std::size_t kColorCB = 368;  // PF_ColorCallbacks, embedded
constexpr std::size_t kSubpixelSample = 8;
constexpr std::size_t kSubpixelSample16 = 472;
}  // namespace utils

namespace ansi {
constexpr std::size_t kSize = 160;
constexpr std::size_t kSprintf = 120;
constexpr std::size_t kStrcpy = 128;
}  // namespace ansi

namespace color {
constexpr std::size_t kSize = 64;
}

namespace basic {
constexpr std::size_t kSize = 56;
constexpr std::size_t kAcquireSuite = 0;
constexpr std::size_t kReleaseSuite = 8;
}  // namespace basic

namespace param_def {
constexpr std::size_t kSize = 176;
constexpr std::size_t kId = 0;
constexpr std::size_t kUiFlags = 4;
constexpr std::size_t kParamType = 12;
constexpr std::size_t kName = 16;
constexpr std::size_t kNameSize = 32;
constexpr std::size_t kFlags = 48;
constexpr std::size_t kUnion = 56;  // PF_ParamDefUnion, 120 bytes
}  // namespace param_def

// Members of the union, relative to param_def::kUnion.
namespace popup {
constexpr std::size_t kValue = 0;
constexpr std::size_t kNumChoices = 4;  // 16 bits
constexpr std::size_t kDephault = 6;    // 16 bits
constexpr std::size_t kNames = 8;       // pointer to the choice string
}  // namespace popup

namespace float_slider {
constexpr std::size_t kValue = 0;  // double
constexpr std::size_t kValidMin = 48;
constexpr std::size_t kValidMax = 52;
constexpr std::size_t kSliderMin = 56;
constexpr std::size_t kSliderMax = 60;
constexpr std::size_t kDephault = 64;
constexpr std::size_t kPrecision = 68;     // 16 bits
constexpr std::size_t kDisplayFlags = 70;  // 16 bits
constexpr std::size_t kFsFlags = 72;
constexpr std::size_t kCurveTolerance = 76;
}  // namespace float_slider

namespace checkbox {
constexpr std::size_t kValue = 0;
constexpr std::size_t kDephault = 4;  // 8 bits
constexpr std::size_t kLabel = 8;     // pointer
}  // namespace checkbox

namespace angle {
constexpr std::size_t kValue = 0;
constexpr std::size_t kDephault = 4;
constexpr std::size_t kValidMin = 8;
constexpr std::size_t kValidMax = 12;
}  // namespace angle

namespace layer_def {
constexpr std::size_t kSize = 120;
constexpr std::size_t kWorldFlags = 16;
constexpr std::size_t kData = 24;
constexpr std::size_t kRowbytes = 32;
constexpr std::size_t kWidth = 36;
constexpr std::size_t kHeight = 40;
constexpr std::size_t kExtentHint = 44;
constexpr std::size_t kPixAspectRatio = 88;
constexpr std::size_t kOriginX = 104;  // where a checked-out part starts in the layer
constexpr std::size_t kOriginY = 108;
constexpr std::int32_t kWorldFlagDeep = 1 << 0;  // 16 bits per channel
}  // namespace layer_def

// PF_SampPB: the source world is the only member the probe reads.
namespace samp_pb {
constexpr std::size_t kSize = 104;
constexpr std::size_t kSrc = 16;
}  // namespace samp_pb

// PF_RationalScale: signed numerator, unsigned denominator.
namespace rational {
constexpr std::size_t kNum = 0;
constexpr std::size_t kDen = 4;
}  // namespace rational

// Rectangles: left, top, right, bottom.
namespace rect {
constexpr std::size_t kLeft = 0;
constexpr std::size_t kTop = 4;
constexpr std::size_t kRight = 8;
constexpr std::size_t kBottom = 12;
}  // namespace rect

// A suite is a table of 8-byte slots; slot n sits at 8 n.
constexpr std::size_t kSlotSize = 8;
constexpr std::size_t slot(std::size_t index) { return index * kSlotSize; }

// Four-character codes as the host packs them: first character highest.
constexpr std::int32_t fourCC(char a, char b, char c, char d) {
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
        (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

}  // namespace layout

// A zeroed, 8-byte aligned block of bytes standing for one host record.
class Block {
public:
    explicit Block(std::size_t size = 0) : size_(size), words_((size + 7) / 8, 0) {}
    unsigned char* data() { return reinterpret_cast<unsigned char*>(words_.data()); }
    const unsigned char* data() const {
        return reinterpret_cast<const unsigned char*>(words_.data());
    }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::vector<std::uint64_t> words_;
};

template <class T>
void put(void* base, std::size_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(base) + offset, &value, sizeof value);
}

template <class T>
T get(const void* base, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof value);
    return value;
}

// Function pointers go into 8-byte slots as their bytes, so that no cast
// between function types is needed.
template <class F>
void putFunction(void* base, std::size_t offset, F* function) {
    static_assert(sizeof function == layout::kSlotSize, "a slot holds one 64-bit pointer");
    std::memcpy(static_cast<unsigned char*>(base) + offset, &function, sizeof function);
}
