// The colour map's trip through HLS in vector lanes: the conversions of
// HlsConversion.h both ways, with the hue turned and the saturation scaled
// between them, written once over V's lanes of doubles and included by
// RowSampling.cpp once per instruction set, inside that set's namespace and
// target region (no include guard on purpose).
//
// Every value the scalar conversions hold in integers is a whole number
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

// As hlsShift (RowSampling.h), V::Doubles' lanes at a time.
template <typename Pixel>
void hlsShiftInLanes(Pixel* pixels, A_long count, const double* turns, const double* scales,
                     bool* unsure) {
    using Doubles = typename V::Doubles;
    constexpr unsigned kMax = sizeof(Pixel) == sizeof(PF_Pixel16) ? PF_MAX_CHAN16 : PF_MAX_CHAN8;
    constexpr int kLanes = sizeof(Doubles) / sizeof(double);
    A_long i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        double channels[3][kLanes];
        for (int k = 0; k < kLanes; ++k) {
            channels[0][k] = pixels[i + k].red;
            channels[1][k] = pixels[i + k].green;
            channels[2][k] = pixels[i + k].blue;
        }
        Doubles red, green, blue, turn, scale;
        std::memcpy(&red, channels[0], sizeof red);
        std::memcpy(&green, channels[1], sizeof green);
        std::memcpy(&blue, channels[2], sizeof blue);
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
        std::memcpy(channels[0], &red, sizeof red);
        std::memcpy(channels[1], &green, sizeof green);
        std::memcpy(channels[2], &blue, sizeof blue);
        using Channel = decltype(pixels->red);
        for (int k = 0; k < kLanes; ++k) {
            pixels[i + k].red = static_cast<Channel>(channels[0][k]);
            pixels[i + k].green = static_cast<Channel>(channels[1][k]);
            pixels[i + k].blue = static_cast<Channel>(channels[2][k]);
            unsure[i + k] = near[k] != 0;
        }
    }
    hlsShiftScalar(pixels + i, count - i, turns + i, scales + i, unsure + i);
}
