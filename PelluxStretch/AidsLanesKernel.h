// The lanes of the overlay and the colour map on the row path, written once
// over V's lanes of doubles (and as many lanes of floats and 32-bit words)
// and included by RowSampling.cpp once per instruction set with 256 bits or
// more, inside that set's namespace and target region (no include guard on
// purpose): the colour map's trip through HLS (the conversions of
// HlsConversion.h both ways, with the hue turned and the saturation scaled
// between them, and the brightness after), the overlay's tints and gain, and
// its grid weights of rows.
//
// In the colour map, every value the scalar conversions hold in integers is a
// below 2^49 here, exact in a double; every double operation of theirs is
// made here too, on the same operands and in the same order, so it rounds
// alike. What they do in integers is made exactly: a shift right, or a
// division by a power of two, is the floor of a product with the power's
// exact inverse; the floor of a whole number a over 15, 6 or 2 m is the
// floor of (a + 1/2) times the divisor's rounded inverse, since (a + 1/2) / d
// lies 1 / (2 d) or more from every whole number while the product errs by
// less than 2^-20 (a below 2^33); the sextant's table entries are selected
// by the same comparisons of the channels; a truncation of a value that is
// not negative is a floor.

// Floats and 32-bit words beside V::Doubles, lane for lane.
using Floats = float __attribute__((vector_size(sizeof(V::Doubles) / 2)));
using Halves = std::uint32_t __attribute__((vector_size(sizeof(V::Doubles) / 2)));
using Ints = std::int32_t __attribute__((vector_size(sizeof(V::Doubles) / 2)));

// v in every lane.
[[gnu::always_inline]] inline typename V::Doubles splat(double v) {
    return typename V::Doubles{} + v;
}

// floor(v) for 0 <= v < 2^51: 2^52 added and taken away rounds to the
// nearest whole number, one too many where that rounded up.
[[gnu::always_inline]] inline typename V::Doubles floorOf(typename V::Doubles v) {
    using Doubles = typename V::Doubles;
    constexpr double kWhole = 4503599627370496.0;  // 2^52
    const Doubles nearest = (v + kWhole) - kWhole;
    return nearest > v ? nearest - splat(1.0) : nearest;
}

// The whole number towards 0 of v for |v| < 2^51.
[[gnu::always_inline]] inline typename V::Doubles truncated(typename V::Doubles v) {
    const typename V::Doubles whole = floorOf(v < splat(0.0) ? -v : v);
    return v < splat(0.0) ? -whole : whole;
}

// The reciprocals of kReciprocals: 1 / n rounded once, 0 for n = 0.
[[gnu::always_inline]] inline typename V::Doubles reciprocalOf(typename V::Doubles n) {
    const typename V::Doubles inverse = 1.0 / (n == 0.0 ? splat(1.0) : n);
    return n == 0.0 ? splat(0.0) : inverse;
}

// A 16.16 lightness or saturation limited to 0..1.
[[gnu::always_inline]] inline typename V::Doubles limitedToOne(typename V::Doubles v) {
    return v < splat(0.0) ? splat(0.0) : (v > splat(65536.0) ? splat(65536.0) : v);
}

// hls_conversion::rgbToHls on channels limited to kMax.
template <unsigned kMax>
[[gnu::always_inline]] inline void toHlsOf(typename V::Doubles red, typename V::Doubles green,
                                           typename V::Doubles blue, typename V::Doubles& hue,
                                           typename V::Doubles& lightness,
                                           typename V::Doubles& saturation) {
    using Doubles = typename V::Doubles;
    constexpr double m = kMax;
    const Doubles r = red < splat(m) ? red : splat(m);
    const Doubles g = green < splat(m) ? green : splat(m);
    const Doubles b = blue < splat(m) ? blue : splat(m);
    const Doubles rgHigh = r > g ? r : g, rgLow = r < g ? r : g;
    const Doubles hi = rgHigh > b ? rgHigh : b;
    const Doubles lo = rgLow < b ? rgLow : b;
    const Doubles sum = hi + lo;
    const Doubles delta = hi - lo;
    const Doubles divisor = sum <= splat(m) ? sum : 2.0 * m - sum;
    const Doubles rise = r + g + b - sum - lo;
    // The sextant table's index and its entries (kHueSextants).
    const Doubles zero = splat(0.0);
    const Doubles index =
        (r < g ? splat(1.0) : zero) + (r < b ? splat(2.0) : zero) + (g < b ? splat(4.0) : zero);
    constexpr double kScale = 60.0 * 65536;
    const Doubles scale =
        ((index == 1.0) | (index == 4.0) | (index == 7.0)) ? splat(-kScale) : splat(kScale);
    const Doubles turn = index == 0.0                        ? splat(0.5)
                         : ((index == 1.0) | (index == 3.0)) ? splat(120.0 * 65536 + 0.5)
                         : index == 4.0                      ? splat(360.0 * 65536 + 0.5)
                                                             : splat(240.0 * 65536 + 0.5);
    const Doubles hueStep = rise * scale;
    if constexpr (kMax == PF_MAX_CHAN16) {
        // A grey's numerators are 0, so any denominator but 0 gives its 0.
        lightness = sum;
        const Doubles greyDivisor = divisor == 0.0 ? splat(1.0) : divisor;
        const Doubles greyDelta = delta == 0.0 ? splat(1.0) : delta;
        saturation = floorOf(delta * 65536.0 / greyDivisor + 0.5);
        hue = floorOf(hueStep / greyDelta + turn);
    } else {
        // The reciprocals of kReciprocals: 1 / n rounded once, 0 for n = 0.
        lightness = floorOf((sum * 65536.0 + m + 0.5) * (1.0 / (2.0 * m)));
        saturation = floorOf(delta * 65536.0 * reciprocalOf(divisor) + 0.5);
        hue = floorOf(hueStep * reciprocalOf(delta) + turn);
    }
}

// hls_conversion::hlsToRgb of whole numbers of 1/65536 (a hue within the
// 32-bit range).
template <unsigned kMax>
[[gnu::always_inline]] inline void fromHlsOf(typename V::Doubles hue, typename V::Doubles lightness,
                                             typename V::Doubles saturation,
                                             typename V::Doubles& red, typename V::Doubles& green,
                                             typename V::Doubles& blue) {
    using Doubles = typename V::Doubles;
    constexpr double kSextant = 60.0 * 65536;
    const Doubles shifted = hue + 92.0 * 360.0 * 65536;
    const Doubles quarters = floorOf(shifted * (1.0 / 262144.0));
    const Doubles sixths = floorOf((quarters + 0.5) * (1.0 / 15.0));
    const Doubles place = shifted - sixths * kSextant;
    const Doubles sextant = sixths - 6.0 * floorOf((sixths + 0.5) * (1.0 / 6.0));
    const Doubles odd = sixths - 2.0 * floorOf(sixths * 0.5);
    const Doubles x = odd == 1.0 ? kSextant - place : place;

    const Doubles l = limitedToOne(lightness);
    const Doubles s = limitedToOne(saturation);
    const Doubles spread = s * (l < 65536.0 - l ? l : 65536.0 - l);
    const Doubles top = l * 65536.0 + spread;
    const Doubles bottom = l * 65536.0 - spread;

    constexpr double kUnit = kMax == PF_MAX_CHAN16 ? 1.0 / 8589934592.0 : 1.0;
    const Doubles span = (2.0 * spread) * kUnit;
    const Doubles product = span * x;
    const Doubles ramp = (bottom * 65536.0) * kUnit + product / 60.0;

    constexpr double m = kMax;
    constexpr double kHalfWord = 2147483648.0;  // 2^31
    constexpr double kWord = 4294967296.0;      // 2^32
    const Doubles topChannel = floorOf((top * m + kHalfWord) * (1.0 / kWord));
    const Doubles bottomChannel = floorOf((bottom * m + kHalfWord) * (1.0 / kWord));
    Doubles rampChannel;
    if constexpr (kMax == PF_MAX_CHAN16) {
        rampChannel = floorOf(ramp + 0.5);
    } else {
        constexpr double kScaledMax = kMax / 281474976710656.0;
        rampChannel = floorOf(ramp * kScaledMax + 0.5);
    }
    // kRole: q, p or the ramp for each channel in each sextant.
    red = ((sextant == 0.0) | (sextant == 5.0))   ? topChannel
          : ((sextant == 1.0) | (sextant == 4.0)) ? rampChannel
                                                  : bottomChannel;
    green = ((sextant == 1.0) | (sextant == 2.0))   ? topChannel
            : ((sextant == 0.0) | (sextant == 3.0)) ? rampChannel
                                                    : bottomChannel;
    blue = ((sextant == 3.0) | (sextant == 4.0))   ? topChannel
           : ((sextant == 2.0) | (sextant == 5.0)) ? rampChannel
                                                   : bottomChannel;
}

// roundToFixed for any double: NaN the lowest value, beyond the 32-bit range
// saturated, else rounded half away from zero.
[[gnu::always_inline]] inline typename V::Doubles roundedToFixed(typename V::Doubles scaled) {
    constexpr double kMin = -2147483648.0;
    constexpr double kMax = 2147483647.0;
    using Doubles = typename V::Doubles;
    const Doubles rounded = scaled + (scaled < splat(0.0) ? splat(-0.5) : splat(0.5));
    const Doubles limited = rounded <= splat(kMin)   ? splat(kMin)
                            : rounded >= splat(kMax) ? splat(kMax)
                                                     : rounded;
    return scaled != scaled ? splat(kMin) : truncated(limited);
}

// A product of a channel and its brightness as the pixel functions store
// it: rounded to float, then limited to 0 and the channel maximum (and
// truncated when stored).
template <unsigned kMax>
[[gnu::always_inline]] inline typename V::Doubles brightenedOf(typename V::Doubles product) {
    using Doubles = typename V::Doubles;
    const Doubles value =
        __builtin_convertvector(__builtin_convertvector(product, Floats), Doubles);
    const Doubles positive = value > 0.0 ? value : splat(0.0);
    return positive < splat(kMax) ? positive : splat(kMax);
}

// The channel of each lane's pixel `shift` bits up, as a double.
template <std::uint64_t kChannel>
[[gnu::always_inline]] inline typename V::Doubles channelAt(typename V::Words words,
                                                            unsigned shift) {
    constexpr std::uint64_t kWholeBits = 0x4330000000000000u;  // 2^52
    return (typename V::Doubles)(((words >> shift) & kChannel) | kWholeBits) - 4503599627370496.0;
}

// The bits of a channel that is a whole number in a double.
template <std::uint64_t kChannel>
[[gnu::always_inline]] inline typename V::Words bitsOf(typename V::Doubles channel) {
    return (typename V::Words)(channel + 4503599627370496.0) & kChannel;
}

// As colourMapRun (RowSampling.h), V::Doubles' lanes at a time. Each lane
// holds one pixel in a 64-bit word (an 8-bit one widened from 32 bits), read
// and written with whole vectors; a channel goes to a double and back
// through the bits of 2^52 + channel, exact below 2^52.
template <typename Pixel>
void colourMapInLanes(Pixel* pixels, A_long count, const double* turns, const double* scales,
                      const float* brightness, bool* unsure) {
    using Doubles = typename V::Doubles;
    using Words = typename V::Words;
    constexpr bool deep = sizeof(Pixel) == sizeof(PF_Pixel16);
    constexpr unsigned kMax = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    constexpr unsigned kBits = deep ? 16 : 8;
    constexpr std::uint64_t kChannel = deep ? 0xFFFFu : 0xFFu;
    constexpr int kLanes = sizeof(Doubles) / sizeof(double);
    static_assert(sizeof(Words) == kLanes * sizeof(PF_Pixel16), "a pixel a lane");
    A_long i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Words words;
        if constexpr (deep) {
            std::memcpy(&words, pixels + i, sizeof words);
        } else {
            Halves packed;
            std::memcpy(&packed, pixels + i, sizeof packed);
            words = __builtin_convertvector(packed, Words);
        }
        Doubles red = channelAt<kChannel>(words, kBits);
        Doubles green = channelAt<kChannel>(words, 2 * kBits);
        Doubles blue = channelAt<kChannel>(words, 3 * kBits);
        Doubles turn, scale;
        std::memcpy(&turn, turns + i, sizeof turn);
        std::memcpy(&scale, scales + i, sizeof scale);
        Doubles hue, lightness, saturation;
        toHlsOf<kMax>(red, green, blue, hue, lightness, saturation);

        const Doubles turned = roundedToFixed((hue / 65536.0 + turn) * 65536.0);
        // scaledSaturation, and how near a half its unlimited value lies.
        const Doubles scaled = saturation / 65536.0 * scale;
        const Doubles fixed = scaled * 65536.0;
        const Doubles limited = scaled < splat(1.0) ? fixed : splat(65536.0);
        const Doubles scaledSaturation = floorOf(limited + 0.5);
        const Doubles fromHalf = fixed < splat(65537.0) ? fixed - floorOf(fixed) - 0.5 : splat(1.0);
        const auto near = (fromHalf < 1.0 / 268435456.0) & (fromHalf > -1.0 / 268435456.0);

        fromHlsOf<kMax>(turned, lightness, scaledSaturation, red, green, blue);
        // Times the brightness: a channel's product with a float is exact
        // in a double, so its rounding to float is the float product.
        Floats factors;
        std::memcpy(&factors, brightness + i, sizeof factors);
        const Doubles factor = __builtin_convertvector(factors, Doubles);
        // The limited products are whole numbers after truncation, which the
        // floor makes of these values at least 0.
        words = (words & kChannel) |
                bitsOf<kChannel>(floorOf(brightenedOf<kMax>(red * factor))) << kBits |
                bitsOf<kChannel>(floorOf(brightenedOf<kMax>(green * factor))) << (2 * kBits) |
                bitsOf<kChannel>(floorOf(brightenedOf<kMax>(blue * factor))) << (3 * kBits);
        if constexpr (deep) {
            std::memcpy(pixels + i, &words, sizeof words);
        } else {
            const Halves packed = __builtin_convertvector(words, Halves);
            std::memcpy(pixels + i, &packed, sizeof packed);
        }
        for (int k = 0; k < kLanes; ++k) unsure[i + k] = near[k] != 0;
    }
    colourMapScalar(pixels + i, count - i, turns + i, scales + i, brightness + i, unsure + i);
}

// The overlay's store of a float result: limited to 0 and the channel
// maximum (NaN to 0), then truncated, as the bits of the whole number. The
// floor of a float from 0 to 2^16 takes 2^23 added and taken away (the
// nearest whole number), one less where that rounded up; 2^23 plus it holds
// it in its last bits.
template <unsigned kMax>
[[gnu::always_inline]] inline Ints overlaidBitsOf(Floats value) {
    constexpr float kTop = kMax;
    constexpr float kWhole = 8388608.0f;  // 2^23
    const Floats positive = value > 0.0f ? value : Floats{};
    const Floats limited = positive < kTop ? positive : Floats{} + kTop;
    const Floats nearest = (limited + kWhole) - kWhole;
    const Floats whole = nearest > limited ? nearest - 1.0f : nearest;
    return (Ints)(whole + kWhole) & 0xFFFF;
}

// overlaidBitsOf's value as a float.
template <unsigned kMax>
[[gnu::always_inline]] inline Floats overlaidFloat(Floats value) {
    return __builtin_convertvector(overlaidBitsOf<kMax>(value), Floats);
}

// As overlayRun (RowSampling.h), in as many lanes of 32 bits as V::Doubles
// has doubles. The protected area's steps are whole numbers here: for a
// channel c and a step s of 0.1 * max (no whole number), the pixel
// functions' truncated and limited c + s and c - s are min(c + floor(s),
// max) and max(c - ceil(s), 0). Where the grid weight is 0, adding its gain
// of 0 and storing gives the channel itself, as skipping it does.
template <typename Pixel>
void overlayInLanes(Pixel* pixels, A_long count, const float* tints, const float* stretched,
                    const float* weights) {
    using Words = typename V::Words;
    constexpr bool deep = sizeof(Pixel) == sizeof(PF_Pixel16);
    constexpr unsigned kMax = deep ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    constexpr double kStep = 0.1 * kMax;
    constexpr auto kUp = static_cast<float>(static_cast<int>(kStep));
    static_assert(kUp != kStep, "the step is no whole number");
    constexpr float kDown = kUp + 1.0f;
    constexpr float kTop = kMax;
    constexpr float kGain = 0.8f * kMax;
    constexpr int kLanes = sizeof(Floats) / sizeof(float);
    A_long i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        // Red, green and blue of each lane's pixel.
        Ints channels[3];
        Words words{};
        Halves packed{};
        if constexpr (deep) {
            std::memcpy(&words, pixels + i, sizeof words);
            for (unsigned c = 0; c < 3; ++c) {
                channels[c] = __builtin_convertvector((words >> (16 * (c + 1))) & 0xFFFFu, Ints);
            }
        } else {
            std::memcpy(&packed, pixels + i, sizeof packed);
            for (unsigned c = 0; c < 3; ++c)
                channels[c] = (Ints)((packed >> (8 * (c + 1))) & 0xFFu);
        }
        const Floats red = __builtin_convertvector(channels[0], Floats);
        const Floats green = __builtin_convertvector(channels[1], Floats);
        const Floats blue = __builtin_convertvector(channels[2], Floats);
        Floats tint, side, weight;
        std::memcpy(&tint, tints + i, sizeof tint);
        std::memcpy(&side, stretched + i, sizeof side);
        std::memcpy(&weight, weights + i, sizeof weight);
        const Floats zero{};
        const auto tinted = side != 0.0f;
        const Floats tintedRed = tinted ? red : (red - kDown > 0.0f ? red - kDown : zero);
        const Floats tintedGreen =
            tinted ? green * tint : (green + kUp < kTop ? green + kUp : zero + kTop);
        const Floats tintedBlue =
            tinted ? blue * tint : (blue - kDown > 0.0f ? blue - kDown : zero);
        // The protected area's values are whole numbers in range already,
        // which the store keeps; the tinted ones it truncates and limits.
        const Floats gain = weight * kGain;
        const Ints newRed = overlaidBitsOf<kMax>(overlaidFloat<kMax>(tintedRed) + gain);
        const Ints newGreen = overlaidBitsOf<kMax>(overlaidFloat<kMax>(tintedGreen) + gain);
        const Ints newBlue = overlaidBitsOf<kMax>(overlaidFloat<kMax>(tintedBlue) + gain);
        if constexpr (deep) {
            words = (words & 0xFFFFu) | __builtin_convertvector(newRed, Words) << 16 |
                    __builtin_convertvector(newGreen, Words) << 32 |
                    __builtin_convertvector(newBlue, Words) << 48;
            std::memcpy(pixels + i, &words, sizeof words);
        } else {
            packed = (packed & 0xFFu) | (Halves)newRed << 8 | (Halves)newGreen << 16 |
                     (Halves)newBlue << 24;
            std::memcpy(pixels + i, &packed, sizeof packed);
        }
    }
    overlayScalar(pixels + i, count - i, tints + i, stretched + i, weights + i);
}

// As gridWeights (RowSampling.h), in as many lanes of 32 bits as V::Doubles
// has doubles, for distances below 2^31 (the others by gridAxisWeight). The
// floor is the truncation; divisibility of n below 2^16 by the spacing d
// below 2^16 is n * c <= c - 1 in 32 bits with c = 2^32 / d rounded up (0
// for d = 1), the test of GridSpacing in 32 bits, which is exact for
// numerators of 16 bits and divisors of up to 16 (Lemire, Kaser and Kurz,
// 2019).
void gridWeightsInLanes(const float* rows, A_long count, float centre, const GridSpacing& grid,
                        const float* added, float* weights) {
    constexpr int kLanes = sizeof(Floats) / sizeof(float);
    if (grid.spacing == 0) {
        for (A_long i = 0; i < count; ++i) weights[i] = added[i] + 0.0f;
        return;
    }
    const std::uint32_t divisor = std::numeric_limits<std::uint32_t>::max() / grid.spacing + 1u;
    A_long i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        Floats row;
        std::memcpy(&row, rows + i, sizeof row);
        const Floats dist = (Floats)((Ints)(row - centre) & 0x7FFFFFFF);
        const auto inRange = dist < 2147483648.0f;
        const Floats bounded = inRange ? dist : Floats{};
        const Ints whole = __builtin_convertvector(bounded, Ints);
        const Floats fraction = bounded - __builtin_convertvector(whole, Floats);
        const Halves onLine = ((Halves)whole & 0xFFFFu) * divisor;
        const Halves beforeLine = (((Halves)whole + 1u) & 0xFFFFu) * divisor;
        const Floats weight = onLine <= divisor - 1u ? 1.0f - fraction
                              : ((fraction != 0.0f) & (beforeLine <= divisor - 1u)) ? fraction
                                                                                    : Floats{};
        Floats columns;
        std::memcpy(&columns, added + i, sizeof columns);
        const Floats sum = columns + weight;
        std::memcpy(weights + i, &sum, sizeof sum);
    }
    for (A_long k = 0; k < i; ++k) {
        const float dist = std::fabs(rows[k] - centre);
        if (!(dist < 2147483648.0f)) weights[k] = added[k] + gridAxisWeight(dist, grid);
    }
    for (; i < count; ++i)
        weights[i] = added[i] + gridAxisWeight(std::fabs(rows[i] - centre), grid);
}
