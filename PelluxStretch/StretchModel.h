// The stretch model: the per-render record with its per-column tables, and
// the mathematics that maps every output column to a source position. Plain
// functions over plain data; nothing here calls the host.
#pragma once

#include <cstdint>

#include "HostEffect.h"
#include "HostSuites.h"
#include "PelluxStretch_Params.h"
#include "PixelMath.h"
#include "RowSampling.h"

// What the pixel functions need of one output column, worked out once per
// render from the four per-column tables and the record.
struct StretchColumn {
    PF_Fixed sampleX;    // 16.16 input x the column samples, source origin included
    float pull;          // verticalFactor, read when `pulled`
    float tint;          // overlay: 1 - (t - x) / A, read when `stretched`
    float gridWeight;    // overlay: the grid weight of the column's input x
    float displacement;  // colour map: |sourceX - (column - E)|
    bool stretched;      // t != 0: a side column
    bool pulled;         // a side column that the vertical stretch moves
};

// One render's whole stretch configuration. It doubles as the host's
// sampling block (hence sampleParams first) and is handed to the pixel
// iterator as the reference value. Render zeroes it, fills it and frees the
// per-column tables before it returns; the pixel functions only read.
struct StretchInfo {
    PF_SampPB sampleParams;
    PF_InData inData;
    PF_ProgPtr effectRef;
    const PF_ColorCallbacks16Suite1* color16Suite;
    const PF_ColorCallbacks* colorCallbacks;
    const PF_SamplingFloatSuite1* samplingFloatSuite;     // 32 bits per channel
    const PF_ColorCallbacksFloatSuite1* colorFloatSuite;  // 32 bits, with the colour map
    bool ownSampling;             // the host offers no sampling: the pixel functions sample alone
    A_long rowLength;             // rendering by rows: the pixels of a row from its first on
    SamplingLevel samplingLevel;  // rendering by rows: the vector lanes of the runs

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
    GridSpacing grid;      // the same with its divisibility constant, set with the column terms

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

    // Per output column, from the tables above and the source origin.
    StretchColumn* columns;
    // Per output column while the colour map is on (null otherwise): the
    // shift of its pixels that the vertical stretch leaves on their row,
    // whose measure depends on the column alone.
    ColourShift* columnShifts;
    // Per output column while the overlay is on (null otherwise), apart, as
    // the row path's lanes read them: the column terms' tint, stretched (1
    // or 0) and gridWeight.
    float* overlayTints;
    float* overlayStretched;
    float* overlayGridWeights;
};

// The host's largest world side: no frame, and so no per-column table, is
// wider.
constexpr int32_t kMaxColumns = 30000;

// The declared range of both curvature sliders ends here, so a start value
// never takes more Newton steps than ceil(kMaxCurvature).
constexpr float kMaxCurvature = 10.0f;

// Rounds half away from zero, evaluated in double precision. Values beyond
// the 32-bit range saturate and NaN gives 0, so every float converts.
int32_t roundHalfAway(float value);

// f(x) and f'(x) of the curve `mode` with curvature c; writes nothing for a
// mode other than the three curves.
void getFunctionValues(float c, float x, INTERP mode, float& f, float& df);

// One Newton step on x + A * f(x) = t; updates x and returns it.
float getNewtonStep(const float& t, float& x, INTERP mode, float c, float A);

// Places the protected area and scales the curve: writes maxSideWidth,
// leftExpansion, protectedLeft, protectedRight and stretchFactor.
void getVariableCenterParameters(StretchInfo& info);

// Asked between blocks of columns while the tables are built: the host's
// abort. A non-zero answer stops the build and becomes its result.
using BuildInterrupt = PF_Err (*)(const StretchInfo& info);

// Allocates and fills the four per-column tables, every entry of each for
// every mode. An outputWidth outside 1 to kMaxColumns allocates nothing and
// is PF_Err_BAD_CALLBACK_PARAM. The pointers are stored as each table is
// allocated, so a failed allocation leaves every table that exists
// reachable from the record for release.
PF_Err getPrecomputedSampling(StretchInfo& info, BuildInterrupt interrupt = nullptr);

// Allocates and fills the column terms from the four tables, the source
// origin, the vertical mode, the centre and the grid spacing; sets `grid`.
// With the colour map on, also the column shifts of the unpulled stretched
// columns (the others' entries are never read); with the overlay on, the
// overlay's three column tables.
void getColumnTerms(StretchInfo& info);

// The input pixels that the output columns [firstColumn, endColumn) and rows
// [firstRow, endRow) sample, with each sample's bilinear neighbour, clipped
// to the layer, for a layer without a source origin. Needs the column terms. Each column's rows
// move monotonically, so the first and the last row bound them; a moved row is widened by a
// rounding margin, so that float rounding between those rows can never reach a row left out.
PF_LRect sampledInput(const StretchInfo& info, int32_t firstColumn, int32_t endColumn,
                      int32_t firstRow, int32_t endRow);

// Releases the tables and the column terms (each only if present) and nulls
// the pointers.
void releaseStretchTables(StretchInfo& info);
