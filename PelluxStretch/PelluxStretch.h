// Pellux Stretch: re-frames a layer for another picture ratio, keeping its
// height, shifting a protected area unchanged and stretching the sides
// along a curve. Declarations shared by the command handlers, the stretch
// model and the pixel functions.
#pragma once

#include <cstdint>

#include "HostEffect.h"
#include "HostSuites.h"

// Parameter indices; each index is also the parameter's id, which saved
// projects key their values by. Never renumber.
enum StretchParam {
    STRETCH_INPUT = 0,
    STRETCH_OUTPUT_FORMAT,
    STRETCH_CUSTOM_ASPECT,
    STRETCH_PROTECTED_AREA,
    STRETCH_PROTECTED_CENTER,
    STRETCH_OVERLAY,
    STRETCH_INTERP_MODE,
    STRETCH_CURVATURE,
    STRETCH_VERTICAL_GROUP,
    STRETCH_VERTICAL_MODE,
    STRETCH_VERTICAL_AMOUNT,
    STRETCH_VERTICAL_CURVATURE,
    STRETCH_VERTICAL_GROUP_END,
    STRETCH_COLORMAP_GROUP,
    STRETCH_COLORMAP_ENABLE,
    STRETCH_COLORMAP_HUE,
    STRETCH_COLORMAP_SATURATION,
    STRETCH_COLORMAP_LIGHTNESS,
    STRETCH_COLORMAP_GROUP_END,
    STRETCH_NUM_PARAMS
};

// Output format popup positions, counted from 1 as the host delivers them.
enum OutputFormatChoice {
    FORMAT_4_3 = 1,
    FORMAT_16_9 = 2,
    FORMAT_21_9 = 3,
    FORMAT_AUTO = 4,
    FORMAT_CUSTOM = 5
};

// Target ratio (width / height) per output format choice minus 1. The Auto
// entry is never read; the Custom entry is the custom slider's default.
extern const float FORMAT_ASPECTS[5];

// Interpolation curves. The horizontal popup yields its position minus 1,
// the vertical popup its position minus 3, so both share 0 to 2.
enum INTERP : int32_t {
    INTERP_NONE = -2,
    INTERP_SAME = -1,
    INTERP_LINEAR = 0,
    INTERP_EXPONENTIAL = 1,
    INTERP_GAMMA = 2
};

// One render's whole stretch configuration. It doubles as the host's
// sampling block (hence sampleParams first) and is handed to the pixel
// iterator as the reference value. Render zeroes it, fills it and frees the
// four per-column tables before it returns; the pixel functions only read.
struct StretchInfo {
    PF_SampPB sampleParams;
    PF_InData inData;
    PF_ProgPtr effectRef;
    const PF_ColorCallbacks16Suite1* color16Suite;
    const PF_ColorCallbacks* colorCallbacks;
    bool ownSampling;  // the host offers no sampling: the pixel functions sample alone

    float protectedArea;    // fraction of the input width
    float protectedCenter;  // x in downsampled input pixels
    bool showOverlay;
    INTERP interpMode;
    float curvature;
    float verticalCurvature;
    float verticalAmount;  // percent
    int32_t verticalMode;  // INTERP_NONE, INTERP_SAME or a curve
    bool colormapEnabled;
    float hue;         // degrees
    float saturation;  // "Saturation" / 40
    float lightness;   // "Lightness" / 10
    float downsampleX;
    uint16_t gridSpacing;  // overlay grid pitch in input pixels

    int32_t inputWidth;
    int32_t inputHeight;
    int32_t outputWidth;
    int32_t outputHeight;
    int32_t compWidth;
    int32_t compHeight;

    int32_t areaOriginX;
    int32_t areaOriginY;
    int32_t sourceOriginX;
    int32_t sourceOriginY;
    float centerX;
    float centerY;

    float maxSideWidth;    // S: width of the wider unprotected side
    float leftExpansion;   // E: output columns inserted on the left
    float protectedLeft;   // L
    float protectedRight;  // R
    float stretchFactor;   // A of x + A * f(x) = t

    // Per output column, outputWidth entries each.
    float* outputDistance;  // t: 0 exactly inside the protected area
    float* sourceDistance;  // x: solves x + A * f(x) = t
    float* sourceX;         // input x sampled by the column
    float* verticalFactor;  // pull towards centerY
};

// ---------------------------------------------------------------------------
// Stretch model: plain functions over plain data.

// Rounds half away from zero, evaluated in double precision.
int32_t roundHalfAway(float value);

// f(x) and f'(x) of the curve `mode` with curvature c; writes nothing for a
// mode other than the three curves.
void getFunctionValues(float c, float x, INTERP mode, float& f, float& df);

// One Newton step on x + A * f(x) = t; updates x and returns it.
float getNewtonStep(const float& t, float& x, INTERP mode, float c, float A);

// Places the protected area and scales the curve: writes maxSideWidth,
// leftExpansion, protectedLeft, protectedRight and stretchFactor.
void getVariableCenterParameters(StretchInfo& info);

// Allocates and fills the four per-column tables. The pointers are stored
// as each table is allocated, so a failed allocation leaves every table
// that exists reachable from the record for release.
void getPrecomputedSampling(StretchInfo& info);

// Releases the four tables (each only if present) and nulls the pointers.
void releaseStretchTables(StretchInfo& info);

// ---------------------------------------------------------------------------
// Frame geometry (host glue: asks the host for the composition size).

void getCompSize(PF_InData* in_data, PF_ParamDef** params, int& compWidth, int& compHeight);
void getDataDimensions(PF_InData* in_data, PF_ParamDef** params, int& inputWidth, int& inputHeight,
                       int& outputWidth, int& outputHeight, int& compWidth, int& compHeight);

// ---------------------------------------------------------------------------
// Pixel functions and visual aids.

// Converts a position to 16.16 fixed point, rounding half away from zero.
PF_Fixed toFixed(float value);

// Grid weight (0 to 2) of the input-frame point (x, y).
float getLineIntensity(float x, float y, const StretchInfo* info);

PF_Err StretchFunc8(void* refcon, A_long x, A_long y, PF_Pixel* in, PF_Pixel* out);
PF_Err StretchFunc16(void* refcon, A_long x, A_long y, PF_Pixel16* in, PF_Pixel16* out);
