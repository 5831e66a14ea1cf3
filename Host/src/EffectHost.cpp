/*
 * Plays the host application towards one After Effects effect module: it sends commands to the
 * module's entry point and hands back the rendered picture. Commands go through Impl::send, which
 * builds fresh input data and a parameter list, makes the instance current on the calling thread
 * and calls the entry point. The named EffectHost methods turn a returned error number into an
 * exception. The usual order is start(), then setLayer(), then a render call, which runs frame
 * setup to learn the buffer size, then render and frame setdown. Callbacks reach the same Impl
 * during a command, so its world and suite records sit behind a mutex.
 */
#include "pellux_host/EffectHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "HostInstance.h"
#include "pellux_host/PluginModule.h"
#include "pixels/WorldOperations.h"

namespace pellux::host {

namespace {

// Each thread has its own pointer, so hosts that run on different threads do not see each other.
// It is null on a thread where no command is running, including a thread the effect starts itself.
thread_local EffectHost::Impl* t_current = nullptr;

// Indexed by command number in commandName, so the order must follow the PF_Cmd values.
const char* const kCommandNames[] = {
    "About",         "GlobalSetup",     "Unused",          "GlobalSetdown",    "ParamsSetup",
    "SequenceSetup", "SequenceResetup", "SequenceFlatten", "SequenceSetdown",  "DoDialog",
    "FrameSetup",    "Render",          "FrameSetdown",    "UserChangedParam", "UpdateParamsUI"};

// Indexed by HostCall value. The assertion below checks the number of names but not their order,
// so a new call needs its name at the matching position.
const char* const kHostCallNames[] = {"add_param",
                                      "ansi.sprintf",
                                      "ansi.strcpy",
                                      "new_world",
                                      "dispose_world",
                                      "copy",
                                      "PF_UpdateParamUI",
                                      "PF Iterate8 iterate",
                                      "PF iterate16 iterate",
                                      "AEGP_GetEffectLayer",
                                      "AEGP_GetLayerParentComp",
                                      "AEGP_GetItemFromComp",
                                      "AEGP_GetItemDimensions"};
static_assert(sizeof kHostCallNames / sizeof kHostCallNames[0] ==
                  static_cast<std::size_t>(HostCall::Count),
              "one name per host call");

// Supplies the words in brackets after the error number in check's message. Numbers without a case
// of their own count as the effect's own errors.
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

// Works in double, so no integer division cuts the result short, and rounds halves away from zero:
// 101 at 1/2 is 50.5 and becomes 51. A side never vanishes: 1 at 1/4 is 0.25, rounds to 0 and is
// raised to 1.
A_long scaled(A_long size, const PF_RationalScale& scale) {
    const double v = static_cast<double>(size) * scale.num / scale.den;
    const long rounded = std::lround(v);
    return rounded < 1 ? 1 : static_cast<A_long>(rounded);
}

// Zero passes only where zeroAllowed is set, as for the composition, whose size then follows the
// layer. Negative sizes fail either way.
void requireSide(const char* what, A_long value, bool zeroAllowed) {
    if ((value < 1 && !(zeroAllowed && value == 0)) || value > World::maxSide) {
        throw HostError(std::string(what) + " is " + std::to_string(value) +
                        "; give a size from 1 to " + std::to_string(World::maxSide) + " pixels" +
                        (zeroAllowed ? " (or 0 to follow the layer)." : "."));
    }
}

// A zero denominator would make scaled divide by zero. Factors above 1 are accepted.
void requireScale(const char* what, const PF_RationalScale& scale) {
    if (scale.num <= 0 || scale.den == 0) {
        throw HostError(std::string(what) + " is " + std::to_string(scale.num) + "/" +
                        std::to_string(scale.den) +
                        "; give a positive numerator and a non-zero denominator, e.g. 1/2.");
    }
}

// Refuses plans that could not take effect as written, so that a test does not pass because its
// fault never happened.
void requireFaultPlan(const FaultPlan& plan) {
    for (const CallFault& f : plan.calls) {
        if (f.call == HostCall::Sprintf || f.call == HostCall::Strcpy ||
            f.call >= HostCall::Count) {
            throw HostError(std::string("A fault was planned for ") +
                            (f.call < HostCall::Count ? hostCallName(f.call) : "an unknown call") +
                            ", which returns no error number; plan it for another call.");
        }
        // The counters are raised before they are compared, so the first call is number 1 and a
        // fault for number 0 would never match. An error of 0 would read as success.
        if (f.nth == 0 || f.error == PF_Err_NONE) {
            throw HostError(std::string("The fault planned for ") + hostCallName(f.call) +
                            " needs a call number from 1 and a non-zero error.");
        }
    }
    for (const SuiteFault& f : plan.suites) {
        if (f.nth == 0 || f.error == 0) {
            throw HostError("The fault planned for suite \"" + f.suite +
                            "\" needs a call number from 1 and a non-zero error.");
        }
    }
}

// Returns its argument so that the constructor can run the checks inside its initialiser list,
// before the first value is taken from the options.
const HostOptions& checked(const HostOptions& o) {
    requireSide("The layer width", o.layerWidth, false);
    requireSide("The layer height", o.layerHeight, false);
    requireSide("The composition width", o.compWidth, true);
    requireSide("The composition height", o.compHeight, true);
    requireScale("The horizontal downsample factor", o.downsampleX);
    requireScale("The vertical downsample factor", o.downsampleY);
    // setLayer adds the origin to the picture size as a left and top margin, so a negative origin
    // would make the buffer smaller than the picture it must hold.
    if (o.sourceOriginX < 0 || o.sourceOriginY < 0 || o.sourceOriginX > World::maxSide ||
        o.sourceOriginY > World::maxSide) {
        throw HostError("The source origin (" + std::to_string(o.sourceOriginX) + ", " +
                        std::to_string(o.sourceOriginY) + ") must lie from 0 to " +
                        std::to_string(World::maxSide) + " on both axes.");
    }
    requireFaultPlan(o.faults);
    return o;
}

// Restores the previous current instance and command however the entry
// point returns.
class CommandScope {
public:
    // The old instance and command are saved in the initialisers, before the body overwrites them.
    // Scopes can therefore nest: if host B sends a command while A's runs on the same thread, the
    // current instance goes from A to B and back to A.
    CommandScope(EffectHost::Impl* impl, PF_Cmd command)
        : impl_(impl), previous_(t_current), previousCommand_(impl->command) {
        t_current = impl;
        impl->command = command;
    }
    ~CommandScope() {
        impl_->command = previousCommand_;
        t_current = previous_;
    }
    // A copy would restore the saved values a second time, possibly in the middle of a later
    // command.
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    EffectHost::Impl* impl_;
    EffectHost::Impl* previous_;
    PF_Cmd previousCommand_;
};

// Every pixel of a world the host made, transparent black.
void clearWorld(PF_EffectWorld& world) {
    const std::size_t pixel =
        (world.world_flags & PF_WorldFlag_DEEP) ? sizeof(PF_Pixel16) : sizeof(PF_Pixel);
    auto* rows = reinterpret_cast<char*>(world.data);
    for (A_long y = 0; y < world.height; ++y) {
        // Steps by rowbytes but clears only the visible pixels, since a row may be longer in
        // memory than its width needs. The row number is widened before the multiplication so that
        // the offset of a large world does not overflow.
        std::memset(rows + static_cast<std::ptrdiff_t>(y) * world.rowbytes, 0,
                    pixel * static_cast<std::size_t>(world.width));
    }
}

}  // namespace

const char* hostCallName(HostCall call) {
    return call < HostCall::Count ? kHostCallNames[static_cast<std::size_t>(call)] : "unknown";
}

// Numbers outside the table still give a usable text: -1 becomes "command -1".
std::string commandName(PF_Cmd command) {
    if (command >= 0 && command < PF_Cmd_NUM_CMDS) return kCommandNames[command];
    return "command " + std::to_string(command);
}

// --- EffectHost::Impl -------------------------------------------------------

EffectHost::Impl::Impl(const PluginModule& effectModule, HostOptions hostOptions)
    : layerWidth(checked(hostOptions).layerWidth),
      layerHeight(hostOptions.layerHeight),
      entry(effectModule.entryPoint()),
      module(effectModule),
      options(std::move(hostOptions)),
      // Only a sample observer asks which output pixel a sample is for.
      iterator(this->options.threads, static_cast<bool>(this->options.sampleObserver)) {
    // By now the options have been checked and moved into the member. The initialisers read both
    // layer sizes from the argument before that move, which depends on the sizes being declared
    // ahead of options in the class. Refusing a null entry here lets send call it untested.
    if (entry == nullptr) throw HostError("The effect module has no entry point to call.");
}

EffectHost::Impl::~Impl() {
    std::lock_guard<std::mutex> lock(mutex);
    // Worlds the effect never disposed belong to the host, which frees them.
    for (void* data : worlds) {
        // The records keep pixel addresses only, so a blank world header is filled with the
        // address to have something to pass to freeWorld.
        PF_EffectWorld world{};
        world.data = static_cast<PF_PixelPtr>(data);
        freeWorld(world);
    }
    tag = 0;
}

EffectHost::Impl* EffectHost::Impl::current() { return t_current; }

// Callers must pass a value below HostCall::Count, as it indexes the counters directly. The
// counter is atomic, so calls from several threads get different numbers and a planned fault
// strikes once: with nth 3, calls 1 and 2 pass, the third returns the error and the fourth passes
// again.
PF_Err EffectHost::Impl::enter(HostCall call) {
    const unsigned n = ++callCounts[static_cast<std::size_t>(call)];
    for (const CallFault& fault : options.faults.calls) {
        if (fault.call == call && fault.nth == n) return fault.error;
    }
    return PF_Err_NONE;
}

// The attempt is counted first, so refused attempts also advance the number a planned fault waits
// for. Attempts are counted by name, whatever the version. On an error *suite is left untouched.
SPErr EffectHost::Impl::acquireSuite(const char* name, A_long version, const void** suite) {
    std::lock_guard<std::mutex> lock(mutex);
    const unsigned n = ++acquireAttempts[name];
    for (const SuiteFault& fault : options.faults.suites) {
        if (fault.operation == SuiteOperation::Acquire && fault.nth == n && fault.suite == name) {
            return fault.error;
        }
    }
    for (const std::string& missing : options.faults.missingSuites) {
        if (missing == name) return kSuiteNotFoundError;
    }
    const ServedSuite* served = findSuite(name, version);
    // Project suites exist but are withheld under Premiere, so an effect sees the same answer as
    // for an unknown suite.
    if (served == nullptr || (served->project && premiere())) return kSuiteNotFoundError;
    *suite = served->table;
    // Only a successful acquire is entered here, so a refused one leaves nothing to release.
    ++suites[name].acquired;
    return 0;
}

// A planned fault returns before the count changes, so the suite still appears as held and
// suitesBalanced reports it.
SPErr EffectHost::Impl::releaseSuite(const char* name, A_long version) {
    std::lock_guard<std::mutex> lock(mutex);
    const unsigned n = ++releaseAttempts[name];
    for (const SuiteFault& fault : options.faults.suites) {
        if (fault.operation == SuiteOperation::Release && fault.nth == n && fault.suite == name) {
            return fault.error;
        }
    }
    // A release needs an earlier acquire that has not been answered yet, so released never exceeds
    // acquired. The count is kept per name: acquiring one version and releasing another served
    // version of the same suite balances.
    auto held = suites.find(name);
    if (findSuite(name, version) == nullptr || held == suites.end() ||
        held->second.released >= held->second.acquired) {
        return kSuiteNotAcquiredError;
    }
    ++held->second.released;
    return 0;
}

PF_Err EffectHost::Impl::newWorld(A_long width, A_long height, PF_NewWorldFlags flags,
                                  PF_EffectWorld* world) {
    if (world == nullptr || width > World::maxSide || height > World::maxSide) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_Err err = allocateWorld(width, height, (flags & PF_NewWorldFlag_DEEP_PIXELS) != 0,
                                     (flags & PF_NewWorldFlag_CLEAR_PIXELS) != 0, *world);
    if (err == PF_Err_NONE) {
        // The lock covers only the record, so threads can allocate their pixels side by side. A
        // failed allocation is never recorded.
        std::lock_guard<std::mutex> lock(mutex);
        worlds.insert(world->data);
    }
    return err;
}

PF_Err EffectHost::Impl::disposeWorld(PF_EffectWorld* world) {
    if (world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only worlds that new_world made are the effect's to dispose.
        if (world->data == nullptr || worlds.erase(world->data) == 0) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    // The address left the record before its memory is freed. In the other order another thread
    // could be given the same address by new_world, and the erase would then strike out that new
    // world.
    freeWorld(*world);
    return PF_Err_NONE;
}

A_long EffectHost::Impl::renderWidth() const { return scaled(layerWidth, options.downsampleX); }
A_long EffectHost::Impl::renderHeight() const { return scaled(layerHeight, options.downsampleY); }

// Brings the picture to render size and puts it behind the origin margin. A 200 x 100 picture at
// 1/2 with origin (10, 5) gives a 110 x 55 buffer and fills the rectangle from (10, 5) to (110,
// 55).
void EffectHost::Impl::setLayer(const World& picture) {
    const A_long width = scaled(picture.width(), options.downsampleX);
    const A_long height = scaled(picture.height(), options.downsampleY);
    const A_long bufferWidth = width + options.sourceOriginX;
    const A_long bufferHeight = height + options.sourceOriginY;
    // A buffer of the same size and depth is kept: the layer always lands on
    // the same rectangle, and the margin of the source origin around it is
    // never written, so it stays transparent.
    if (!input_ || input_->width() != bufferWidth || input_->height() != bufferHeight ||
        input_->deep() != picture.deep()) {
        input_.reset();
        input_.emplace(bufferWidth, bufferHeight, picture.deep());
    }
    const PF_Rect placed{options.sourceOriginX, options.sourceOriginY,
                         options.sourceOriginX + width, options.sourceOriginY + height};
    PF_EffectWorld view{};
    // The view is a window on the input buffer's own pixels, so the copy below writes straight
    // into that buffer.
    subWorld(input_->raw(), &placed, view);
    // A failed copy drops the buffer, and the layer sizes, which are set last, keep their old
    // values. The next use then starts from a blank layer of the old size.
    if (PF_Err err = copyWorld(picture.raw(), view)) {
        input_.reset();
        throw HostError("The input picture could not be brought to the render size (error " +
                        std::to_string(err) + ").");
    }
    layerWidth = picture.width();
    layerHeight = picture.height();
}

// Takes over the picture's buffer without copying when neither scaling nor a margin would change
// it; otherwise it falls back to the copying overload.
void EffectHost::Impl::setLayer(World&& picture) {
    // Compares the resulting sizes, not the factors: a 1 x 1 picture at 1/2 still scales to 1 x 1
    // and can be moved.
    const bool asGiven = scaled(picture.width(), options.downsampleX) == picture.width() &&
                         scaled(picture.height(), options.downsampleY) == picture.height() &&
                         options.sourceOriginX == 0 && options.sourceOriginY == 0;
    if (!asGiven) {
        setLayer(static_cast<const World&>(picture));
        return;
    }
    // The sizes are read before the move, after which the picture need not have them any more.
    layerWidth = picture.width();
    layerHeight = picture.height();
    input_ = std::move(picture);
}

// Gives away the layer as the effect receives it, reduced and with its margin, and not the picture
// once passed to setLayer. The host is left without a buffer, so the next use makes a blank one.
World EffectHost::Impl::takeLayer() {
    // Called for its side effect: it fills input_ if no layer was set, so the dereference below is
    // valid.
    inputWorld();
    World layer = std::move(*input_);
    input_.reset();
    return layer;
}

// Without a layer, a blank one is made without the deep flag, and output buffers then take that
// depth too. The reference holds until setLayer or takeLayer replaces the buffer.
const World& EffectHost::Impl::inputWorld() {
    if (!input_) {
        input_.emplace(renderWidth() + options.sourceOriginX,
                       renderHeight() + options.sourceOriginY, false);
    }
    return *input_;
}

// Built anew for each command, because the layer size and the parameter count can change between
// two commands.
PF_InData EffectHost::Impl::makeInData() {
    PF_InData in{};
    in.inter = interactCallbacks();
    // Premiere Pro offers effects no sampling callbacks.
    in.utils = const_cast<PF_UtilCallbacks*>(utilCallbacks(!premiere()));
    in.effect_ref = ref();
    in.version = {13, 28};
    in.appl_id = premiere() ? PF_APPL_ID_PREMIERE : PF_APPL_ID_AFTER_EFFECTS;
    in.num_params = static_cast<A_long>(params.count());
    // One still frame on a one-second timeline at 30 frames per second.
    in.current_time = 0;
    in.time_step = 1;
    in.total_time = 30;
    in.local_time_step = 1;
    in.time_scale = 30;
    in.width = layerWidth;
    in.height = layerHeight;
    // Width and height above are at full resolution, while this rectangle is at render size and
    // leaves out the origin margin: a 1920-wide layer at 1/2 reports width 1920 and a right edge
    // of 960.
    in.extent_hint = {0, 0, renderWidth(), renderHeight()};
    in.downsample_x = options.downsampleX;
    in.downsample_y = options.downsampleY;
    in.pixel_aspect_ratio = {1, 1};
    in.pica_basicP = basicSuite();
    in.pre_effect_source_origin_x = options.sourceOriginX;
    in.pre_effect_source_origin_y = options.sourceOriginY;
    return in;
}

PF_Err EffectHost::Impl::send(PF_Cmd cmd, PF_OutData& outData, PF_LayerDef* output) {
    // Must come before makeInData, which reports the parameter count, and it keeps a repeated
    // setup from adding to the earlier declarations.
    if (cmd == PF_Cmd_PARAMS_SETUP) params.reset();
    PF_InData in = makeInData();
    // The input layer's pixels are checked out only for the frame commands.
    PF_EffectWorld layer{};
    if (cmd == PF_Cmd_FRAME_SETUP || cmd == PF_Cmd_RENDER) layer = inputWorld().raw();
    std::vector<PF_ParamDef> defs;
    params.deliver(layer, defs);
    std::vector<PF_ParamDef*> list;
    // The pointers are taken only once deliver has filled the vector, since growth would move the
    // elements. The list ends up one entry longer than defs, with a null at its end.
    for (PF_ParamDef& def : defs) list.push_back(&def);
    list.push_back(nullptr);

    // Stands outside the try block, so the instance stays current until the handler has built its
    // error and is then restored while that error leaves.
    CommandScope scope(this, cmd);
    try {
        return entry(cmd, &in, &outData, list.data(), output, nullptr);
    } catch (...) {
        throw HostError("The effect let an exception escape from its " + commandName(cmd) +
                        " command; an effect must answer every command with an error number.");
    }
}

// --- EffectHost ---------------------------------------------------------------

namespace {

void check(PF_Cmd cmd, PF_Err err, const PF_OutData& out) {
    if (err == PF_Err_NONE) return;
    std::ostringstream message;
    message << "The effect's " << commandName(cmd) << " command failed with error " << err << " ("
            << errorDescription(err) << ")";
    // The effect's own text is quoted only if it set the flag that asks for display and wrote
    // something.
    if ((out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) != 0 && out.return_msg[0] != '\0') {
        // An effect may fill the whole array without a terminator, so the length is limited to the
        // array's size.
        message << ": \""
                << std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg))
                << "\"";
    }
    message << ".";
    throw CommandError(message.str(), cmd, err);
}

}  // namespace

EffectHost::EffectHost(const PluginModule& module, HostOptions options)
    : impl_(std::make_unique<Impl>(module, std::move(options))) {}

// Only the pointer to Impl moves, so the effect reference, which is Impl's address, stays the
// same. The moved-from host is left with a null pointer, which the destructor tests for.
EffectHost::EffectHost(EffectHost&& other) noexcept = default;

// Sends the global setdown still owed when setup succeeded and globalSetdown was not completed. An
// error number from the effect is ignored, and a HostError must be caught because an exception
// leaving a destructor ends the program.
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

// Returns the raw error number and leaves the setup flags alone, so a global setup sent this way
// is not followed by the destructor's setdown.
PF_Err EffectHost::send(PF_Cmd command, PF_OutData& outData, PF_LayerDef* output) {
    return impl_->send(command, outData, output);
}

std::string EffectHost::about() {
    PF_OutData out{};
    check(PF_Cmd_ABOUT, send(PF_Cmd_ABOUT, out), out);
    return std::string(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
}

GlobalSetupReply EffectHost::globalSetup() {
    PF_OutData out{};
    check(PF_Cmd_GLOBAL_SETUP, send(PF_Cmd_GLOBAL_SETUP, out), out);
    // Reached only on success, so a failed setup owes no setdown. Clearing the other flag lets a
    // host that was set down be set up again.
    impl_->globalSetupSent = true;
    impl_->globalSetdownSent = false;
    return {out.my_version, out.out_flags, out.out_flags2};
}

void EffectHost::paramsSetup() {
    PF_OutData out{};
    check(PF_Cmd_PARAMS_SETUP, send(PF_Cmd_PARAMS_SETUP, out), out);
    // The count includes the input layer, so an effect that adds three parameters must report 4.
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

FrameLayout EffectHost::frameSetup() {
    PF_OutData out{};
    // Unless the effect says otherwise the output is the input's size.
    out.width = impl_->renderWidth();
    out.height = impl_->renderHeight();
    check(PF_Cmd_FRAME_SETUP, send(PF_Cmd_FRAME_SETUP, out), out);
    // Checked before a buffer is made, because the effect may have replaced the prefilled size
    // with anything.
    if (out.width < 1 || out.height < 1 || out.width > World::maxSide ||
        out.height > World::maxSide) {
        throw FrameSizeError("The effect answered frame setup with an output buffer of " +
                                 std::to_string(out.width) + " x " + std::to_string(out.height) +
                                 " pixels; each side must be from 1 to " +
                                 std::to_string(World::maxSide) +
                                 ". Check the effect's parameters and the input size.",
                             out.width, out.height);
    }
    return {out.width, out.height, out.origin};
}

void EffectHost::frameSetdown() {
    PF_OutData out{};
    check(PF_Cmd_FRAME_SETDOWN, send(PF_Cmd_FRAME_SETDOWN, out), out);
}

void EffectHost::globalSetdown() {
    PF_OutData out{};
    const PF_Err err = send(PF_Cmd_GLOBAL_SETDOWN, out);
    // Set before the error is checked, so a setdown that answers with an error is not sent again
    // by the destructor.
    impl_->globalSetdownSent = true;
    check(PF_Cmd_GLOBAL_SETDOWN, err, out);
}

// Runs global setup, compares its reply with the registration record, then declares the
// parameters. Values absent from the record are not compared. A mismatch throws after global setup
// has succeeded, so the destructor still sends the setdown.
void EffectHost::start() {
    const GlobalSetupReply reply = globalSetup();
    const RegistrationRecord& record = impl_->module.record();
    auto mismatch = [](const char* what, long long recorded, long long reported) {
        std::ostringstream message;
        message << "The module's registration record gives " << what << " 0x" << std::hex
                << recorded << " but its global setup reports 0x" << reported
                << "; rebuild the module so that both agree.";
        throw HostError(message.str());
    };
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
    if ((reply.outFlags & PF_OutFlag_SEND_UPDATE_PARAMS_UI) != 0) updateParamsUI();
}

void EffectHost::setLayer(const World& picture) { impl_->setLayer(picture); }

void EffectHost::setLayer(World&& picture) { impl_->setLayer(std::move(picture)); }

World EffectHost::takeLayer() { return impl_->takeLayer(); }

// The input stays set as the layer, so later calls to render() without an argument use it again.
Frame EffectHost::render(const World& input) {
    setLayer(input);
    return render();
}

World EffectHost::Impl::placedOutput(const FrameLayout& layout) {
    // Takes the input's depth, which placeInput relies on for its plain byte copy.
    World output(layout.width, layout.height, inputWorld().deep());
    placeInput(layout, output);
    return output;
}

void EffectHost::Impl::placeInput(const FrameLayout& layout, World& output) {
    const World& input = inputWorld();
    // The input starts out in the buffer where the effect said it lies: the
    // part of the layer that falls inside the buffer, copied byte for byte
    // (both worlds have the input's depth).
    const A_long ox = options.sourceOriginX - layout.origin.h;
    const A_long oy = options.sourceOriginY - layout.origin.v;
    // The layout's origin is the input's top left corner in output coordinates; ox and oy lead
    // from there to input coordinates. With render width 100, source origin 0, layout width 90 and
    // origin -5, placed runs from 0 to min(90, 95) = 90, ox is 5 and from runs from 5 to 95, so
    // both are 90 wide.
    const PF_Rect placed{std::max<A_long>(0, layout.origin.h), std::max<A_long>(0, layout.origin.v),
                         std::min<A_long>(layout.width, layout.origin.h + renderWidth()),
                         std::min<A_long>(layout.height, layout.origin.v + renderHeight())};
    const PF_Rect from{placed.left + ox, placed.top + oy, placed.right + ox, placed.bottom + oy};
    PF_EffectWorld source{};
    PF_EffectWorld target{};
    // An input that lies wholly outside the buffer leaves an empty rectangle,
    // which subWorld refuses: nothing to copy.
    if (subWorld(input.raw(), &from, source) && subWorld(output.raw(), &placed, target)) {
        copyWorld(source, target);
    }
}

// Frame setdown follows even when render returns an error, so the effect can release what it set
// up for the frame. Both answers are checked afterwards, the render error first, and separate
// reply structures keep its message intact.
void EffectHost::sendRender(World& output) {
    PF_OutData out{};
    const PF_Err err = send(PF_Cmd_RENDER, out, &output.raw());
    PF_OutData setdown{};
    const PF_Err setdownErr = send(PF_Cmd_FRAME_SETDOWN, setdown);
    check(PF_Cmd_RENDER, err, out);
    check(PF_Cmd_FRAME_SETDOWN, setdownErr, setdown);
}

Frame EffectHost::render() {
    const FrameLayout layout = frameSetup();
    World output = impl_->placedOutput(layout);
    sendRender(output);
    return {std::move(output), layout};
}

// Reuses the caller's buffer if its size and depth match the frame. Otherwise the buffer is not
// moved from, and a new one is rendered and returned.
Frame EffectHost::renderInto(World&& buffer) {
    const FrameLayout layout = frameSetup();
    const bool fits = buffer.width() == layout.width && buffer.height() == layout.height &&
                      buffer.deep() == impl_->inputWorld().deep();
    World output = fits ? std::move(buffer) : impl_->placedOutput(layout);
    if (fits) {
        // A reused buffer starts out as a new one would.
        clearWorld(output.raw());
        // Writes only where the input overlaps the buffer, so without the clearing above old
        // pixels would remain around it.
        impl_->placeInput(layout, output);
    }
    sendRender(output);
    return {std::move(output), layout};
}

// The returned reference points at the kept frame, which the next call overwrites or replaces;
// copy the picture to keep it longer.
const Frame& EffectHost::renderInPlace() {
    const FrameLayout layout = frameSetup();
    std::optional<Frame>& kept = impl_->keptFrame;
    const bool deep = impl_->inputWorld().deep();
    // A matching buffer is passed on as the last frame left it, neither cleared nor given the
    // input again. An effect that counts on finding the input or transparency in its output needs
    // render() or renderInto().
    if (kept && kept->picture.width() == layout.width && kept->picture.height() == layout.height &&
        kept->picture.deep() == deep) {
        kept->layout = layout;
    } else {
        kept.reset();  // the old buffer goes before the new one is made
        kept.emplace(Frame{impl_->placedOutput(layout), layout});
    }
    sendRender(kept->picture);
    return *kept;
}

std::size_t EffectHost::paramCount() const { return impl_->params.count(); }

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
    // Gives back the value the store settled on, which can differ from the requested one when it
    // was clamped.
    change.value = impl_->params.set(index, value, change.clamped);
    return change;
}

double EffectHost::value(PF_ParamIndex index) const { return impl_->params.get(index); }

// Changes a copy of the definition and hands it to updateUI. The new flags replace the old ones
// entirely, and param() throws first if the index is not declared.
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

// Counts the worlds the effect got from new_world and has not disposed of; the host's own input
// and output buffers are not among them.
unsigned EffectHost::liveWorlds() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return static_cast<unsigned>(impl_->worlds.size());
}

// Needs no lock because the counters are atomic. Calls that returned a planned fault are included.
unsigned EffectHost::calls(HostCall call) const {
    return call < HostCall::Count ? impl_->callCounts[static_cast<std::size_t>(call)].load() : 0;
}

SuiteUse EffectHost::suiteUse(const std::string& suite) const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->suites.find(suite);
    return it != impl_->suites.end() ? it->second : SuiteUse{};
}

// Returns a copy made under the lock, so the caller can walk it while callbacks go on changing the
// original.
std::map<std::string, SuiteUse> EffectHost::suiteUses() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->suites;
}

// True as well when no suite was ever acquired. Refused acquires do not matter here, since they
// never enter the counts.
bool EffectHost::suitesBalanced() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (const auto& [name, use] : impl_->suites) {
        if (use.acquired != use.released) return false;
    }
    return true;
}

}  // namespace pellux::host
