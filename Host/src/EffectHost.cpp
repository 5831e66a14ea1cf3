// The commands an EffectHost sends, each answer checked as a host checks it,
// the frame renders, and the parameters and bookkeeping it shows its caller.
#include "pellux_host/EffectHost.h"

#include <cstring>
#include <optional>
#include <sstream>

#include "HostInstance.h"
#include "pellux_host/PluginModule.h"

namespace pellux::host {

namespace {

// The array is indexed by the command number itself, so its entries must stay in the order of the
// PF_Cmd values: About is 0 and SmartRender is 24. commandName takes its upper bound from
// PF_Cmd_SMART_RENDER, so a command added after that one needs both a name here and a new bound
// there.
const char* const kCommandNames[] = {"About",
                                     "GlobalSetup",
                                     "Unused",
                                     "GlobalSetdown",
                                     "ParamsSetup",
                                     "SequenceSetup",
                                     "SequenceResetup",
                                     "SequenceFlatten",
                                     "SequenceSetdown",
                                     "DoDialog",
                                     "FrameSetup",
                                     "Render",
                                     "FrameSetdown",
                                     "UserChangedParam",
                                     "UpdateParamsUI",
                                     "Event",
                                     "GetExternalDependencies",
                                     "CompletelyGeneral",
                                     "QueryDynamicFlags",
                                     "AudioRender",
                                     "AudioSetup",
                                     "AudioSetdown",
                                     "ArbitraryCallback",
                                     "SmartPreRender",
                                     "SmartRender"};

// The text goes into a message and nothing branches on it. An error without a case gets the
// general wording, and check prints the number beside it, so the value is not lost.
std::string errorDescription(PF_Err err) {
    switch (err) {
        case A_Err_MISSING_SUITE:
            return "a host suite it needs is missing";
        case PF_Err_OUT_OF_MEMORY:
            return "out of memory";
        case PF_Err_INVALID_INDEX:
            return "invalid parameter index";
        case PF_Err_UNRECOGNIZED_PARAM_TYPE:
            return "unrecognised parameter type";
        case PF_Err_INVALID_CALLBACK:
            return "callback used outside its command";
        case PF_Err_BAD_CALLBACK_PARAM:
            return "a host callback or suite refused its arguments or is missing";
        case PF_Interrupt_CANCEL:
            return "cancelled";
        default:
            return "effect-specific error";
    }
}

// Throws for any answer but PF_Err_NONE. Callers write the send as the second argument and pass
// the same out as the third. That works because out is a reference, read only after the send has
// filled it.
void check(PF_Cmd cmd, PF_Err err, const PF_OutData& out) {
    if (err == PF_Err_NONE) return;
    std::ostringstream message;
    message << "The effect's " << commandName(cmd) << " command failed with error " << err << " ("
            << errorDescription(err) << ")";
    std::string shown;
    // The effect's own text is quoted only when it asked for its message to be shown and wrote
    // one. The length is bounded because the effect may fill return_msg to the end without a
    // terminating zero.
    if ((out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0 && out.return_msg[0] != '\0') {
        shown = std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
        message << ": \"" << shown << "\"";
    }
    message << ".";
    throw CommandError(message.str(), cmd, err, shown);
}

}  // namespace

// A number outside the table still gets a usable text: 99 becomes "command 99" and a negative
// number takes the same path.
std::string commandName(PF_Cmd command) {
    if (command >= 0 && command <= PF_Cmd_SMART_RENDER) return kCommandNames[command];
    return "command " + std::to_string(command);
}

EffectHost::EffectHost(const PluginModule& module, HostOptions options)
    : impl_(std::make_unique<Impl>(module, std::move(options))) {}

// The moved-from host is left with a null impl_, which is why the destructor tests the pointer
// before it looks at the flags.
EffectHost::EffectHost(EffectHost&& other) noexcept = default;

// Sends global set-down if global setup succeeded and no set-down has been answered since. The
// error number is dropped, and a HostError is caught because an exception leaving a destructor
// would end the program.
EffectHost::~EffectHost() {
    if (impl_ != nullptr && impl_->globalSetupSent && !impl_->globalSetdownSent) {
        PF_OutData out{};
        try {
            impl_->send(PF_Cmd_GLOBAL_SETDOWN, out, nullptr);
        } catch (const HostError&) {
            // Nothing more can be done for an effect that fails while the
            // host goes away.
        }
    }
}

// Hands back the effect's error number unchecked and leaves the global setup flags alone. A global
// setup sent through here is therefore not paired with a set-down by the destructor.
PF_Err EffectHost::send(PF_Cmd command, PF_OutData& outData, PF_LayerDef* output) {
    return impl_->send(command, outData, output);
}

std::string EffectHost::about() {
    PF_OutData out{};
    check(PF_Cmd_ABOUT, send(PF_Cmd_ABOUT, out), out);
    // The text is copied out because out ends with this call, and its length is bounded for a
    // message that fills the whole array.
    return std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
}

GlobalSetupReply EffectHost::globalSetup() {
    PF_OutData out{};
    check(PF_Cmd_GLOBAL_SETUP, send(PF_Cmd_GLOBAL_SETUP, out), out);
    // Reached only when the effect accepted the setup, so a failed setup is not followed by a
    // set-down. Clearing the other flag lets a host be set up again after a set-down and still be
    // closed properly.
    impl_->globalSetupSent = true;
    impl_->globalSetdownSent = false;
    // These three answers steer the later renders: threadedRendering decides whether renderTurn
    // takes a lock, and the other two decide which path renderFrame takes and whether it accepts a
    // float picture.
    impl_->threadedRendering = (out.out_flags2 & PF_OutFlag2_SUPPORTS_THREADED_RENDERING) != 0;
    impl_->smartRendering = (out.out_flags2 & PF_OutFlag2_SUPPORTS_SMART_RENDER) != 0;
    impl_->floatColour = (out.out_flags2 & PF_OutFlag2_FLOAT_COLOR_AWARE) != 0;
    return {out.my_version, out.out_flags, out.out_flags2};
}

void EffectHost::paramsSetup() {
    PF_OutData out{};
    check(PF_Cmd_PARAMS_SETUP, send(PF_Cmd_PARAMS_SETUP, out), out);
    // Impl::send empties the parameter table before this command, so the count covers what this
    // setup declared. An effect that adds three parameters must report 4, because the input layer
    // counts as one.
    if (out.num_params != static_cast<A_long>(paramCount())) {
        throw HostError("The effect declared " + std::to_string(paramCount()) +
                        " parameters (the input layer included) but reported num_params " +
                        std::to_string(out.num_params) + "; the two must agree.");
    }
}

void EffectHost::updateParamsUI() {
    PF_OutData out{};
    check(PF_Cmd_UPDATE_PARAMS_UI, send(PF_Cmd_UPDATE_PARAMS_UI, out), out);
}

namespace {

FrameLayout sendFrameSetup(EffectHost::Impl& impl, const FrameInput& input) {
    PF_OutData out{};
    // Unless the effect says otherwise the output is the input's size.
    out.width = input.buffer->width() - impl.options.sourceOriginX;
    // The source origin's margin lies to the left of and above the layer, so taking it off leaves
    // the layer at render size. A buffer 110 high with an origin of 10 proposes an output 100
    // high.
    out.height = input.buffer->height() - impl.options.sourceOriginY;
    check(PF_Cmd_FRAME_SETUP, impl.send(PF_Cmd_FRAME_SETUP, out, nullptr, &input), out);
    // Checked before any buffer is made from these numbers, since the effect may have overwritten
    // the proposed size with anything, zero and negative values included.
    if (out.width < 1 || out.height < 1 || out.width > World::maxSide ||
        out.height > World::maxSide) {
        throw FrameSizeError("The effect answered frame setup with an output buffer of " +
                                 std::to_string(out.width) + " x " + std::to_string(out.height) +
                                 " pixels; each side must be from 1 to " +
                                 std::to_string(World::maxSide) +
                                 ". Check the effect's parameters and the input size.",
                             out.width, out.height);
    }
    // The origin is where the layer's top left corner lies in the output. It stays 0, 0 unless the
    // effect set it, because out started out zeroed.
    return {out.width, out.height, out.origin};
}

// Sends render into `output` and then frame set-down, whatever render
// answered; throws for the first of the two that failed.
void sendRender(EffectHost::Impl& impl, World& output, const FrameInput& input) {
    PF_OutData out{};
    const PF_Err err = impl.send(PF_Cmd_RENDER, out, &output.raw(), &input);
    // Set-down gets an answer of its own, so that it cannot overwrite the message render left in
    // out.
    PF_OutData setdown{};
    const PF_Err setdownErr = impl.send(PF_Cmd_FRAME_SETDOWN, setdown, nullptr, &input);
    // Both answers are checked only now, because a throw straight after render would skip the
    // set-down.
    check(PF_Cmd_RENDER, err, out);
    check(PF_Cmd_FRAME_SETDOWN, setdownErr, setdown);
}

short bitsOf(Depth depth) {
    switch (depth) {
        case Depth::Sixteen:
            return 16;
        case Depth::Float:
            return 32;
        case Depth::Eight:
            break;
    }
    return 8;
}

// A rectangle with its edges crossed counts as empty as well as one without area: (5, 0, 5, 10)
// and (8, 0, 5, 10) are both empty.
bool emptyRect(const PF_LRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// An empty rectangle lies inside every other, wherever its corners are, so an effect may answer
// any request with nothing. Shared edges count as inside.
bool inside(const PF_LRect& r, const PF_LRect& within) {
    return emptyRect(r) || (r.left >= within.left && r.top >= within.top &&
                            r.right <= within.right && r.bottom <= within.bottom);
}

std::string describeRect(const PF_LRect& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// One smart pre-render for `request` into `frame`, its answer checked as
// After Effects checks it: the result within the request (unless the effect
// says it returns extra pixels) and within the most it could produce.
SmartAnswer sendSmartPreRender(EffectHost::Impl& impl, const FrameInput& input,
                               const PF_LRect& request, SmartFrame& frame) {
    // Both pre-renders of a frame use the same SmartFrame. Without clearing, the second answer
    // would also report the checkouts and mix-ins of the first.
    frame.checkouts.clear();
    frame.guidMixIn.clear();
    PF_PreRenderInput in{};
    in.output_request.rect = request;
    in.output_request.channel_mask = PF_ChannelMask_ARGB;
    in.bitdepth = bitsOf(input.buffer->depth());
    PF_PreRenderOutput answer{};
    PF_PreRenderCallbacks callbacks = preRenderCallbacks();
    PF_PreRenderExtra extra{&in, &answer, &callbacks};
    PF_OutData out{};
    // The error is kept rather than checked at once, so that the effect's pre-render data is
    // released below even when the command failed.
    const PF_Err err = impl.send(PF_Cmd_SMART_PRE_RENDER, out, nullptr, &input, &extra);
    // The pre-render data is the host's once pre-render returns.
    if (answer.pre_render_data != nullptr && answer.delete_pre_render_data_func != nullptr) {
        // Released before the checks that follow, since each of them may throw and the data would
        // then leak.
        answer.delete_pre_render_data_func(answer.pre_render_data);
    }
    check(PF_Cmd_SMART_PRE_RENDER, err, out);
    const bool extraPixels = (answer.flags & PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS) != 0;
    // For the request (0, 0, 50, 50) the result (-5, 0, 50, 50) passes only with the extra-pixels
    // flag. Even then the most it could produce must reach to -5, because the second test has no
    // exception.
    if ((!extraPixels && !inside(answer.result_rect, request)) ||
        !inside(answer.result_rect, answer.max_result_rect)) {
        throw HostError("The effect answered smart pre-render for " + describeRect(request) +
                        " with the result " + describeRect(answer.result_rect) +
                        ", which lies outside the request or its most " +
                        describeRect(answer.max_result_rect) + ".");
    }
    SmartAnswer result{
        answer.result_rect, answer.max_result_rect, answer.flags, !frame.checkouts.empty(), {},
        frame.guidMixIn};
    // The guard matters: an empty list of checkouts has no last entry to read.
    if (result.inputCheckedOut) result.inputRequest = frame.checkouts.rbegin()->second;
    return result;
}

// The width and height come from the input, which gives them at full resolution, while the layer's
// pixels are at render size.
SmartFrame smartFrameFor(const EffectHost::Impl&, const FrameInput& input) {
    SmartFrame frame;
    frame.layer = input.buffer->raw();
    frame.layerWidth = input.width;
    frame.layerHeight = input.height;
    return frame;
}

// Smart pre-render (an empty request for the most the effect produces, then
// the request) and smart render into a buffer of the result.
Frame renderSmartFrame(EffectHost::Impl& impl, const FrameInput& input,
                       std::optional<World> buffer) {
    SmartFrame frame = smartFrameFor(impl, input);
    // Until the scope ends, Impl::smartFrame() answers this frame on this thread. The scope is
    // declared after the frame so that the pointer is put back before the frame goes.
    EffectHost::Impl::SmartFrameScope scope(&frame);
    const SmartAnswer most = sendSmartPreRender(impl, input, PF_LRect{0, 0, 0, 0}, frame);
    // The caller's rectangle wins. Without one the whole of what the effect said it can produce is
    // requested, which is what the first pre-render was for.
    const PF_LRect request = impl.options.smartRequest.value_or(most.maxResultRect);
    const SmartAnswer answer = sendSmartPreRender(impl, input, request, frame);
    const PF_LRect& r = answer.resultRect;
    const A_long width = r.right - r.left, height = r.bottom - r.top;
    // An empty result passes the pre-render check but cannot become a buffer, so it is refused
    // here together with sides that are too long.
    if (emptyRect(r) || width > World::maxSide || height > World::maxSide) {
        throw FrameSizeError("The effect answered smart pre-render with the result " +
                                 describeRect(r) + "; each side must be from 1 to " +
                                 std::to_string(World::maxSide) +
                                 ". Check the effect's parameters, the input size and the "
                                 "requested rectangle.",
                             width, height);
    }
    // The result's corner is given relative to the layer, so the layer lies at its negative in the
    // output. The result (-5, -5, 105, 85) gives a buffer of 110 x 90 with the origin 5, 5.
    const FrameLayout layout{width, height, {-r.left, -r.top}};
    World output = impl.startOutput(layout, input, std::move(buffer));
    // The pointer refers to the local world, so it must be set before smart render is sent, and
    // the world may be moved away only after the command has returned.
    frame.output = &output.raw();
    PF_SmartRenderInput in{};
    in.output_request.rect = request;
    in.output_request.channel_mask = PF_ChannelMask_ARGB;
    in.bitdepth = bitsOf(input.buffer->depth());
    PF_SmartRenderCallbacks callbacks = smartRenderCallbacks();
    PF_SmartRenderExtra extra{&in, &callbacks};
    PF_OutData out{};
    check(PF_Cmd_SMART_RENDER, impl.send(PF_Cmd_SMART_RENDER, out, nullptr, &input, &extra), out);
    return {std::move(output), layout};
}

// One frame of `input`: into `buffer` when it has the frame's size and the
// input's depth, its pixels cleared first so that it starts as a new buffer
// would; into a new world otherwise.
Frame renderFrame(EffectHost::Impl& impl, const FrameInput& input, std::optional<World> buffer) {
    // Premiere Pro gets the frame setup and render path even from an effect that declares smart
    // rendering.
    const bool smart = impl.smartRendering && !impl.premiere();
    // Tested before any command is sent, so a refused picture leaves the effect untouched.
    if (input.buffer->depth() == Depth::Float && !(smart && impl.floatColour)) {
        throw HostError(std::string("A 32-bit float picture is rendered only through smart "
                                    "rendering with float colour, ") +
                        (impl.premiere() ? "which Premiere Pro does not offer"
                                         : "which the effect does not declare") +
                        "; give it an 8- or 16-bit picture.");
    }
    if (smart) return renderSmartFrame(impl, input, std::move(buffer));
    // The layout must come first, because it decides the size of the buffer and where the input is
    // placed in it before render sees it.
    const FrameLayout layout = sendFrameSetup(impl, input);
    World output = impl.startOutput(layout, input, std::move(buffer));
    sendRender(impl, output, input);
    return {std::move(output), layout};
}

}  // namespace

// Sends the command alone, without a buffer or a render. The caller pairs it with frameSetdown().
FrameLayout EffectHost::frameSetup() { return sendFrameSetup(*impl_, impl_->layerInput()); }

void EffectHost::frameSetdown() {
    PF_OutData out{};
    check(PF_Cmd_FRAME_SETDOWN, send(PF_Cmd_FRAME_SETDOWN, out), out);
}

void EffectHost::globalSetdown() {
    PF_OutData out{};
    const PF_Err err = send(PF_Cmd_GLOBAL_SETDOWN, out);
    // Set before the check, so that a set-down the effect answered with an error is not sent a
    // second time by the destructor.
    impl_->globalSetdownSent = true;
    check(PF_Cmd_GLOBAL_SETDOWN, err, out);
}

// Brings the effect to the point where it can render: global setup, comparison with the
// registration record, parameters, then their UI if asked for. When a later step throws, global
// setup has already been noted, so the destructor still sends the set-down.
void EffectHost::start() {
    const GlobalSetupReply reply = globalSetup();
    const RegistrationRecord& record = impl_->module.record();
    // Both numbers are widened to long long so that one lambda serves the version and the flags.
    // std::hex stays in force for the second number too.
    auto mismatch = [](const char* what, long long recorded, long long reported) {
        std::ostringstream message;
        message << "The module's registration record gives " << what << " 0x" << std::hex
                << recorded << " but its global setup reports 0x" << reported
                << "; rebuild the module so that both agree.";
        throw HostError(message.str());
    };
    // A value the record does not hold is not compared, so an incomplete record is no error in
    // itself.
    if (record.effectVersion && *record.effectVersion != reply.version) {
        mismatch("the version", *record.effectVersion, reply.version);
    }
    if (record.outFlags && *record.outFlags != reply.outFlags) {
        mismatch("the out-flags", *record.outFlags, reply.outFlags);
    }
    if (record.outFlags2 && *record.outFlags2 != reply.outFlags2) {
        mismatch("the out-flags 2", *record.outFlags2, reply.outFlags2);
    }
    paramsSetup();
    // Sent after the parameters exist, and only to an effect that set the flag for it.
    if ((reply.outFlags & PF_OutFlag_SEND_UPDATE_PARAMS_UI) != 0) updateParamsUI();
}

SmartAnswer EffectHost::smartPreRender(const PF_LRect& request) {
    if (!impl_->smartRendering) {
        throw HostError("The effect did not declare smart rendering in global setup.");
    }
    const FrameInput input = impl_->layerInput();
    SmartFrame frame = smartFrameFor(*impl_, input);
    Impl::SmartFrameScope scope(&frame);
    return sendSmartPreRender(*impl_, input, request, frame);
}

void EffectHost::setLayer(const World& picture) { impl_->setLayer(picture); }

void EffectHost::setLayer(World&& picture) { impl_->setLayer(std::move(picture)); }

World EffectHost::takeLayer() { return impl_->takeLayer(); }

// The picture replaces the stored layer and stays there for later calls of render(), which is the
// difference from renderPicture.
Frame EffectHost::render(const World& input) {
    setLayer(input);
    return render();
}

Frame EffectHost::render() {
    // The lock needs a name: a temporary would be released at the end of this line instead of
    // after the frame.
    const auto turn = impl_->renderTurn();
    return renderFrame(*impl_, impl_->layerInput(), std::nullopt);
}

Frame EffectHost::renderPicture(const World& picture) {
    const auto turn = impl_->renderTurn();
    // Holds the scaled copy of the picture, if one is needed. The FrameInput points into it, so it
    // must outlive the render.
    std::optional<World> prepared;
    return renderFrame(*impl_, impl_->pictureInput(picture, prepared), std::nullopt);
}

// The buffer is given up whether or not it fits: the returned frame holds either its memory or
// that of a new world.
Frame EffectHost::renderPictureInto(const World& picture, World&& buffer) {
    const auto turn = impl_->renderTurn();
    std::optional<World> prepared;
    return renderFrame(*impl_, impl_->pictureInput(picture, prepared), std::move(buffer));
}

std::size_t EffectHost::paramCount() const { return impl_->params.count(); }

// The reference leads into the host's own table, which the next params setup resets, so it should
// not be kept across one.
const PF_ParamDef& EffectHost::param(PF_ParamIndex index) const {
    const PF_ParamDef* def = impl_->params.find(index);
    if (def == nullptr) {
        throw HostError("Parameter " + std::to_string(index) + " is not declared; the effect has " +
                        std::to_string(paramCount()) + " parameters.");
    }
    return *def;
}

ValueChange EffectHost::setValue(PF_ParamIndex index, double value) {
    ValueChange change{0, false};
    // The value returned is the one set() reports back, and set() fills in clamped through the
    // reference.
    change.value = impl_->params.set(index, value, change.clamped);
    return change;
}

double EffectHost::value(PF_ParamIndex index) const { return impl_->params.get(index); }

// param() refuses an undeclared index first. The flags are changed in a copy, which then goes
// through updateUI.
void EffectHost::setUIFlags(PF_ParamIndex index, PF_ParamUIFlags flags) {
    PF_ParamDef def = param(index);
    def.ui_flags = flags;
    impl_->params.updateUI(index, &def);
}

A_long EffectHost::layerWidth() const { return impl_->layerWidth; }
A_long EffectHost::layerHeight() const { return impl_->layerHeight; }
A_long EffectHost::compWidth() const { return impl_->compWidth(); }
A_long EffectHost::compHeight() const { return impl_->compHeight(); }
PF_ProgPtr EffectHost::effectRef() const { return impl_->ref(); }

unsigned EffectHost::liveWorlds() const {
    // The effect may make and dispose worlds on several threads, so even the size is read under
    // the lock.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<unsigned>(impl_->worlds.size());
}

unsigned EffectHost::calls(HostCall call) const {
    // Count is the end mark of the calls and has no counter. The counters include calls that were
    // made to fail, because enter() counts before it looks for a fault.
    return call < HostCall::Count ? impl_->callCounts[static_cast<std::size_t>(call)].load() : 0;
}

SuiteUse EffectHost::suiteUse(const std::string& suite) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->suites.find(suite);
    // A suite that was not acquired successfully has no entry and is reported with the default
    // counts. Using find keeps the question from adding one.
    return it != impl_->suites.end() ? it->second : SuiteUse{};
}

std::map<std::string, SuiteUse> EffectHost::suiteUses() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->suites;
}

bool EffectHost::suitesBalanced() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const auto& [name, use] : impl_->suites) {
        // releaseSuite does not let the releases pass the acquisitions, so a difference means that
        // the suite is still held.
        if (use.acquired != use.released) return false;
    }
    return true;
}

}  // namespace pellux::host
