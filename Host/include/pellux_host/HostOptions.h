// How an EffectHost presents itself to the effect: the application it claims
// to be, the layer and its composition, the render resolution, the pixel
// threads, an optional observer of the effect's samples, and faults to
// inject for tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "HostEffect.h"
#include "HostSuites.h"

namespace pellux::host {

enum class HostApplication {
    AfterEffects,  // appl_id 'FXTC', project suites served
    Premiere       // appl_id 'PrMr', no project (AEGP) suites, no sampling callbacks
};

// The host functions that are counted and can be made to fail. The
// per-pixel callbacks (sampling, colour conversion) are not counted, which
// would serialise the pixel threads; FaultPlan::samplingError fails every
// sample instead.
enum class HostCall : unsigned {
    AddParam,
    Sprintf,
    Strcpy,
    NewWorld,
    DisposeWorld,
    Copy,
    UpdateParamUI,
    Iterate8,
    Iterate16,
    IterateFloat,
    WorldSuiteNewWorld,
    WorldSuiteDisposeWorld,
    GetEffectLayer,
    GetLayerParentComp,
    GetItemFromComp,
    GetItemDimensions,
    Count
};

// The name of the call as effect code knows it, e.g. "add_param".
const char* hostCallName(HostCall call);

// The nth call (counted from 1 over the host's lifetime) of `call` fails with
// `error` and does nothing else. Sprintf and Strcpy return no error number
// and cannot be failed.
struct CallFault {
    HostCall call;
    unsigned nth;
    PF_Err error;
};

enum class SuiteOperation { Acquire, Release };

// The nth acquisition or release (counted from 1, per suite name) of the
// named suite fails with `error`; a failed release leaves the suite held.
struct SuiteFault {
    std::string suite;
    SuiteOperation operation;
    unsigned nth;
    SPErr error;
};

struct FaultPlan {
    std::vector<std::string> missingSuites;  // suite names the host pretends not to have
    std::vector<CallFault> calls;
    std::vector<SuiteFault> suites;
    // When not 0, every sample the effect asks for (subpixel_sample,
    // subpixel_sample16 and subpixel_sample_float) fails with this error and does nothing else: the
    // destination pixel keeps what it held, and no sample is observed.
    PF_Err samplingError = PF_Err_NONE;
    // When not 0, every colour conversion the effect asks for (RGB to HLS and
    // back, at every depth) fails with this error and does nothing else.
    PF_Err colourError = PF_Err_NONE;
    // When not 0, the abort callback answers PF_Interrupt_CANCEL from its
    // nth call (counted from 1 over the host's lifetime) on, as after the
    // user cancelled; until then, and when 0, it answers 0.
    unsigned cancelAtAbortCheck = 0;
};

// One sample that the effect asked of the host: the requested 16.16 position
// in the input layer (a smart render's input world that holds a part of the
// layer adds its origin) and, when the sample was taken inside a pixel iteration,
// the output pixel being produced.
struct SampleEvent {
    bool inIteration;
    A_long outputX;
    A_long outputY;
    PF_Fixed x;
    PF_Fixed y;
};

// Called from the sampling callbacks on the pixel threads, so it must be safe
// to call concurrently. Leave it empty (the default) for no observation and
// no cost.
using SampleObserver = std::function<void(const SampleEvent&)>;

struct HostOptions {
    HostApplication application = HostApplication::AfterEffects;
    // Size of the input layer at full resolution until a picture is set with
    // EffectHost::setLayer (which takes the picture's size).
    A_long layerWidth = 1920;
    A_long layerHeight = 1080;
    // Size of the composition holding the layer; 0 follows the layer's size.
    A_long compWidth = 0;
    A_long compHeight = 0;
    // Width over height of one pixel of the layer (PF_InData's
    // pixel_aspect_ratio) and of the composition (the item's pixel aspect
    // ratio), e.g. {4, 3} for HDV or {16, 15} for PAL.
    PF_RationalScale pixelAspect{1, 1};
    PF_RationalScale compPixelAspect{1, 1};
    // When not 0: the instance comes from a project saved with this many
    // parameters (the input layer included). Parameters declared after them
    // with PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS take the value of their
    // declaration instead of their default, as the project lacks them.
    A_long savedParams = 0;
    // Render resolution: numerator / denominator, e.g. {1, 2} for half.
    PF_RationalScale downsampleX{1, 1};
    PF_RationalScale downsampleY{1, 1};
    // Where the layer's top-left pixel sits in the input buffer (space that
    // earlier effects added); not negative.
    A_long sourceOriginX = 0;
    A_long sourceOriginY = 0;
    // The rectangle After Effects asks a smart effect for (layer coordinates
    // at the render resolution); unset asks for all it can produce.
    std::optional<PF_LRect> smartRequest;
    // Pixel threads of the iterate suites; 0 takes every core.
    unsigned threads = 0;
    // After Effects mode: serve the 8- and 16-bit sampling callbacks
    // (subpixel_sample, subpixel_sample16). Without them an effect samples
    // its input itself, as it must under Premiere Pro, which never serves
    // them; the float sampling suite is served either way.
    bool samplingCallbacks = true;
    SampleObserver sampleObserver;
    FaultPlan faults;
};

}  // namespace pellux::host
