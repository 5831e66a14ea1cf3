// Our host: runs one instance of an effect from a loaded module, sending it
// the commands a host sends and serving, for real, every callback and suite
// it calls back into: parameters, worlds, sampling, colour conversion, the
// pixel iterators and the composition that holds the layer.
//
// Typical use:
//     PluginModule module = PluginModule::open(path);
//     EffectHost host(module);
//     host.start();                          // global setup, params setup, UI
//     host.setValue(STRETCH_OUTPUT_FORMAT, 3);
//     Frame frame = host.render(picture);    // frame setup, render, set-down
//
// Commands run on the calling thread; one EffectHost is used by one thread
// at a time, except for the renders, which several threads may ask of one
// instance at once (see renderPicture). The module must outlive the host.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostEffect.h"
#include "HostSuites.h"
#include "pellux_host/HostError.h"
#include "pellux_host/HostOptions.h"
#include "pellux_host/World.h"

namespace pellux::host {

class PluginModule;

// What GlobalSetup reported.
struct GlobalSetupReply {
    A_u_long version;
    PF_OutFlags outFlags;
    PF_OutFlags2 outFlags2;
};

// The effect's answer to frame setup: the output buffer's size and where the
// input's top-left pixel lies in it.
struct FrameLayout {
    A_long width;
    A_long height;
    PF_Point origin;
};

struct Frame {
    World picture;
    FrameLayout layout;
};

// What an effect that renders smartly answered to smart pre-render, in the
// input layer's coordinates at the render resolution, and what it asked of
// its input.
struct SmartAnswer {
    PF_LRect resultRect;
    PF_LRect maxResultRect;
    PF_RenderOutputFlags flags;
    bool inputCheckedOut;
    PF_RenderRequest inputRequest;  // the last input checkout's request
    // The bytes it mixed into the key of the cached frame, in order.
    std::vector<unsigned char> guidMixIn;
};

// A parameter value as stored after EffectHost::setValue.
struct ValueChange {
    double value;  // in the units of EffectHost::value
    bool clamped;  // the requested value lay outside the valid range
};

struct SuiteUse {
    unsigned acquired = 0;
    unsigned released = 0;
};

// Errors the host's basic suite returns.
constexpr SPErr kSuiteNotFoundError = PF_FOURCC('S', '!', 'F', 'd');
constexpr SPErr kSuiteNotAcquiredError = PF_FOURCC('S', '!', 'A', 'q');

// "About", "GlobalSetup", ..., or "command N" for unknown selectors.
std::string commandName(PF_Cmd command);

class EffectHost {
public:
    // Throws HostError for options that no host could present (a size that is
    // not positive, a zero denominator, a negative source origin).
    explicit EffectHost(const PluginModule& module, HostOptions options = {});
    // Sends global set-down when global setup ran and set-down has not.
    ~EffectHost();
    // The instance moves with its effect reference unchanged; a moved-from
    // host may only be destroyed.
    EffectHost(EffectHost&& other) noexcept;
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    // --- Commands -------------------------------------------------------
    // Sends any selector with a fully formed PF_InData and the caller's
    // PF_OutData as it stands; `output` is the output world for Render.
    // Returns the effect's result unchanged.
    PF_Err send(PF_Cmd command, PF_OutData& outData, PF_LayerDef* output = nullptr);

    // The typed commands below throw CommandError when the effect answers
    // with an error, and HostError when the answer is one no host accepts.
    std::string about();  // the return_msg text
    GlobalSetupReply globalSetup();
    void paramsSetup();  // declarations replace any earlier ones
    void updateParamsUI();
    FrameLayout frameSetup();  // FrameSizeError for sides outside 1..World::maxSide
    void frameSetdown();
    void globalSetdown();

    // Global setup (checked against the registration record), params setup,
    // and the UI update when the effect's out-flags ask for it.
    void start();

    // Smart pre-render of the layer's frame for `request` (layer
    // coordinates at the render resolution) at the layer's depth, without a
    // render; for an effect that declared smart rendering in global setup.
    SmartAnswer smartPreRender(const PF_LRect& request);

    // The input layer at full resolution. Its depth is the render's depth;
    // without a picture the layer is transparent, 8-bit, of the size given in
    // HostOptions.
    void setLayer(const World& picture);
    // The same, taking the picture over: at full resolution and without a
    // source origin, where nothing is resampled or placed, the picture itself
    // becomes the input layer and its pixels are not copied.
    void setLayer(World&& picture);
    // Frame setup, render into a buffer of the answered size (the input
    // placed in it by the answered origin), frame set-down. After Effects
    // sends an effect that declared smart rendering in global setup smart
    // pre-render instead (first with an empty request, then asking for the
    // whole frame, or for HostOptions::smartRequest) and smart render into a
    // buffer of the result; a 32-bit float layer is rendered only so, and
    // only for an effect that declared float colour too.
    Frame render();
    Frame render(const World& input);
    // Renders `picture` as the input layer of this one frame (frame setup,
    // render, frame set-down), leaving the layer that setLayer set as it
    // is. Several threads may call these on one instance at once, with the
    // parameters left alone meanwhile: when the effect declared threaded
    // rendering in global setup, their frames are rendered at the same time,
    // each command on its caller's thread, as a host that renders several
    // frames of one instance does; otherwise one frame after another. The
    // picture is read in place where nothing is resampled or placed.
    Frame renderPicture(const World& picture);
    // The same into `buffer` when it has the frame's size and the picture's
    // depth: its pixels are cleared first, so that it starts as a new buffer
    // would. A buffer of another shape is let go for a new world.
    Frame renderPictureInto(const World& picture, World&& buffer);
    // Gives the input layer back to the caller: a picture taken over by
    // setLayer(World&&) comes back itself. The layer is then the blank one
    // of the last layer size until another picture is set.
    World takeLayer();

    // --- Parameters -----------------------------------------------------
    // Index 0 is the input layer, added by the host; the rest are the
    // effect's declarations, with the host's own copies of names and choice
    // strings, the current value and the ui_flags that PF_UpdateParamUI sent.
    std::size_t paramCount() const;
    const PF_ParamDef& param(PF_ParamIndex index) const;
    // Values in delivery units: popups their position counted from 1, float
    // sliders their value, checkboxes 0 or 1, angles degrees. Values outside
    // the valid range are clamped to it. Throws HostError for an index that
    // was not declared, a layer or group, or a value that is not a number.
    ValueChange setValue(PF_ParamIndex index, double value);
    double value(PF_ParamIndex index) const;
    // The host's own user-interface state of a control, as its panel would
    // set it; the effect sees these ui_flags from the next command on.
    void setUIFlags(PF_ParamIndex index, PF_ParamUIFlags flags);

    // --- The layer and its composition ----------------------------------
    A_long layerWidth() const;
    A_long layerHeight() const;
    A_long compWidth() const;
    A_long compHeight() const;
    PF_ProgPtr effectRef() const;

    // --- Bookkeeping ----------------------------------------------------
    unsigned liveWorlds() const;  // made by new_world and not yet disposed
    unsigned calls(HostCall call) const;
    SuiteUse suiteUse(const std::string& suite) const;
    std::map<std::string, SuiteUse> suiteUses() const;
    // True when every suite acquired has been released.
    bool suitesBalanced() const;

    // The instance behind the effect reference; defined with the host's
    // callbacks, which reach it through that reference.
    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace pellux::host
