// The lane kernel of sampleRun, written once over a vector type `V` and
// included by RowSampling.cpp once per instruction set, inside that set's
// namespace and target region (no include guard on purpose). V gives
// kLanes 32-bit lanes and the operations used below; Mask is its
// comparison result.
//
// The arithmetic is the integer rule of BilinearSampling.h for four
// neighbours of one alpha a > 0, in 32-bit lanes only: along each row
// R = (c0 << 16) + fx * (c1 - c0), which lies in 0..2^31 and is exact
// modulo 2^32; between the rows the rule's 2^16 * U + fy * (L - U) is
// split into the upper and lower halves of U and L,
//   Ah = (Uh << 16) + fy * (Lh - Uh)   (in 0..2^31)
//   Al = (Ul << 16) + fy * (Ll - Ul)   (in 0..2^32 - 1),
// so the sum is 2^16 * Ah + Al and the rule's (sum + 2^31) >> 32 is
// (Ah + 2^15 + (Al >> 16)) >> 16, below 2^32 throughout. A neighbour of
// weight 0 is read as the pixel beside it with weight, so a whole-number
// column or row reads nothing beyond the world and adds nothing.

// Samples V::kLanes positions into out. A shared alpha of 0 gives the zero
// pixel, as the rule does; a lane outside the world, with a weighted
// neighbour beyond its last column or row, or with weighted neighbours of
// different alphas is worked out again by the scalar rule.
template <typename Pixel>
[[gnu::always_inline]] inline void sampleGroup(const RunWorld& world, const PF_Fixed* xs,
                                               const PF_Fixed* ys, Pixel* out) {
    constexpr bool deep = sizeof(Pixel) == sizeof(PF_Pixel16);
    const auto x = V::load(xs);
    const auto y = V::load(ys);
    const auto zero = V::set1(0);
    const auto low16 = V::set1(0xFFFF);
    const auto fx = V::andBits(x, low16);
    const auto fy = V::andBits(y, low16);
    const auto left = V::template shiftRight<16>(x);
    const auto top = V::template shiftRight<16>(y);
    const auto one = V::set1(1);
    const auto rightStep = V::minUnsigned(fx, one);
    const auto downStep = V::minUnsigned(fy, one);
    const auto inside = V::both(V::both(V::greater(x, V::set1(-1)), V::greater(y, V::set1(-1))),
                                V::both(V::greater(V::set1(world.width), V::add(left, rightStep)),
                                        V::greater(V::set1(world.height), V::add(top, downStep))));

    constexpr int pixelShift = deep ? 3 : 2;
    const auto rowbytes = V::set1(world.rowbytes);
    const auto offset = V::select(
        inside, V::add(V::multiply(top, rowbytes), V::template shiftLeft<pixelShift>(left)), zero);
    const auto right = V::select(inside, V::template shiftLeft<pixelShift>(rightStep), zero);
    const auto down = V::select(inside, V::multiply(downStep, rowbytes), zero);
    const auto offset01 = V::add(offset, right);
    const auto offset10 = V::add(offset, down);
    const auto offset11 = V::add(offset10, right);
    // Where no lane weights a second column or row (a whole-number column,
    // a whole-number row), the neighbours beside or below are the ones
    // already read, and are not read again.
    const bool oneColumn = V::bits(V::equal(right, zero)) == V::kAllLanes;
    const bool oneRow = V::bits(V::equal(down, zero)) == V::kAllLanes;
    const auto fetch = [&](const char* base, auto& c00, auto& c01, auto& c10, auto& c11) {
        c00 = V::gather(base, offset);
        c01 = oneColumn ? c00 : V::gather(base, offset01);
        c10 = oneRow ? c00 : V::gather(base, offset10);
        c11 = oneRow ? c01 : oneColumn ? c10 : V::gather(base, offset11);
    };

    // Row sums and the value between the rows, as the comment above says.
    const auto interpolate = [&](auto c00, auto c01, auto c10, auto c11) {
        const auto upper =
            V::add(V::template shiftLeft<16>(c00), V::multiply(fx, V::sub(c01, c00)));
        const auto lower =
            V::add(V::template shiftLeft<16>(c10), V::multiply(fx, V::sub(c11, c10)));
        const auto upperHigh = V::template shiftRight<16>(upper);
        const auto upperLow = V::andBits(upper, low16);
        const auto high =
            V::add(V::template shiftLeft<16>(upperHigh),
                   V::multiply(fy, V::sub(V::template shiftRight<16>(lower), upperHigh)));
        const auto low = V::add(V::template shiftLeft<16>(upperLow),
                                V::multiply(fy, V::sub(V::andBits(lower, low16), upperLow)));
        return V::template shiftRight<16>(
            V::add(V::add(high, V::set1(32768)), V::template shiftRight<16>(low)));
    };

    unsigned scalarLanes;
    if constexpr (deep) {
        // Each pixel as two 32-bit words: alpha | red << 16, green | blue << 16,
        // channels limited to 32768.
        const auto limit = V::set1(PF_MAX_CHAN16);
        const auto lowHalf = [&](auto v) { return V::minUnsigned(V::andBits(v, low16), limit); };
        const auto highHalf = [&](auto v) {
            return V::minUnsigned(V::template shiftRight<16>(v), limit);
        };
        typename V::Vec ar00, ar01, ar10, ar11, gb00, gb01, gb10, gb11;
        V::gatherPairs(world.data, offset, ar00, gb00);
        if (oneColumn) {
            ar01 = ar00, gb01 = gb00;
        } else {
            V::gatherPairs(world.data, offset01, ar01, gb01);
        }
        if (oneRow) {
            ar10 = ar00, gb10 = gb00, ar11 = ar01, gb11 = gb01;
        } else if (oneColumn) {
            V::gatherPairs(world.data, offset10, ar10, gb10);
            ar11 = ar10, gb11 = gb10;
        } else {
            V::gatherPairs(world.data, offset10, ar10, gb10);
            V::gatherPairs(world.data, offset11, ar11, gb11);
        }
        const auto alpha = lowHalf(ar00);
        const auto shared =
            V::both(V::both(V::equal(alpha, lowHalf(ar01)), V::equal(alpha, lowHalf(ar10))),
                    V::equal(alpha, lowHalf(ar11)));
        scalarLanes = V::bits(V::both(inside, shared)) ^ V::kAllLanes;
        const auto red =
            interpolate(highHalf(ar00), highHalf(ar01), highHalf(ar10), highHalf(ar11));
        const auto green = interpolate(lowHalf(gb00), lowHalf(gb01), lowHalf(gb10), lowHalf(gb11));
        const auto blue =
            interpolate(highHalf(gb00), highHalf(gb01), highHalf(gb10), highHalf(gb11));
        const auto visible = V::greater(alpha, zero);
        V::storePairs(out,
                      V::select(visible, V::orBits(alpha, V::template shiftLeft<16>(red)), zero),
                      V::select(visible, V::orBits(green, V::template shiftLeft<16>(blue)), zero));
    } else {
        // Each pixel as one 32-bit word: alpha, red, green, blue from the
        // lowest byte up.
        const auto byte = V::set1(0xFF);
        const auto channel = [&](auto v, auto shift) {
            return V::andBits(V::template shiftRight<decltype(shift)::value>(v), byte);
        };
        using A = std::integral_constant<int, 0>;
        using R = std::integral_constant<int, 8>;
        using G = std::integral_constant<int, 16>;
        using B = std::integral_constant<int, 24>;
        typename V::Vec p00, p01, p10, p11;
        fetch(world.data, p00, p01, p10, p11);
        const auto alphaDiffers = V::andBits(
            V::orBits(V::orBits(V::xorBits(p00, p01), V::xorBits(p00, p10)), V::xorBits(p00, p11)),
            byte);
        scalarLanes = V::bits(V::both(inside, V::equal(alphaDiffers, zero))) ^ V::kAllLanes;
        const auto alpha = channel(p00, A{});
        const auto red =
            interpolate(channel(p00, R{}), channel(p01, R{}), channel(p10, R{}), channel(p11, R{}));
        const auto green =
            interpolate(channel(p00, G{}), channel(p01, G{}), channel(p10, G{}), channel(p11, G{}));
        const auto blue =
            interpolate(channel(p00, B{}), channel(p01, B{}), channel(p10, B{}), channel(p11, B{}));
        const auto packed =
            V::orBits(V::orBits(alpha, V::template shiftLeft<8>(red)),
                      V::orBits(V::template shiftLeft<16>(green), V::template shiftLeft<24>(blue)));
        V::store(out, V::select(V::greater(alpha, zero), packed, zero));
    }
    while (scalarLanes != 0) {
        const int lane = __builtin_ctz(scalarLanes);
        scalarLanes &= scalarLanes - 1;
        bilinear_sampling::sample(*world.world, xs[lane], ys[lane], out[lane]);
    }
}

template <typename Pixel>
void sampleRunInLanes(const RunWorld& world, const PF_Fixed* xs, const PF_Fixed* ys, A_long count,
                      Pixel* out) {
    A_long i = 0;
    for (; i + V::kLanes <= count; i += V::kLanes) sampleGroup(world, xs + i, ys + i, out + i);
    for (; i < count; ++i) bilinear_sampling::sample(*world.world, xs[i], ys[i], out[i]);
}

// The rows of a block of columns: sys[i] = rowY + towards * pulls[i], and
// ys[i] its 16.16 position with the source origin, as
// toFixedWithoutBranches(sys[i] + originY) gives it.
void rowPositionsInLanes(const float* pulls, float rowY, float towards, float originY, A_long count,
                         float* sys, PF_Fixed* ys) {
    A_long i = 0;
    for (; i + V::kLanes <= count; i += V::kLanes) {
        V::positions(pulls + i, rowY, towards, originY, sys + i, ys + i);
    }
    for (; i < count; ++i) {
        const float sy = rowY + towards * pulls[i];
        sys[i] = sy;
        ys[i] = toFixedWithoutBranches(sy + originY);
    }
}

// 1 / n! for n from 0 to kLast, each from the one before by one division.
struct InverseFactorials {
    static constexpr int kLast = 13;
    double of[kLast + 1u];
    constexpr InverseFactorials() : of{1.0} {
        for (int n = 1; n <= kLast; ++n) of[n] = of[n - 1] / n;
    }
    constexpr double operator[](int n) const { return of[n]; }
};

// e^x in the lanes of V::Doubles, for |x| <= 80: x = k ln 2 + r with k the
// whole number nearest x / ln 2 (added to 1.5 * 2^52, whose last bits then
// hold k) and |r| <= ln 2 / 2 + 2^-40; e^r by its Taylor series to the
// 13th power, whose remainder is below 2^-57; then 2^k added to the
// exponent's bits. ln 2 is taken in two parts, the first with 32 bits, so
// k ln2High is exact for |k| < 2^20. The error is that of the series' own
// roundings, a few units in the last place, far below 2^-48.
[[gnu::always_inline]] inline typename V::Doubles exponentialOf(typename V::Doubles x) {
    using Doubles = typename V::Doubles;
    using Words = typename V::Words;
    constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52
    constexpr double kLog2E = 1.4426950408889634;
    constexpr double kLn2High = 6.93147180369123816490e-01;
    constexpr double kLn2Low = 1.90821492927058770002e-10;
    const Doubles shifted = x * kLog2E + kShifter;
    const Doubles k = shifted - kShifter;
    const Doubles r = (x - k * kLn2High) - k * kLn2Low;
    constexpr InverseFactorials inverseFactorial{};
    constexpr int kTerms = InverseFactorials::kLast;
    Doubles series = r * inverseFactorial[kTerms] + inverseFactorial[kTerms - 1];
    for (int n = kTerms - 2; n >= 0; --n) series = series * r + inverseFactorial[n];
    constexpr std::uint64_t kShifterBits = 0x4338000000000000u;  // kShifter's
    const Words power = ((Words)shifted - kShifterBits) << 52;
    return (Doubles)((Words)series + power);
}

void exponentialsInLanes(double* values, A_long count) {
    using Doubles = typename V::Doubles;
    constexpr int kLanes = sizeof(Doubles) / sizeof(double);
    A_long i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Doubles lanes;
        std::memcpy(&lanes, values + i, sizeof lanes);
        const Doubles powers = exponentialOf(lanes);
        std::memcpy(values + i, &powers, sizeof powers);
    }
    for (; i < count; ++i) values[i] = std::exp(values[i]);
}
