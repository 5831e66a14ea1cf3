#include "PixelPacking.h"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace pellux::cli {

namespace {

template <class Value>
struct Depth;

template <>
struct Depth<std::uint8_t> {
    using Pixel = PF_Pixel;
    static constexpr host::Depth depth = host::Depth::Eight;
    static constexpr std::uint8_t fileOpaque = 255;
    static constexpr A_u_char hostOpaque = PF_MAX_CHAN8;
    static A_u_char toHost(std::uint8_t value) { return value; }
    static std::uint8_t toFile(A_u_char value) { return value; }
};

template <>
struct Depth<std::uint16_t> {
    using Pixel = PF_Pixel16;
    static constexpr host::Depth depth = host::Depth::Sixteen;
    static constexpr std::uint16_t fileOpaque = 65535;
    static constexpr A_u_short hostOpaque = PF_MAX_CHAN16;
    static A_u_short toHost(std::uint16_t value) { return fileToHost16(value); }
    static std::uint16_t toFile(A_u_short value) { return hostToFile16(value); }
};

// Float values pass unchanged, also beyond 0..1.
template <>
struct Depth<float> {
    using Pixel = PF_PixelFloat;
    static constexpr host::Depth depth = host::Depth::Float;
    static constexpr float fileOpaque = 1.0f;
    static constexpr PF_FpShort hostOpaque = 1.0f;
    static PF_FpShort toHost(float value) { return value; }
    static float toFile(PF_FpShort value) { return value; }
};

void requireDepth(const host::World& world, host::Depth depth) {
    if (world.depth() != depth) {
        throw std::invalid_argument(std::string(host::depthName(depth)) +
                                    " values cannot go to a " + host::depthName(world.depth()) +
                                    " world");
    }
}

template <class Row, class Base>
Row* rowAt(Base* base, std::ptrdiff_t rowBytes, A_long y) {
    using Byte = std::conditional_t<std::is_const_v<Base>, const char, char>;
    return reinterpret_cast<Row*>(reinterpret_cast<Byte*>(base) + rowBytes * y);
}

template <class Value>
void fill(host::World& world, const Value* rows, const FileRows& layout) {
    using D = Depth<Value>;
    requireDepth(world, D::depth);
    PF_EffectWorld& raw = world.raw();
    for (A_long y = 0; y < raw.height; ++y) {
        const Value* in = rowAt<const Value>(rows, layout.rowBytes, y);
        auto* out = rowAt<typename D::Pixel>(raw.data, raw.rowbytes, y);
        for (A_long x = 0; x < raw.width; ++x, in += layout.channels) {
            out[x].alpha = layout.alpha >= 0 ? D::toHost(in[layout.alpha]) : D::hostOpaque;
            out[x].red = D::toHost(in[layout.red]);
            out[x].green = D::toHost(in[layout.green]);
            out[x].blue = D::toHost(in[layout.blue]);
        }
    }
}

template <class Value>
void read(const host::World& world, Value* rows, const FileRows& layout) {
    using D = Depth<Value>;
    requireDepth(world, D::depth);
    std::vector<int> spare;
    for (int c = 0; c < layout.channels; ++c) {
        if (c != layout.red && c != layout.green && c != layout.blue && c != layout.alpha) {
            spare.push_back(c);
        }
    }
    const PF_EffectWorld& raw = world.raw();
    for (A_long y = 0; y < raw.height; ++y) {
        const auto* in = rowAt<const typename D::Pixel>(raw.data, raw.rowbytes, y);
        Value* out = rowAt<Value>(rows, layout.rowBytes, y);
        for (A_long x = 0; x < raw.width; ++x, out += layout.channels) {
            for (int c : spare) out[c] = D::fileOpaque;
            out[layout.red] = D::toFile(in[x].red);
            out[layout.green] = D::toFile(in[x].green);
            out[layout.blue] = D::toFile(in[x].blue);
            if (layout.alpha >= 0) out[layout.alpha] = D::toFile(in[x].alpha);
        }
    }
}

}  // namespace

void fillWorld(host::World& world, const std::uint8_t* rows, const FileRows& layout) {
    fill(world, rows, layout);
}

void fillWorld(host::World& world, const std::uint16_t* rows, const FileRows& layout) {
    fill(world, rows, layout);
}

void fillWorld(host::World& world, const float* rows, const FileRows& layout) {
    fill(world, rows, layout);
}

void readWorld(const host::World& world, std::uint8_t* rows, const FileRows& layout) {
    read(world, rows, layout);
}

void readWorld(const host::World& world, std::uint16_t* rows, const FileRows& layout) {
    read(world, rows, layout);
}

void readWorld(const host::World& world, float* rows, const FileRows& layout) {
    read(world, rows, layout);
}

}  // namespace pellux::cli
