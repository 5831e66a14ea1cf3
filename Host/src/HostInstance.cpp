// The instance behind an EffectHost: its suite and world bookkeeping, the
// input layer and the output buffers it places the layer in, and the sending
// of one command with a fully formed PF_InData.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "HostInstance.h"
#include "pellux_host/PluginModule.h"
#include "pixels/Pixels.h"
#include "pixels/WorldOperations.h"

namespace pellux::host {

namespace {

// Each thread has its own current instance, command and smart frame, because several frames may be
// rendered at once.
thread_local EffectHost::Impl* t_current = nullptr;
// Command numbers start at 0, so -1 stands for no command running on this thread.
thread_local PF_Cmd t_command = -1;
thread_local SmartFrame* t_smartFrame = nullptr;

// Rounds to the nearest pixel, halves upwards, and gives at least 1: 101 at 1/2 is 50.5 and
// becomes 51, while 1 at 1/4 would round to 0 and becomes 1. The denominator must not be zero.
A_long scaled(A_long size, const PF_RationalScale& scale) {
    const double v = static_cast<double>(size) * scale.num / scale.den;
    const long rounded = std::lround(v);
    return rounded < 1 ? 1 : static_cast<A_long>(rounded);
}

// Restores this thread's previous current instance and command however the
// entry point returns.
class CommandScope {
public:
    // The previous values are kept rather than reset to nothing, so that a command sent while
    // another is running on the same thread gives the outer one its state back.
    CommandScope(EffectHost::Impl* impl, PF_Cmd command)
        : previous_(t_current), previousCommand_(t_command) {
        t_current = impl;
        t_command = command;
    }
    ~CommandScope() {
        t_command = previousCommand_;
        t_current = previous_;
    }
    // A copy would restore the saved state a second time, at the wrong moment.
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

private:
    EffectHost::Impl* previous_;
    PF_Cmd previousCommand_;
};

}  // namespace

// Members are initialised in the order the class declares them, whatever the order here. The
// layer's sizes must therefore be declared before options, which moves from hostOptions, and
// iterator after it, since it reads this->options.
EffectHost::Impl::Impl(const PluginModule& effectModule, HostOptions hostOptions)
    : layerWidth(checkedOptions(hostOptions).layerWidth),
      layerHeight(hostOptions.layerHeight),
      entry(effectModule.entryPoint()),
      module(effectModule),
      options(std::move(hostOptions)),
      // Only a sample observer asks which output pixel a sample is for.
      iterator(this->options.threads, static_cast<bool>(this->options.sampleObserver)) {
    if (entry == nullptr) throw HostError("The effect module has no entry point to call.");
}

EffectHost::Impl::~Impl() {
    std::lock_guard<std::mutex> lock(mutex);
    // Worlds the effect never disposed belong to the host, which frees them.
    for (void* data : worlds) {
        // Only the pixel pointers were recorded, so a bare world is put around each one to free
        // it.
        PF_EffectWorld world{};
        world.data = static_cast<PF_PixelPtr>(data);
        freeWorld(world);
    }
    tag = 0;
}

// Null while this thread is not inside a command.
EffectHost::Impl* EffectHost::Impl::current() { return t_current; }

SmartFrame* EffectHost::Impl::smartFrame() { return t_smartFrame; }

// Scopes may nest: each one remembers the frame it replaced and puts it back.
EffectHost::Impl::SmartFrameScope::SmartFrameScope(SmartFrame* frame) : previous_(t_smartFrame) {
    t_smartFrame = frame;
}

EffectHost::Impl::SmartFrameScope::~SmartFrameScope() { t_smartFrame = previous_; }

PF_Cmd EffectHost::Impl::currentCommand() { return t_command; }

// For an effect that declared threaded rendering the lock returned is empty and holds nothing, so
// frames run side by side. Otherwise the caller holds the mutex for as long as it keeps the lock,
// and frames take turns.
std::unique_lock<std::mutex> EffectHost::Impl::renderTurn() {
    if (threadedRendering) return {};
    return std::unique_lock<std::mutex>(renderMutex_);
}

// Counts the call and then answers the error planned for it, if there is one. Counting starts at
// 1, so a fault with nth 3 fails the third call of that kind and lets the fourth through.
PF_Err EffectHost::Impl::enter(HostCall call) {
    const unsigned n = ++callCounts[static_cast<std::size_t>(call)];
    for (const CallFault& fault : options.faults.calls) {
        if (fault.call == call && fault.nth == n) return fault.error;
    }
    return PF_Err_NONE;
}

SPErr EffectHost::Impl::acquireSuite(const char* name, A_long version, const void** suite) {
    std::lock_guard<std::mutex> lock(mutex);
    // Attempts are counted per name, whatever the version and whether or not they succeed. A fault
    // with nth 2 hits the second attempt even if the first one failed.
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
    // A suite that only After Effects offers is reported as not found when the host plays Premiere
    // Pro.
    if (served == nullptr || (served->afterEffectsOnly && premiere())) return kSuiteNotFoundError;
    *suite = served->table;
    // Only successes are counted here, in contrast to the attempts above, so that the numbers can
    // be balanced against the releases.
    ++suites[name].acquired;
    return 0;
}

SPErr EffectHost::Impl::releaseSuite(const char* name, A_long version) {
    std::lock_guard<std::mutex> lock(mutex);
    const unsigned n = ++releaseAttempts[name];
    // A planned failure returns before the suite's counts change, so the suite still counts as
    // held and can be released by another try.
    for (const SuiteFault& fault : options.faults.suites) {
        if (fault.operation == SuiteOperation::Release && fault.nth == n && fault.suite == name) {
            return fault.error;
        }
    }
    auto held = suites.find(name);
    // Releases must not pass acquisitions, counted per name. The test for a missing entry has to
    // come before held is read.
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
    // Without the deep flag the world has 8 bits per channel. A float world can only be had from
    // the overload that takes a depth.
    const Depth depth = (flags & PF_NewWorldFlag_DEEP_PIXELS) != 0 ? Depth::Sixteen : Depth::Eight;
    return newWorld(width, height, depth, (flags & PF_NewWorldFlag_CLEAR_PIXELS) != 0, world);
}

PF_Err EffectHost::Impl::newWorld(A_long width, A_long height, Depth depth, bool clear,
                                  PF_EffectWorld* world) {
    if (world == nullptr || width > World::maxSide || height > World::maxSide) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    const PF_Err err = allocateWorld(width, height, depth, clear, *world);
    if (err == PF_Err_NONE) {
        std::lock_guard<std::mutex> lock(mutex);
        // The pixel pointer identifies the world, not the structure around it, so the effect may
        // dispose of it through a copy of the PF_EffectWorld.
        worlds.insert(world->data);
    }
    return err;
}

PF_Err EffectHost::Impl::disposeWorld(PF_EffectWorld* world) {
    if (world == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    {
        // Finding and removing the entry is one step under the lock, so when two threads dispose
        // of the same world only one of them goes on to free it.
        std::lock_guard<std::mutex> lock(mutex);
        // Only worlds that new_world made are the effect's to dispose.
        if (world->data == nullptr || worlds.erase(world->data) == 0) {
            return PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    // Done after the lock is released: the entry is gone, so no other call can reach this memory
    // through the set.
    freeWorld(*world);
    return PF_Err_NONE;
}

A_long EffectHost::Impl::renderWidth() const { return scaled(layerWidth, options.downsampleX); }
A_long EffectHost::Impl::renderHeight() const { return scaled(layerHeight, options.downsampleY); }

// Brings the picture to render size and places it behind the source origin's margin. A picture of
// 200 x 100 at half resolution with the origin 10, 5 needs a buffer of 110 x 55, with the layer on
// (10, 5, 110, 55).
void EffectHost::Impl::prepareLayer(const World& picture, std::optional<World>& buffer) const {
    const A_long width = scaled(picture.width(), options.downsampleX);
    const A_long height = scaled(picture.height(), options.downsampleY);
    const A_long bufferWidth = width + options.sourceOriginX;
    const A_long bufferHeight = height + options.sourceOriginY;
    // A buffer of the same size and depth is kept: the layer always lands on
    // the same rectangle, and the margin of the source origin around it is
    // never written, so it stays transparent.
    if (!buffer || buffer->width() != bufferWidth || buffer->height() != bufferHeight ||
        buffer->depth() != picture.depth()) {
        buffer.reset();
        buffer.emplace(bufferWidth, bufferHeight, picture.depth());
    }
    const PF_Rect placed{options.sourceOriginX, options.sourceOriginY,
                         options.sourceOriginX + width, options.sourceOriginY + height};
    // The view shares the buffer's pixels, so copying into it writes the layer straight into
    // place.
    PF_EffectWorld view{};
    subWorld(buffer->raw(), &placed, view);
    if (PF_Err err = copyWorld(picture.raw(), view)) {
        // The buffer may be partly written, so it is dropped rather than kept for the next picture
        // of the same size.
        buffer.reset();
        throw HostError("The input picture could not be brought to the render size (error " +
                        std::to_string(err) + ").");
    }
}

namespace {

// At full resolution and without a source origin the picture is the layer's
// buffer as it stands.
bool takenAsGiven(const World& picture, const HostOptions& options) {
    // The resulting sizes are compared, not the scales, so a picture of 1 x 1 at half resolution
    // is also taken as it stands.
    return scaled(picture.width(), options.downsampleX) == picture.width() &&
           scaled(picture.height(), options.downsampleY) == picture.height() &&
           options.sourceOriginX == 0 && options.sourceOriginY == 0;
}

}  // namespace

void EffectHost::Impl::setLayer(const World& picture) {
    // Comes first because it may throw; the recorded size then still belongs to the previous
    // layer.
    prepareLayer(picture, input_);
    layerWidth = picture.width();
    layerHeight = picture.height();
}

// The result points at the picture itself or at the copy in prepared, so the caller must keep both
// until the frame is done. The width and height given are those of the full picture, not of the
// scaled copy.
FrameInput EffectHost::Impl::pictureInput(const World& picture,
                                          std::optional<World>& prepared) const {
    if (takenAsGiven(picture, options)) return {picture.width(), picture.height(), &picture};
    prepareLayer(picture, prepared);
    return {picture.width(), picture.height(), &*prepared};
}

FrameInput EffectHost::Impl::layerInput() {
    const World& buffer = inputWorld();
    return {layerWidth, layerHeight, &buffer};
}

void EffectHost::Impl::setLayer(World&& picture) {
    // A picture that must be scaled or given a margin cannot be adopted, so it takes the copying
    // route.
    if (!takenAsGiven(picture, options)) {
        setLayer(static_cast<const World&>(picture));
        return;
    }
    // The size is read before the move, after which the picture can no longer be relied on to have
    // it.
    layerWidth = picture.width();
    layerHeight = picture.height();
    input_ = std::move(picture);
}

World EffectHost::Impl::takeLayer() {
    // Makes the layer if there is none yet, so that the optional below holds a value.
    inputWorld();
    World layer = std::move(*input_);
    // Moving out of an optional leaves it engaged. Without the reset, inputWorld() would go on
    // handing out the emptied world instead of making a new one.
    input_.reset();
    return layer;
}

// The lock covers the making of the layer, not its use. The reference holds until the layer is set
// or taken, so neither may happen while a frame is reading it.
const World& EffectHost::Impl::inputWorld() {
    // Frames rendered at once may all find the layer not made yet.
    std::lock_guard<std::mutex> lock(layerMutex_);
    if (!input_) {
        input_.emplace(renderWidth() + options.sourceOriginX,
                       renderHeight() + options.sourceOriginY, false);
    }
    return *input_;
}

PF_InData EffectHost::Impl::makeInData(const FrameInput& input) {
    PF_InData in{};
    in.inter = interactCallbacks();
    // Premiere Pro offers effects no sampling callbacks.
    in.utils =
        const_cast<PF_UtilCallbacks*>(utilCallbacks(!premiere() && options.samplingCallbacks));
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
    // The layer's size is given at full resolution, while extent_hint is at render size: a layer
    // 200 wide at half resolution has the width 200 and a hint that ends at 100.
    in.width = input.width;
    in.height = input.height;
    in.extent_hint = {0, 0, scaled(input.width, options.downsampleX),
                      scaled(input.height, options.downsampleY)};
    in.downsample_x = options.downsampleX;
    in.downsample_y = options.downsampleY;
    in.pixel_aspect_ratio = options.pixelAspect;
    in.pica_basicP = basicSuite();
    in.pre_effect_source_origin_x = options.sourceOriginX;
    in.pre_effect_source_origin_y = options.sourceOriginY;
    return in;
}

PF_Err EffectHost::Impl::send(PF_Cmd cmd, PF_OutData& outData, PF_LayerDef* output,
                              const FrameInput* input, void* extra) {
    // Emptied before the PF_InData is built, so that a repeated setup starts from a fresh table
    // and does not add its parameters to the old ones.
    if (cmd == PF_Cmd_PARAMS_SETUP) params.reset();
    const bool smart = cmd == PF_Cmd_SMART_PRE_RENDER || cmd == PF_Cmd_SMART_RENDER;
    // The input layer's pixels are checked out only for the frame commands.
    const bool frameCommand = cmd == PF_Cmd_FRAME_SETUP || cmd == PF_Cmd_RENDER || smart;
    // An input passed by the caller wins. Other commands still learn the layer's size but get no
    // buffer, so frame.buffer may be read only for the frame commands.
    const FrameInput frame = input != nullptr ? *input
                             : frameCommand   ? layerInput()
                                              : FrameInput{layerWidth, layerHeight, nullptr};
    PF_InData in = makeInData(frame);
    PF_EffectWorld layer{};
    if (frameCommand) layer = frame.buffer->raw();
    // The definitions are made afresh for each command, so threads that render at once do not
    // share them.
    std::vector<PF_ParamDef> defs;
    params.deliver(layer, defs);
    std::vector<PF_ParamDef*> list;
    // The pointers are taken once defs is complete, because a vector that grows moves its
    // elements. The null added afterwards marks the end of the list.
    for (PF_ParamDef& def : defs) list.push_back(&def);
    list.push_back(nullptr);

    CommandScope scope(this, cmd);
    try {
        // Smart commands get no parameter list; there an effect checks its parameters out through
        // callbacks.
        return entry(cmd, &in, &outData, smart ? nullptr : list.data(), output, extra);
    } catch (...) {
        // Whatever type was thrown, the caller sees a HostError, and the scope still restores the
        // thread's state.
        throw HostError("The effect let an exception escape from its " + commandName(cmd) +
                        " command; an effect must answer every command with an error number.");
    }
}

// Gives render its output buffer with the visible part of the layer already in it and the rest
// transparent, reusing the memory of reused when its size and depth match.
World EffectHost::Impl::startOutput(const FrameLayout& layout, const FrameInput& frame,
                                    std::optional<World> reused) {
    const World& input = *frame.buffer;
    const bool fits = reused && reused->width() == layout.width &&
                      reused->height() == layout.height && reused->depth() == input.depth();
    // A new world comes cleared; a reused one still holds its last frame.
    World output = fits ? std::move(*reused) : World(layout.width, layout.height, input.depth());
    const bool clear = fits;
    const A_long renderWidth = scaled(frame.width, options.downsampleX);
    const A_long renderHeight = scaled(frame.height, options.downsampleY);
    // The input starts out in the buffer where the effect said it lies: the
    // part of the layer that falls inside the buffer, copied byte for byte
    // (both worlds have the input's depth).
    const A_long ox = options.sourceOriginX - layout.origin.h;
    const A_long oy = options.sourceOriginY - layout.origin.v;
    // The layer's rectangle in the output, cut to the buffer. A layer 100 wide at origin -3 in a
    // buffer 90 wide covers columns 0 to 90 and, without a source origin, reads input columns 3 to
    // 93.
    const PF_Rect placed{std::max<A_long>(0, layout.origin.h), std::max<A_long>(0, layout.origin.v),
                         std::min<A_long>(layout.width, layout.origin.h + renderWidth),
                         std::min<A_long>(layout.height, layout.origin.v + renderHeight)};
    const PF_Rect from{placed.left + ox, placed.top + oy, placed.right + ox, placed.bottom + oy};
    PF_EffectWorld source{};
    PF_EffectWorld target{};
    // An input that lies wholly outside the buffer leaves an empty rectangle,
    // which subWorld refuses: nothing to copy.
    const bool copied =
        subWorld(input.raw(), &from, source) && subWorld(output.raw(), &placed, target);
    // A new world is transparent already, so without a layer to copy it is finished. A reused one
    // must still be wiped.
    if (!copied && !clear) return output;

    PF_EffectWorld& raw = output.raw();
    const std::size_t pixel = pixelBytes(raw);
    const std::size_t leftBytes = copied ? static_cast<std::size_t>(placed.left) * pixel : 0;
    const std::size_t copyBytes = copied ? static_cast<std::size_t>(target.width) * pixel : 0;
    const std::size_t rowBytes = static_cast<std::size_t>(raw.width) * pixel;
    // Writes one output row and touches no other, so rows may be done in any order.
    const auto startRow = [&](A_long y) {
        char* row = pixelAt<char>(raw, 0, y);
        // Rows above and below the layer are wiped whole, and so is every row when nothing was
        // copied.
        if (!copied || y < placed.top || y >= placed.bottom) {
            std::memset(row, 0, rowBytes);
            return PF_Err_NONE;
        }
        if (clear) std::memset(row, 0, leftBytes);
        // The source view begins at the layer's first visible row, hence the subtraction.
        std::memcpy(row + leftBytes, pixelAt<char>(source, 0, y - placed.top), copyBytes);
        // The two margins and the copy cover the row exactly once: with 110 columns, 5 on the left
        // and 100 copied, 5 are left to wipe here.
        if (clear) std::memset(row + leftBytes + copyBytes, 0, rowBytes - leftBytes - copyBytes);
        return PF_Err_NONE;
    };
    // Rows outside the input need work only where the buffer is reused.
    iterator.eachRow(clear ? 0 : placed.top, clear ? raw.height : placed.bottom, startRow);
    return output;
}

}  // namespace pellux::host
