// Entry point and command handlers: identity, parameters, UI state, frame
// geometry and the render driver. The stretch mathematics lives in
// StretchModel.cpp, the per-pixel work in PixelFunctions.cpp.
#include "PelluxStretch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

#include "PelluxStretch_Strings.h"
#include "PelluxStretch_Version.h"
#include "PixelFunctions.h"
#include "StretchModel.h"
#include "SuiteHelpers.h"

const float FORMAT_ASPECTS[5] = {4.0f / 3.0f, 16.0f / 9.0f, 64.0f / 27.0f, 0.0f, 2.0f};

// The item suite writes the composition size straight into our int
// out-parameters.
static_assert(std::is_same<int, A_long>::value, "A_long must be int");

namespace {

float downsampleFactor(const PF_RationalScale& scale) {
    return static_cast<float>(scale.num) / static_cast<float>(scale.den);
}

bool withinWorldSide(int pixels) { return pixels >= 1 && pixels <= kMaxColumns; }

// A composition size the host could make a buffer of. Anything else (the
// host's composition calls failed, or a side rounds to 0 at this
// resolution) counts as unknown.
bool compositionKnown(int compWidth, int compHeight) {
    return withinWorldSide(compWidth) && withinWorldSide(compHeight);
}

// Auto draws into the composition's frame; when the composition size is not
// known the stretched picture itself is the buffer, as for a fixed ratio.
bool usesCompositionFrame(int formatChoice, int compWidth, int compHeight) {
    return formatChoice == FORMAT_AUTO && compositionKnown(compWidth, compHeight);
}

// Width that gives the picture the target ratio at the input's height. A
// ratio that cannot be formed (a composition of no size makes 0/0) falls back
// to the input's own ratio, so no NaN reaches the geometry.
int stretchedWidth(int inputWidth, int inputHeight, float downsampleX, float downsampleY,
                   float aspect) {
    const float width = ((static_cast<float>(inputHeight) * downsampleX) / downsampleY) * aspect;
    if (!(aspect > 0.0f) || !std::isfinite(width)) return inputWidth;
    return roundHalfAway(width);
}

// Half the difference of two sizes, truncated towards zero: the offset that
// centres the smaller picture in the larger one.
A_long centeringOffset(int outer, int inner) {
    return static_cast<A_long>((static_cast<float>(outer) - static_cast<float>(inner)) / 2.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Control ranges, declared to the host and applied where values are read

namespace {

struct SliderRange {
    float min;
    float max;
    float dephault;
};

constexpr SliderRange kCustomAspectRange{1, 5, 2};  // FORMAT_ASPECTS' Custom entry
constexpr SliderRange kProtectedAreaRange{1, 100, 10};
constexpr SliderRange kProtectedCenterRange{0, 100, 50};
constexpr SliderRange kCurvatureRange{1, kMaxCurvature, 3};
constexpr SliderRange kVerticalAmountRange{0, 100, 50};
constexpr SliderRange kColourScaleRange{-100, 100, 0};

constexpr A_short kFormatChoices = 5;
constexpr A_short kInterpChoices = 3;
constexpr A_short kInterpDefault = 2;  // "Exponential"
constexpr A_short kVerticalChoices = 5;
constexpr A_short kVerticalDefault = 2;  // "Same"

// Every value the host delivers, as the effect uses it. A project, an
// expression or a host can deliver anything: a slider's value is limited to
// its declared range, an infinity taking the nearest bound and NaN the
// default; a popup position the popup does not have is its default; a
// checkbox is on for any value but 0.
struct Settings {
    A_long format;  // popup positions, counted from 1
    A_long interpMode;
    A_long verticalMode;
    double customAspect;
    double protectedArea;  // percent
    double protectedCenter;
    double curvature;
    double verticalAmount;
    double verticalCurvature;
    double saturation;
    double lightness;
    PF_Fixed hue;
    bool overlay;
    bool colormap;
    bool pixelAspect;  // the ratio is the picture's as shown, not in pixels
};

double sliderValue(const PF_ParamDef& def, const SliderRange& range) {
    const double value = def.u.fs_d.value;
    if (std::isnan(value)) return range.dephault;
    return std::clamp(value, static_cast<double>(range.min), static_cast<double>(range.max));
}

A_long popupValue(const PF_ParamDef& def, A_short choices, A_short dephault) {
    const A_long value = def.u.pd.value;
    return value >= 1 && value <= choices ? value : dephault;
}

// The pixel aspect control, where the host hands it.
bool usesPixelAspect(const PF_InData* in_data, PF_ParamDef* params[]) {
    return in_data->num_params > STRETCH_USE_PIXEL_ASPECT &&
           params[STRETCH_USE_PIXEL_ASPECT] != nullptr &&
           params[STRETCH_USE_PIXEL_ASPECT]->u.bd.value != 0;
}

// Width over height of one pixel; a shape that is not a positive ratio
// counts as square.
float pixelShape(A_long num, A_u_long den) {
    const float shape = static_cast<float>(num) / static_cast<float>(den);
    return num > 0 && den > 0 && std::isfinite(shape) ? shape : 1.0f;
}

// Tells the user what went wrong, through the host's error display.
void reportError(PF_OutData* out_data, const char* message) {
    if (out_data == nullptr) return;
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", message);
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
}

// The parameter array must hold every parameter the effect declared; a host
// that hands fewer is refused before anything is read.
PF_Err readSettings(const PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                    Settings& settings) {
    // A host that hands the parameters of the version before the pixel
    // aspect control renders as that version did.
    bool complete = params != nullptr && in_data->num_params >= STRETCH_USE_PIXEL_ASPECT;
    for (int i = 0; complete && i < STRETCH_USE_PIXEL_ASPECT; ++i) complete = params[i] != nullptr;
    if (!complete) {
        char message[PF_MAX_EFFECT_MSG_LEN + 1];
        std::snprintf(message, sizeof message,
                      "Pellux Stretch received %d of its %d parameters. Re-apply the effect to "
                      "the layer.",
                      static_cast<int>(params == nullptr ? 0 : in_data->num_params),
                      static_cast<int>(STRETCH_NUM_PARAMS));
        reportError(out_data, message);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    settings.format = popupValue(*params[STRETCH_OUTPUT_FORMAT], kFormatChoices, FORMAT_AUTO);
    settings.interpMode = popupValue(*params[STRETCH_INTERP_MODE], kInterpChoices, kInterpDefault);
    settings.verticalMode =
        popupValue(*params[STRETCH_VERTICAL_MODE], kVerticalChoices, kVerticalDefault);
    settings.customAspect = sliderValue(*params[STRETCH_CUSTOM_ASPECT], kCustomAspectRange);
    settings.protectedArea = sliderValue(*params[STRETCH_PROTECTED_AREA], kProtectedAreaRange);
    settings.protectedCenter =
        sliderValue(*params[STRETCH_PROTECTED_CENTER], kProtectedCenterRange);
    settings.curvature = sliderValue(*params[STRETCH_CURVATURE], kCurvatureRange);
    settings.verticalAmount = sliderValue(*params[STRETCH_VERTICAL_AMOUNT], kVerticalAmountRange);
    settings.verticalCurvature = sliderValue(*params[STRETCH_VERTICAL_CURVATURE], kCurvatureRange);
    settings.saturation = sliderValue(*params[STRETCH_COLORMAP_SATURATION], kColourScaleRange);
    settings.lightness = sliderValue(*params[STRETCH_COLORMAP_LIGHTNESS], kColourScaleRange);
    settings.hue = params[STRETCH_COLORMAP_HUE]->u.ad.value;
    settings.overlay = params[STRETCH_OVERLAY]->u.bd.value != 0;
    settings.colormap = params[STRETCH_COLORMAP_ENABLE]->u.bd.value != 0;
    settings.pixelAspect = usesPixelAspect(in_data, params);
    return PF_Err_NONE;
}

// The render resolution must be a positive ratio and the layer must have a
// size; otherwise no frame can be made of it.
PF_Err checkResolution(const PF_InData* in_data, PF_OutData* out_data) {
    const auto positive = [](const PF_RationalScale& s) { return s.num > 0 && s.den > 0; };
    if (!positive(in_data->downsample_x) || !positive(in_data->downsample_y) ||
        in_data->width < 1 || in_data->height < 1) {
        char message[PF_MAX_EFFECT_MSG_LEN + 1];
        std::snprintf(message, sizeof message,
                      "Pellux Stretch cannot render a layer of %d x %d pixels at the resolution "
                      "%d/%u x %d/%u; the host must give a size and a positive resolution.",
                      static_cast<int>(in_data->width), static_cast<int>(in_data->height),
                      static_cast<int>(in_data->downsample_x.num),
                      static_cast<unsigned>(in_data->downsample_x.den),
                      static_cast<int>(in_data->downsample_y.num),
                      static_cast<unsigned>(in_data->downsample_y.den));
        reportError(out_data, message);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

// The input and the stretched picture (the output buffer, or on the Auto
// path the temporary world) must each fit a host world. Frame setup and
// render both ask, so they accept the same frames.
PF_Err checkFrame(PF_OutData* out_data, int inputWidth, int inputHeight, int outputWidth) {
    if (withinWorldSide(inputWidth) && withinWorldSide(inputHeight) &&
        withinWorldSide(outputWidth)) {
        return PF_Err_NONE;
    }
    char message[PF_MAX_EFFECT_MSG_LEN + 1];
    std::snprintf(message, sizeof message,
                  "Pellux Stretch would stretch a %d x %d layer to %d x %d pixels; each side must "
                  "be from 1 to %d. Choose another output format or a smaller layer.",
                  inputWidth, inputHeight, outputWidth, inputHeight, static_cast<int>(kMaxColumns));
    reportError(out_data, message);
    return PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace

// ---------------------------------------------------------------------------
// Identity

static PF_Err About(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                    PF_LayerDef* /*output*/) {
    in_data->utils->ansi.sprintf(out_data->return_msg, "%s v%d.%d\r%s", GetStringPtr(StrID_Name),
                                 PELLUX_MAJOR_VERSION, PELLUX_MINOR_VERSION,
                                 GetStringPtr(StrID_Description));
    return PF_Err_NONE;
}

static PF_Err GlobalSetup(PF_InData* /*in_data*/, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                          PF_LayerDef* /*output*/) {
    out_data->my_version = pellux_identity::kVersion;
    out_data->out_flags = pellux_identity::kOutFlags;
    out_data->out_flags2 = pellux_identity::kOutFlags2;
    return PF_Err_NONE;
}

// ---------------------------------------------------------------------------
// Parameters
//
// One definition record is reused for every declaration. Popups, sliders and
// group starts clear all of it first. Checkboxes and the angle clear only the
// type-specific part and write their own name, so they keep the flags the
// previous declaration left: the "Stretch Colormapping" checkbox's "cannot
// time vary" flag carries on into the Hue angle that follows it. Group ends
// write only their type and id, so each keeps the rest of the record, the
// name of the control declared before it included.

namespace {

class ParamDeclarer {
public:
    explicit ParamDeclarer(PF_InData* in_data) : in_data_(in_data) {
        std::memset(&def_, 0, sizeof def_);
    }

    PF_Err popup(StretchParam id, const char* name, A_short numChoices, A_short dephault,
                 const char* choices) {
        std::memset(&def_, 0, sizeof def_);
        def_.flags = PF_ParamFlag_CANNOT_TIME_VARY;
        def_.param_type = PF_Param_POPUP;
        in_data_->utils->ansi.strcpy(def_.name, name);
        def_.u.pd.value = dephault;
        def_.u.pd.dephault = dephault;
        def_.u.pd.num_choices = numChoices;
        def_.u.pd.u.namesptr = choices;
        return add(id);
    }

    PF_Err floatSlider(StretchParam id, const char* name, const SliderRange& range,
                       A_short precision, PF_ValueDisplayFlags displayFlags) {
        const float min = range.min;
        const float max = range.max;
        const float dephault = range.dephault;
        std::memset(&def_, 0, sizeof def_);
        def_.flags = PF_ParamFlag_NONE;
        def_.param_type = PF_Param_FLOAT_SLIDER;
        in_data_->utils->ansi.strcpy(def_.name, name);
        def_.u.fs_d.valid_min = min;
        def_.u.fs_d.slider_min = min;
        def_.u.fs_d.valid_max = max;
        def_.u.fs_d.slider_max = max;
        def_.u.fs_d.value = dephault;
        def_.u.fs_d.dephault = dephault;
        def_.u.fs_d.precision = precision;
        def_.u.fs_d.display_flags = displayFlags;
        def_.u.fs_d.curve_tolerance = 0.05f;
        return add(id);
    }

    // The checkbox and the angle keep the record's flags as the previous
    // declaration left them, but not its type-specific part: there a slider's
    // value would fill the checkbox's reserved bytes, and the checkbox's label
    // pointer would become the angle's valid range.
    PF_Err checkbox(StretchParam id, const char* name, const char* label) {
        std::memset(&def_.u, 0, sizeof def_.u);
        def_.param_type = PF_Param_CHECKBOX;
        in_data_->utils->ansi.strcpy(def_.name, name);
        def_.u.bd.value = 0;
        def_.u.bd.dephault = 0;
        def_.u.bd.u.nameptr = label;
        def_.flags |= PF_ParamFlag_CANNOT_TIME_VARY;
        return add(id);
    }

    // A checkbox added after projects were saved with the effect: on for a
    // new instance (its default), off where an older project applies it
    // (its value, which the host takes for parameters the project lacks).
    PF_Err checkboxOnForNewInstances(StretchParam id, const char* name, const char* label) {
        std::memset(&def_, 0, sizeof def_);
        def_.flags = PF_ParamFlag_CANNOT_TIME_VARY | PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS;
        def_.param_type = PF_Param_CHECKBOX;
        in_data_->utils->ansi.strcpy(def_.name, name);
        def_.u.bd.value = 0;
        def_.u.bd.dephault = 1;
        def_.u.bd.u.nameptr = label;
        return add(id);
    }

    PF_Err angle(StretchParam id, const char* name) {
        std::memset(&def_.u, 0, sizeof def_.u);
        def_.param_type = PF_Param_ANGLE;
        in_data_->utils->ansi.strcpy(def_.name, name);
        def_.u.ad.value = 0;
        def_.u.ad.dephault = 0;
        return add(id);
    }

    PF_Err groupStart(StretchParam id, const char* name) {
        std::memset(&def_, 0, sizeof def_);
        def_.flags = PF_ParamFlag_NONE;
        def_.param_type = PF_Param_GROUP_START;
        in_data_->utils->ansi.strcpy(def_.name, name);
        return add(id);
    }

    PF_Err groupEnd(StretchParam id) {
        def_.param_type = PF_Param_GROUP_END;
        return add(id);
    }

private:
    PF_Err add(StretchParam id) {
        def_.uu.id = id;
        return in_data_->inter.add_param(in_data_->effect_ref, -1, &def_);
    }

    PF_InData* in_data_;
    PF_ParamDef def_;
};

}  // namespace

static PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* /*params*/[],
                          PF_LayerDef* /*output*/) {
    ParamDeclarer declare(in_data);
    PF_Err err = PF_Err_NONE;
    const PF_ValueDisplayFlags percent = PF_ValueDisplayFlag_PERCENT;
    const PF_ValueDisplayFlags plain = PF_ValueDisplayFlag_NONE;

    if ((err = declare.popup(STRETCH_OUTPUT_FORMAT, "Output format", kFormatChoices, FORMAT_AUTO,
                             "4:3|16:9|21:9 (true 64:27)|Auto|Custom")))
        return err;
    if ((err = declare.floatSlider(STRETCH_CUSTOM_ASPECT, "Custom Aspect Ratio", kCustomAspectRange,
                                   2, plain)))
        return err;
    if ((err = declare.floatSlider(STRETCH_PROTECTED_AREA, "Protected Area", kProtectedAreaRange, 0,
                                   percent)))
        return err;
    if ((err = declare.floatSlider(STRETCH_PROTECTED_CENTER, "Protected Center",
                                   kProtectedCenterRange, 2, percent)))
        return err;
    if ((err = declare.checkbox(STRETCH_OVERLAY, "Stretching Overlay", "Show"))) return err;
    if ((err = declare.popup(STRETCH_INTERP_MODE, "Interpolation Mode", kInterpChoices,
                             kInterpDefault, "Linear|Exponential|Gamma")))
        return err;
    if ((err = declare.floatSlider(STRETCH_CURVATURE, "Curvature", kCurvatureRange, 1, plain)))
        return err;
    if ((err = declare.groupStart(STRETCH_VERTICAL_GROUP, "Vertical Stretch"))) return err;
    if ((err = declare.popup(STRETCH_VERTICAL_MODE, "Interpolation Mode", kVerticalChoices,
                             kVerticalDefault, "None|Same|Linear|Exponential|Gamma")))
        return err;
    if ((err = declare.floatSlider(STRETCH_VERTICAL_AMOUNT, "Amount", kVerticalAmountRange, 1,
                                   percent)))
        return err;
    if ((err = declare.floatSlider(STRETCH_VERTICAL_CURVATURE, "Curvature", kCurvatureRange, 1,
                                   plain)))
        return err;
    if ((err = declare.groupEnd(STRETCH_VERTICAL_GROUP_END))) return err;
    if ((err = declare.groupStart(STRETCH_COLORMAP_GROUP, "Colormapping"))) return err;
    if ((err = declare.checkbox(STRETCH_COLORMAP_ENABLE, "Stretch Colormapping", "Enable")))
        return err;
    if ((err = declare.angle(STRETCH_COLORMAP_HUE, "Hue"))) return err;
    if ((err = declare.floatSlider(STRETCH_COLORMAP_SATURATION, "Saturation", kColourScaleRange, 1,
                                   plain)))
        return err;
    if ((err = declare.floatSlider(STRETCH_COLORMAP_LIGHTNESS, "Lightness", kColourScaleRange, 1,
                                   plain)))
        return err;
    if ((err = declare.groupEnd(STRETCH_COLORMAP_GROUP_END))) return err;
    if ((err = declare.checkboxOnForNewInstances(STRETCH_USE_PIXEL_ASPECT, "Use Pixel Aspect Ratio",
                                                 "On")))
        return err;

    out_data->num_params = STRETCH_NUM_PARAMS;
    return PF_Err_NONE;
}

// ---------------------------------------------------------------------------
// Parameter UI state: grey out the controls that the current choices make
// meaningless. Only PF_PUI_DISABLED changes; values are never touched.

static PF_Err UpdateUI(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                       PF_LayerDef* /*output*/) {
    Settings settings{};
    if (const PF_Err err = readSettings(in_data, out_data, params, settings)) return err;
    AEFX_SuiteScoper<PF_ParamUtilsSuite3> paramUtils(in_data, kPFParamUtilsSuite,
                                                     kPFParamUtilsSuiteVersion3);

    const A_long horizontal = settings.interpMode - 1;
    const A_long vertical = settings.verticalMode - 3;
    const bool colormapOff = !settings.colormap;
    const bool notCustom = settings.format != FORMAT_CUSTOM;

    // In the order the host is told; the first failure stops the rest.
    const struct {
        StretchParam index;
        bool disabled;
    } updates[] = {
        {STRETCH_CURVATURE, horizontal == INTERP_LINEAR},
        {STRETCH_VERTICAL_CURVATURE, vertical <= INTERP_LINEAR},
        {STRETCH_VERTICAL_AMOUNT, vertical == INTERP_NONE},
        {STRETCH_COLORMAP_HUE, colormapOff},
        {STRETCH_COLORMAP_SATURATION, colormapOff},
        {STRETCH_COLORMAP_LIGHTNESS, colormapOff},
        {STRETCH_CUSTOM_ASPECT, notCustom},
    };

    PF_Err err = PF_Err_NONE;
    for (const auto& update : updates) {
        PF_ParamDef copy = *params[update.index];
        if (update.disabled) {
            copy.ui_flags |= PF_PUI_DISABLED;
        } else {
            copy.ui_flags &= ~PF_PUI_DISABLED;
        }
        if (!err) err = paramUtils->PF_UpdateParamUI(in_data->effect_ref, update.index, &copy);
    }
    return err;
}

// ---------------------------------------------------------------------------
// Frame geometry

namespace {

// The composition's size at the render resolution (host glue: asks the host).
// Only Auto needs it. A host without the composition suites gets 516 and a
// message saying so.
// With `compShape`, also the composition's pixel shape (1 where the host
// cannot say).
PF_Err getCompSize(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params, int& compWidth,
                   int& compHeight, float* compShape) {
    if (in_data->appl_id == PF_APPL_ID_PREMIERE) {
        // Premiere Pro has no composition: the layer's own buffer is the frame.
        compWidth = params[STRETCH_INPUT]->u.ld.width;
        compHeight = params[STRETCH_INPUT]->u.ld.height;
        if (compShape != nullptr) {
            *compShape =
                pixelShape(in_data->pixel_aspect_ratio.num, in_data->pixel_aspect_ratio.den);
        }
        return PF_Err_NONE;
    }

    try {
        AEGP_SuiteHandler suites(in_data->pica_basicP);
        AEGP_LayerH layer = nullptr;
        AEGP_CompH comp = nullptr;
        AEGP_ItemH item = nullptr;
        A_Err err = suites.PFInterfaceSuite1()->AEGP_GetEffectLayer(in_data->effect_ref, &layer);
        if (!err) err = suites.LayerSuite1()->AEGP_GetLayerParentComp(layer, &comp);
        if (!err) err = suites.CompSuite1()->AEGP_GetItemFromComp(comp, &item);
        if (!err) err = suites.ItemSuite8()->AEGP_GetItemDimensions(item, &compWidth, &compHeight);
        A_Ratio shape{1, 1};
        if (!err && compShape != nullptr &&
            !suites.ItemSuite8()->AEGP_GetItemPixelAspectRatio(item, &shape)) {
            *compShape = pixelShape(shape.num, shape.den);
        }
    } catch (A_Err missing) {
        reportError(out_data,
                    "Pellux Stretch's Auto format takes the composition's shape, but this host "
                    "offers no composition (the AEGP Layer, Comp and Item suites). Choose a fixed "
                    "output format or Custom.");
        return missing;
    }

    // A failed call leaves the caller's values (0), so the size reads 0 x 0.
    compWidth =
        roundHalfAway(downsampleFactor(in_data->downsample_x) * static_cast<float>(compWidth));
    compHeight =
        roundHalfAway(downsampleFactor(in_data->downsample_y) * static_cast<float>(compHeight));
    return PF_Err_NONE;
}

// The input's size at the render resolution, the stretched picture's for the
// chosen format, and, for Auto, the composition's (0 x 0 otherwise).
PF_Err getDataDimensions(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef** params,
                         int& inputWidth, int& inputHeight, int& outputWidth, int& outputHeight,
                         int& compWidth, int& compHeight) {
    const float downsampleX = downsampleFactor(in_data->downsample_x);
    const float downsampleY = downsampleFactor(in_data->downsample_y);
    inputWidth = roundHalfAway(downsampleX * static_cast<float>(in_data->width));
    inputHeight = roundHalfAway(downsampleY * static_cast<float>(in_data->height));

    const A_long format = popupValue(*params[STRETCH_OUTPUT_FORMAT], kFormatChoices, FORMAT_AUTO);
    const bool shown = usesPixelAspect(in_data, params);
    float aspect;
    if (format == FORMAT_AUTO) {
        float compShape = 1.0f;
        if (const PF_Err err = getCompSize(in_data, out_data, params, compWidth, compHeight,
                                           shown ? &compShape : nullptr)) {
            return err;
        }
        // Without a known composition the input keeps its own ratio.
        aspect = compositionKnown(compWidth, compHeight)
                     ? static_cast<float>(compWidth) * compShape / static_cast<float>(compHeight)
                     : 0.0f;
    } else if (format == FORMAT_CUSTOM) {
        aspect =
            static_cast<float>(sliderValue(*params[STRETCH_CUSTOM_ASPECT], kCustomAspectRange));
    } else {
        aspect = FORMAT_ASPECTS[format - 1];
    }

    // The ratio is the picture's as shown: pixels that show wider than tall
    // need fewer of them for the same width on screen.
    if (shown && aspect > 0.0f) {
        aspect /= pixelShape(in_data->pixel_aspect_ratio.num, in_data->pixel_aspect_ratio.den);
    }

    outputWidth = stretchedWidth(inputWidth, inputHeight, downsampleX, downsampleY, aspect);
    outputHeight = inputHeight;
    return PF_Err_NONE;
}

}  // namespace

namespace {

// The output buffer of a frame: its size, and where the input's top-left
// lies in it.
struct FrameExtent {
    A_long width;
    A_long height;
    PF_Point origin;
    int compWidth;  // Auto's composition at the render resolution, 0 x 0 otherwise
    int compHeight;
    bool placesInput;  // false: the host's own placement (Premiere's composition frame)
};

PF_Err frameExtent(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   FrameExtent& extent) {
    Settings settings{};
    PF_Err err = readSettings(in_data, out_data, params, settings);
    if (!err) err = checkResolution(in_data, out_data);
    if (err) return err;
    int inputWidth = 0, inputHeight = 0, outputWidth = 0, outputHeight = 0;
    int compWidth = 0, compHeight = 0;
    if ((err = getDataDimensions(in_data, out_data, params, inputWidth, inputHeight, outputWidth,
                                 outputHeight, compWidth, compHeight)) ||
        (err = checkFrame(out_data, inputWidth, inputHeight, outputWidth))) {
        return err;
    }
    extent = {outputWidth, outputHeight, {0, 0}, compWidth, compHeight, true};
    if (!usesCompositionFrame(settings.format, compWidth, compHeight)) {
        extent.origin.h = centeringOffset(outputWidth, inputWidth);
        extent.origin.v = centeringOffset(outputHeight, inputHeight);
    } else {
        extent.width = compWidth;
        extent.height = compHeight;
        extent.placesInput = in_data->appl_id != PF_APPL_ID_PREMIERE;
        if (extent.placesInput) {
            extent.origin.h = centeringOffset(compWidth, inputWidth);
            extent.origin.v = centeringOffset(compHeight, inputHeight);
        }
    }
    return PF_Err_NONE;
}

}  // namespace

static PF_Err FrameSetup(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                         PF_LayerDef* /*output*/) {
    FrameExtent extent{};
    if (const PF_Err err = frameExtent(in_data, out_data, params, extent)) return err;
    out_data->width = extent.width;
    out_data->height = extent.height;
    if (extent.placesInput) out_data->origin = extent.origin;
    return PF_Err_NONE;
}

// ---------------------------------------------------------------------------
// Render driver

namespace {

// Frees the record's tables however Render is left, a thrown error or a
// failed table allocation included.
class StretchTablesGuard {
public:
    explicit StretchTablesGuard(StretchInfo& info) : info_(info) {}
    ~StretchTablesGuard() { releaseStretchTables(info_); }
    StretchTablesGuard(const StretchTablesGuard&) = delete;
    StretchTablesGuard& operator=(const StretchTablesGuard&) = delete;

private:
    StretchInfo& info_;
};

// The Auto path's temporary world, disposed on every exit once created.
class TemporaryWorld {
public:
    explicit TemporaryWorld(const PF_InData* in_data) : in_data_(in_data) {
        std::memset(&world_, 0, sizeof world_);
    }
    ~TemporaryWorld() {
        if (!created_) return;
        if (suite_ != nullptr) {
            suite_->PF_DisposeWorld(in_data_->effect_ref, &world_);
        } else {
            in_data_->utils->dispose_world(in_data_->effect_ref, &world_);
        }
    }
    TemporaryWorld(const TemporaryWorld&) = delete;
    TemporaryWorld& operator=(const TemporaryWorld&) = delete;

    PF_Err create(A_long width, A_long height, PF_NewWorldFlags flags) {
        const PF_Err err =
            in_data_->utils->new_world(in_data_->effect_ref, width, height, flags, &world_);
        created_ = err == PF_Err_NONE;
        return err;
    }
    // Cleared, of a pixel format, and disposed through the same suite,
    // which the caller holds for longer than this world.
    PF_Err createWith(const PF_WorldSuite2* suite, A_long width, A_long height,
                      PF_PixelFormat format) {
        const PF_Err err =
            suite->PF_NewWorld(in_data_->effect_ref, width, height, true, format, &world_);
        created_ = err == PF_Err_NONE;
        if (created_) suite_ = suite;
        return err;
    }
    PF_EffectWorld* get() { return &world_; }

private:
    const PF_InData* in_data_;
    PF_EffectWorld world_;
    bool created_ = false;
    const PF_WorldSuite2* suite_ = nullptr;
};

// The 16-bit colour converters, held for the iteration and released once
// acquired, also when the iteration fails or the iterate scope throws.
class Color16Suite {
public:
    Color16Suite(PF_InData* in_data, PF_OutData* out_data)
        : in_data_(in_data), out_data_(out_data) {}
    ~Color16Suite() {
        // Unwinding with an error already on its way: no message of our own.
        if (held_)
            AEFX_ReleaseSuite(in_data_, nullptr, kPFColor16Suite, kPFColor16SuiteVersion1, "");
    }
    Color16Suite(const Color16Suite&) = delete;
    Color16Suite& operator=(const Color16Suite&) = delete;

    PF_Err acquire(const PF_ColorCallbacks16Suite1*& suite) {
        void* acquired = nullptr;
        const PF_Err err =
            AEFX_AcquireSuite(in_data_, out_data_, kPFColor16Suite, kPFColor16SuiteVersion1,
                              "Couldn't load suite.", &acquired);
        held_ = err == PF_Err_NONE;
        if (held_) suite = static_cast<const PF_ColorCallbacks16Suite1*>(acquired);
        return err;
    }

    // Releases the suite. A failure is reported to the user only when it is
    // the render's first error, so an earlier error keeps its own message.
    PF_Err release(PF_Err earlier) {
        held_ = false;
        const PF_Err err =
            AEFX_ReleaseSuite(in_data_, earlier ? nullptr : out_data_, kPFColor16Suite,
                              kPFColor16SuiteVersion1, "Couldn't release suite");
        return earlier ? earlier : err;
    }

private:
    PF_InData* in_data_;
    PF_OutData* out_data_;
    bool held_ = false;
};

void fillSettings(const Settings& settings, StretchInfo& info) {
    info.protectedArea = static_cast<float>(settings.protectedArea) / 100.0f;
    info.showOverlay = settings.overlay;
    info.interpMode = static_cast<INTERP>(settings.interpMode - 1);
    info.curvature = static_cast<float>(settings.curvature);
    info.verticalMode = settings.verticalMode - 3;
    info.verticalAmount = static_cast<float>(settings.verticalAmount);
    info.verticalCurvature = static_cast<float>(settings.verticalCurvature);
    info.colormapEnabled = settings.colormap;
    info.hue = static_cast<float>(settings.hue / 65536.0);
    info.saturation = static_cast<float>(settings.saturation) / 40.0f;
    info.lightness = static_cast<float>(settings.lightness) / 10.0f;
}

// The host's abort, asked while the tables are built; a host that offers
// none never aborts.
PF_Err hostAbort(const StretchInfo& info) {
    return info.inData.inter.abort != nullptr ? info.inData.inter.abort(info.effectRef)
                                              : PF_Err_NONE;
}

// The rows an extent hint spans, when they are a count of the area's rows;
// otherwise the area's own.
A_long progressLines(const PF_Rect& hint, const PF_Rect& area) {
    const std::int64_t lines = std::int64_t{hint.bottom} - hint.top;
    const std::int64_t areaLines = std::int64_t{area.bottom} - area.top;
    return static_cast<A_long>(lines >= 0 && lines <= areaLines ? lines : areaLines);
}

// A world the effect can write: pixel memory and a positive size.
bool writableWorld(const PF_EffectWorld* world) {
    return world != nullptr && world->data != nullptr && world->width > 0 && world->height > 0;
}

}  // namespace

namespace {

enum class Bits { Eight, Sixteen, Float };

// The temporary world of a depth: 8 and 16 bits through the utility
// callbacks, float through the world suite (`worlds`), which takes a pixel
// format.
PF_Err createTemporary(TemporaryWorld& world, const PF_WorldSuite2* worlds, Bits bits, A_long width,
                       A_long height) {
    if (bits != Bits::Float) {
        return world.create(width, height,
                            PF_NewWorldFlag_CLEAR_PIXELS |
                                (bits == Bits::Sixteen ? PF_NewWorldFlag_DEEP_PIXELS : 0));
    }
    return world.createWith(worlds, width, height, PF_PixelFormat_ARGB128);
}

// Fills the zeroed record and its tables for `settings`: everything the
// pixel functions read but the sampling suites and the iteration area. The
// input world's pixel (0, 0) lies at `inputOrigin` of the input.
PF_Err buildStretch(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                    const Settings& settings, PF_Point inputOrigin, StretchInfo& info) {
    info.sampleParams.src = &params[STRETCH_INPUT]->u.ld;
    info.effectRef = in_data->effect_ref;
    info.inData = *in_data;

    fillSettings(settings, info);
    info.downsampleX = downsampleFactor(in_data->downsample_x);
    info.gridSpacing = static_cast<uint16_t>(roundHalfAway(100.0f * info.downsampleX));
    info.protectedCenter = static_cast<float>(settings.protectedCenter) / 100.0f *
                           static_cast<float>(in_data->width - 1) * info.downsampleX;

    PF_Err err = PF_Err_NONE;
    if ((err = getDataDimensions(in_data, out_data, params, info.inputWidth, info.inputHeight,
                                 info.outputWidth, info.outputHeight, info.compWidth,
                                 info.compHeight)) ||
        (err = checkFrame(out_data, info.inputWidth, info.inputHeight, info.outputWidth))) {
        return err;
    }
    info.centerX = static_cast<float>(info.inputWidth) / 2.0f;
    info.centerY = static_cast<float>(info.inputHeight) / 2.0f;

    // Space that earlier effects left around the input moves every sample,
    // and so does an input world that starts inside the layer (a smart
    // render's checkout of a part); the column terms include both.
    info.sourceOriginX = in_data->pre_effect_source_origin_x - inputOrigin.h;
    info.sourceOriginY = in_data->pre_effect_source_origin_y - inputOrigin.v;

    getVariableCenterParameters(info);
    if ((err = getPrecomputedSampling(info, hostAbort))) return err;
    getColumnTerms(info);
    return PF_Err_NONE;
}

// Renders the part of the frame that `output` holds: its pixel (0, 0) is the
// frame's pixel `offset` (0, 0 for render, where the output is the frame),
// and the input's pixel (0, 0) lies at `inputOrigin` of the input.
PF_Err renderStretch(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     PF_EffectWorld* output, Bits bits, PF_Point offset, PF_Point inputOrigin) {
    Settings settings{};
    PF_Err err = readSettings(in_data, out_data, params, settings);
    if (!err) err = checkResolution(in_data, out_data);
    if (!err && !writableWorld(output)) {
        reportError(out_data, "Pellux Stretch received no output buffer to render into.");
        err = PF_Err_BAD_CALLBACK_PARAM;
    }
    if (err) return err;

    StretchInfo info;
    std::memset(&info, 0, sizeof info);
    StretchTablesGuard tables(info);
    if ((err = buildStretch(in_data, out_data, params, settings, inputOrigin, info))) return err;

    // Premiere Pro offers effects no sampling callbacks; there, and under any
    // host that leaves them out, the pixel functions sample the input alone.
    // Float comes only through smart rendering, whose hosts sample.
    info.ownSampling = in_data->appl_id == PF_APPL_ID_PREMIERE ||
                       (bits == Bits::Sixteen && in_data->utils->subpixel_sample16 == nullptr) ||
                       (bits == Bits::Eight && in_data->utils->subpixel_sample == nullptr);
    const bool viaTemporary =
        usesCompositionFrame(settings.format, info.compWidth, info.compHeight);
    // A part of a composition frame is cut from the whole frame, made in a
    // second temporary world.
    const bool partOfFrame =
        viaTemporary && (offset.h != 0 || offset.v != 0 || output->width < info.compWidth ||
                         output->height < info.compHeight);
    std::optional<AEFX_SuiteScoper<PF_WorldSuite2>> worldSuite;
    if (viaTemporary && bits == Bits::Float) {
        worldSuite.emplace(in_data, kPFWorldSuite, kPFWorldSuiteVersion2);
    }
    const PF_WorldSuite2* worlds = worldSuite ? worldSuite->get() : nullptr;
    TemporaryWorld temporary(in_data);
    TemporaryWorld wholeFrame(in_data);
    PF_EffectWorld* destination = output;
    // The stretched picture starts at the destination's top-left (the
    // output buffer that frame setup sized, or the temporary world), less
    // the part of the frame that lies before the output. Space that earlier
    // effects left around the input only moves the samples.
    info.areaOriginX = viaTemporary ? 0 : -offset.h;
    info.areaOriginY = viaTemporary ? 0 : -offset.v;
    if (viaTemporary) {
        err = createTemporary(temporary, worlds, bits, info.outputWidth, info.inputHeight);
        if (!err && partOfFrame) {
            err = createTemporary(wholeFrame, worlds, bits, info.compWidth, info.compHeight);
        }
        destination = temporary.get();
    }

    // A host may render without frame setup, or with other parameters than
    // it had then: the area is what fits in the destination, so that no
    // pixel is asked for outside it and every column lies in the tables.
    const PF_Rect area = {0, 0,
                          std::max<A_long>(0, std::min<A_long>(info.outputWidth + info.areaOriginX,
                                                               destination->width)),
                          std::max<A_long>(0, std::min<A_long>(info.outputHeight + info.areaOriginY,
                                                               destination->height))};
    const A_long lines = progressLines(destination->extent_hint, area);
    // Where the effect samples alone, it renders a row at a time: the host
    // iterates the area's first column, spreading the rows over its threads,
    // and each call renders the whole row.
    info.rowLength = area.right;
    const PF_Rect firstColumn = {area.left, area.top, std::min<A_long>(area.right, 1), area.bottom};

    if (bits == Bits::Float) {
        AEFX_SuiteScoper<PF_iterateFloatSuite1> iterate(in_data, kPFIterateFloatSuite,
                                                        kPFIterateFloatSuiteVersion1);
        AEFX_SuiteScoper<PF_SamplingFloatSuite1> sampling(in_data, kPFSamplingFloatSuite,
                                                          kPFSamplingFloatSuiteVersion1);
        info.samplingFloatSuite = sampling.get();
        if (!err && info.colormapEnabled) {
            AEFX_SuiteScoper<PF_ColorCallbacksFloatSuite1> colour(
                in_data, kPFColorCallbacksFloatSuite, kPFColorCallbacksFloatSuiteVersion1, out_data,
                "Couldn't load suite.");
            info.colorFloatSuite = colour.get();
            err = iterate->iterate(in_data, 0, lines, nullptr, &area, &info,
                                   stretchFunctionFloat(info), destination);
        } else if (!err) {
            err = iterate->iterate(in_data, 0, lines, nullptr, &area, &info,
                                   stretchFunctionFloat(info), destination);
        }
    } else if (bits == Bits::Sixteen) {
        // Only the colour map converts colours.
        Color16Suite color16(in_data, out_data);
        if (!err && info.colormapEnabled) err = color16.acquire(info.color16Suite);
        AEFX_SuiteScoper<PF_iterate16Suite1> iterate16(in_data, kPFIterate16Suite,
                                                       kPFIterate16SuiteVersion1);
        const PF_IteratePixel16Func rows = stretchRows16(info);
        if (!err && rows != nullptr) {
            err = iterate16->iterate(in_data, 0, lines, nullptr, &firstColumn, &info, rows,
                                     destination);
        } else if (!err) {
            err = iterate16->iterate(in_data, 0, lines, nullptr, &area, &info,
                                     stretchFunction16(info), destination);
        }
        if (info.color16Suite != nullptr) err = color16.release(err);
    } else {
        info.colorCallbacks = &in_data->utils->colorCB;
        AEFX_SuiteScoper<PF_Iterate8Suite1> iterate8(in_data, kPFIterate8Suite,
                                                     kPFIterate8SuiteVersion1);
        const PF_IteratePixel8Func rows = stretchRows8(info);
        if (!err && rows != nullptr) {
            err = iterate8->iterate(in_data, 0, lines, nullptr, &firstColumn, &info, rows,
                                    destination);
        } else if (!err) {
            err = iterate8->iterate(in_data, 0, lines, nullptr, &area, &info,
                                    stretchFunction8(info), destination);
        }
    }

    if (viaTemporary && !err && !partOfFrame) {
        err = in_data->utils->copy(in_data->effect_ref, temporary.get(), output, nullptr, nullptr);
    } else if (viaTemporary && !err) {
        // The part of the frame that the output holds, copied pixel for pixel.
        PF_Rect part = {offset.h, offset.v,
                        std::min<A_long>(offset.h + output->width, info.compWidth),
                        std::min<A_long>(offset.v + output->height, info.compHeight)};
        PF_Rect into = {0, 0, part.right - part.left, part.bottom - part.top};
        err = in_data->utils->copy(in_data->effect_ref, temporary.get(), wholeFrame.get(), nullptr,
                                   nullptr);
        if (!err && into.right > 0 && into.bottom > 0) {
            err = in_data->utils->copy(in_data->effect_ref, wholeFrame.get(), output, &part, &into);
        }
    }
    return err;
}

}  // namespace

static PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     PF_LayerDef* output) {
    const bool deep = output != nullptr && (output->world_flags & PF_WorldFlag_DEEP) != 0;
    return renderStretch(in_data, out_data, params, output, deep ? Bits::Sixteen : Bits::Eight,
                         {0, 0}, {0, 0});
}

// ---------------------------------------------------------------------------
// Smart rendering: the host asks for a rectangle of the frame (in the input
// layer's coordinates, where the frame's top-left lies at minus the origin
// frame setup gives), and hands no parameter array.

namespace {

constexpr A_long kInputCheckout = 1;

// The parameters checked out one by one, the input layer's slot holding
// `layer`; each checked in again however the command ends.
class CheckedOutParams {
public:
    explicit CheckedOutParams(PF_InData* in_data) : in_data_(in_data) {
        std::memset(defs_, 0, sizeof defs_);
        for (PF_ParamDef*& slot : list_) slot = nullptr;
    }
    ~CheckedOutParams() {
        for (int i = 1; i < checkedOut_; ++i) {
            in_data_->inter.checkin_param(in_data_->effect_ref, &defs_[i]);
        }
    }
    CheckedOutParams(const CheckedOutParams&) = delete;
    CheckedOutParams& operator=(const CheckedOutParams&) = delete;

    // Parameters past the host's count, and from one the host cannot check
    // out on, stay unset, as in a parameter array of an earlier version or a
    // damaged one: readSettings reports what is missing.
    PF_Err checkOut(const PF_EffectWorld& layer) {
        if (in_data_->inter.checkout_param == nullptr || in_data_->inter.checkin_param == nullptr) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        defs_[STRETCH_INPUT].u.ld = layer;
        list_[STRETCH_INPUT] = &defs_[STRETCH_INPUT];
        checkedOut_ = 1;
        const int count = std::min<int>(in_data_->num_params, STRETCH_NUM_PARAMS);
        for (int i = 1; i < count; ++i) {
            if (in_data_->inter.checkout_param(in_data_->effect_ref, i, in_data_->current_time,
                                               in_data_->time_step, in_data_->time_scale,
                                               &defs_[i]) != PF_Err_NONE) {
                break;
            }
            list_[i] = &defs_[i];
            checkedOut_ = i + 1;
        }
        return PF_Err_NONE;
    }
    PF_ParamDef** list() { return list_; }

private:
    PF_InData* in_data_;
    PF_ParamDef defs_[STRETCH_NUM_PARAMS];
    PF_ParamDef* list_[STRETCH_NUM_PARAMS + 1];
    int checkedOut_ = 0;
};

// The frame in the input layer's coordinates.
PF_LRect frameRect(const FrameExtent& extent) {
    return {-extent.origin.h, -extent.origin.v, extent.width - extent.origin.h,
            extent.height - extent.origin.v};
}

PF_LRect intersection(const PF_LRect& a, const PF_LRect& b) {
    const PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    return r.left < r.right && r.top < r.bottom ? r : PF_LRect{0, 0, 0, 0};
}

// What part of the frame the host asked for: its request within the frame.
PF_Err requestedPart(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                     const PF_RenderRequest& request, FrameExtent& extent, PF_LRect& whole,
                     PF_LRect& part) {
    if (const PF_Err err = frameExtent(in_data, out_data, params, extent)) return err;
    whole = frameRect(extent);
    part = intersection(request.rect, whole);
    return PF_Err_NONE;
}

// The input rectangle that the frame's `part` samples. A fixed ratio samples
// each column at one input x, and the vertical stretch moves its rows: the
// model's span of both. A composition frame is made whole and then cut from,
// so it samples the whole layer, and so does a layer with space that earlier
// effects left around it, whose samples are not in the layer's coordinates.
// The overlay and the colour map read nothing beyond the sample.
PF_Err neededInput(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                   const FrameExtent& extent, const PF_LRect& whole, const PF_LRect& part,
                   PF_LRect& needed) {
    Settings settings{};
    if (const PF_Err err = readSettings(in_data, out_data, params, settings)) return err;
    if (usesCompositionFrame(settings.format, extent.compWidth, extent.compHeight) ||
        in_data->pre_effect_source_origin_x != 0 || in_data->pre_effect_source_origin_y != 0) {
        needed = {0, 0,
                  roundHalfAway(downsampleFactor(in_data->downsample_x) *
                                static_cast<float>(in_data->width)),
                  roundHalfAway(downsampleFactor(in_data->downsample_y) *
                                static_cast<float>(in_data->height))};
        return PF_Err_NONE;
    }
    StretchInfo info;
    std::memset(&info, 0, sizeof info);
    StretchTablesGuard tables(info);
    if (const PF_Err err = buildStretch(in_data, out_data, params, settings, {0, 0}, info)) {
        return err;
    }
    needed = sampledInput(info, part.left - whole.left, part.right - whole.left,
                          part.top - whole.top, part.bottom - whole.top);
    return PF_Err_NONE;
}

PF_Err reportMissingRecords(PF_OutData* out_data, const char* command) {
    char message[PF_MAX_EFFECT_MSG_LEN + 1];
    std::snprintf(message, sizeof message,
                  "Pellux Stretch received %s without its input, output and callback records.",
                  command);
    reportError(out_data, message);
    return PF_Err_BAD_CALLBACK_PARAM;
}

}  // namespace

static PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, void* extra) {
    auto* pre = static_cast<PF_PreRenderExtra*>(extra);
    if (pre == nullptr || pre->input == nullptr || pre->output == nullptr || pre->cb == nullptr ||
        pre->cb->checkout_layer == nullptr) {
        return reportMissingRecords(out_data, "smart pre-render");
    }
    const PF_RenderRequest& request = pre->input->output_request;
    PF_EffectWorld noPixels;
    std::memset(&noPixels, 0, sizeof noPixels);
    noPixels.width = in_data->width;
    noPixels.height = in_data->height;
    CheckedOutParams params(in_data);
    FrameExtent extent{};
    PF_LRect whole{}, part{};
    PF_Err err = params.checkOut(noPixels);
    if (!err) {
        err = requestedPart(in_data, out_data, params.list(), request, extent, whole, part);
    }
    if (err) return err;

    // Auto follows the composition, which the host does not key its cached
    // frames on: its size goes into the key.
    if (pre->cb->GuidMixInPtr != nullptr) {
        const A_long composition[2] = {extent.compWidth, extent.compHeight};
        if ((err = pre->cb->GuidMixInPtr(in_data->effect_ref, sizeof composition, composition))) {
            return err;
        }
    }

    // Only the input that the asked part samples, nothing for an empty part.
    PF_RenderRequest input = request;
    input.rect = PF_LRect{0, 0, 0, 0};
    if (part.left != part.right &&
        (err = neededInput(in_data, out_data, params.list(), extent, whole, part, input.rect))) {
        return err;
    }
    input.channel_mask = PF_ChannelMask_ARGB;
    PF_CheckoutResult checkout;
    std::memset(&checkout, 0, sizeof checkout);
    if ((err = pre->cb->checkout_layer(in_data->effect_ref, STRETCH_INPUT, kInputCheckout, &input,
                                       in_data->current_time, in_data->time_step,
                                       in_data->time_scale, &checkout))) {
        return err;
    }
    pre->output->result_rect = part;
    pre->output->max_result_rect = whole;
    pre->output->solid = false;
    pre->output->flags = 0;
    pre->output->pre_render_data = nullptr;
    pre->output->delete_pre_render_data_func = nullptr;
    return PF_Err_NONE;
}

static PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, void* extra) {
    auto* smart = static_cast<PF_SmartRenderExtra*>(extra);
    if (smart == nullptr || smart->input == nullptr || smart->cb == nullptr ||
        smart->cb->checkout_layer_pixels == nullptr || smart->cb->checkout_output == nullptr) {
        return reportMissingRecords(out_data, "smart render");
    }
    const short bitdepth = smart->input->bitdepth;
    if (bitdepth != 8 && bitdepth != 16 && bitdepth != 32) {
        char message[PF_MAX_EFFECT_MSG_LEN + 1];
        std::snprintf(message, sizeof message,
                      "Pellux Stretch renders 8, 16 or 32 bits per channel, not %d.",
                      static_cast<int>(bitdepth));
        reportError(out_data, message);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    PF_Err err = smart->cb->checkout_layer_pixels(in_data->effect_ref, kInputCheckout, &input);
    if (!err) err = smart->cb->checkout_output(in_data->effect_ref, &output);
    if (!err && input == nullptr) {
        reportError(out_data, "Pellux Stretch received no input layer to render from.");
        err = PF_Err_BAD_CALLBACK_PARAM;
    }
    CheckedOutParams params(in_data);
    if (!err) err = params.checkOut(*input);
    FrameExtent extent{};
    PF_LRect whole{}, part{};
    if (!err) {
        err = requestedPart(in_data, out_data, params.list(), smart->input->output_request, extent,
                            whole, part);
    }
    // An empty part leaves nothing to render.
    if (!err && part.left != part.right) {
        const Bits bits = bitdepth == 32   ? Bits::Float
                          : bitdepth == 16 ? Bits::Sixteen
                                           : Bits::Eight;
        err = renderStretch(in_data, out_data, params.list(), output, bits,
                            {part.left - whole.left, part.top - whole.top},
                            {input->origin_x, input->origin_y});
    }
    if (input != nullptr && smart->cb->checkin_layer_pixels != nullptr) {
        const PF_Err checkin = smart->cb->checkin_layer_pixels(in_data->effect_ref, kInputCheckout);
        if (!err) err = checkin;
    }
    return err;
}

// ---------------------------------------------------------------------------
// Entry point

extern "C" PF_EXPORT PF_Err EntryPointFunc(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                           PF_ParamDef* params[], PF_LayerDef* output,
                                           void* extra) {
    PF_Err err = PF_Err_NONE;
    try {
        switch (cmd) {
            case PF_Cmd_ABOUT:
                err = About(in_data, out_data, params, output);
                break;
            case PF_Cmd_GLOBAL_SETUP:
                err = GlobalSetup(in_data, out_data, params, output);
                break;
            case PF_Cmd_PARAMS_SETUP:
                err = ParamsSetup(in_data, out_data, params, output);
                break;
            case PF_Cmd_FRAME_SETUP:
                err = FrameSetup(in_data, out_data, params, output);
                break;
            case PF_Cmd_RENDER:
                err = Render(in_data, out_data, params, output);
                break;
            case PF_Cmd_UPDATE_PARAMS_UI:
                err = UpdateUI(in_data, out_data, params, output);
                break;
            case PF_Cmd_SMART_PRE_RENDER:
                err = SmartPreRender(in_data, out_data, extra);
                break;
            case PF_Cmd_SMART_RENDER:
                err = SmartRender(in_data, out_data, extra);
                break;
            default:
                break;
        }
    } catch (A_Err thrown) {
        // A missing host suite: the handler's own error code.
        err = thrown;
    } catch (...) {
        // Anything else (a table that could not be allocated) must not
        // unwind into the host.
        err = PF_Err_OUT_OF_MEMORY;
    }
    return err;
}
