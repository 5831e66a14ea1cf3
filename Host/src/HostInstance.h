// The state behind one EffectHost (HostInstance.cpp), shared by the command
// side (EffectHost.cpp) and the callbacks and suites the effect calls
// (Callbacks.cpp). Its address is the effect reference.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HostEffect.h"
#include "HostSuites.h"
#include "ParameterStore.h"
#include "pellux_host/EffectHost.h"
#include "pixels/PixelIterator.h"

namespace pellux::host {

// The callback tables handed to the effect in every PF_InData. They are
// shared by all instances: each callback finds its instance through the
// effect reference, and the basic suite (whose functions get none) through
// the instance whose command runs on the calling thread.
// The utility callbacks; without sampling as Premiere Pro serves them.
const PF_UtilCallbacks* utilCallbacks(bool withSampling);
PF_InteractCallbacks interactCallbacks();
SPBasicSuite* basicSuite();
PF_PreRenderCallbacks preRenderCallbacks();
PF_SmartRenderCallbacks smartRenderCallbacks();

// A suite the host serves. Premiere Pro offers no suites of After Effects'
// own (the AEGP project suites, and the 32-bit float ones, which belong to
// smart rendering).
struct ServedSuite {
    const char* name;
    A_long version;
    const void* table;
    bool afterEffectsOnly;
};
// nullptr when no suite of that name and version exists.
const ServedSuite* findSuite(const char* name, A_long version);

// `options` when an instance can be made of them; throws HostError for
// options no host could present, as EffectHost's constructor says.
const HostOptions& checkedOptions(const HostOptions& options);

// The input layer of one frame as the effect receives it: the layer's size
// at full resolution, and the buffer, reduced by the downsample factors and
// placed at the source origin.
struct FrameInput {
    A_long width;
    A_long height;
    const World* buffer;
};

// One smart frame while its pre-render and render run: what the effect
// checked out of its input, the buffers it is handed, and the bytes it
// mixed into the frame's key. Callbacks find it through the thread that
// sends the command.
struct SmartFrame {
    PF_EffectWorld layer{};  // the input layer's pixels
    A_long layerWidth = 0;   // at full resolution
    A_long layerHeight = 0;
    PF_EffectWorld* output = nullptr;  // set for smart render
    std::map<A_long, PF_RenderRequest> checkouts;
    std::set<A_long> handedOut;
    // The worlds handed out in smart render, by id: each only the part of
    // the layer its checkout asked for.
    std::map<A_long, PF_EffectWorld> handedWorlds;
    bool inputTaken = false;
    std::vector<unsigned char> guidMixIn;
};

class EffectHost::Impl {
public:
    Impl(const PluginModule& module, HostOptions options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The instance an effect reference names, or nullptr for anything else.
    static Impl* fromRef(PF_ProgPtr ref) {
        auto* impl = reinterpret_cast<Impl*>(ref);
        return impl != nullptr && impl->tag == kInstanceTag ? impl : nullptr;
    }
    // The instance whose command runs on this thread, or nullptr.
    static Impl* current();

    PF_ProgPtr ref() { return reinterpret_cast<PF_ProgPtr>(this); }

    // Sends one command with this instance as the current one; frame setup
    // and render get `input` as their layer, or the instance's layer when
    // it is null.
    // Smart pre-render and smart render get no parameter array, and
    // `extra` as the record they read.
    PF_Err send(PF_Cmd command, PF_OutData& outData, PF_LayerDef* output,
                const FrameInput* input = nullptr, void* extra = nullptr);

    // The smart frame of the command this thread is sending, or nullptr.
    static SmartFrame* smartFrame();
    // Makes `frame` this thread's smart frame for the scope's life.
    class SmartFrameScope {
    public:
        explicit SmartFrameScope(SmartFrame* frame);
        ~SmartFrameScope();
        SmartFrameScope(const SmartFrameScope&) = delete;
        SmartFrameScope& operator=(const SmartFrameScope&) = delete;

    private:
        SmartFrame* previous_;
    };

    // Counts a call and returns the error planned for it (0 when none).
    PF_Err enter(HostCall call);

    SPErr acquireSuite(const char* name, A_long version, const void** suite);
    SPErr releaseSuite(const char* name, A_long version);

    PF_Err newWorld(A_long width, A_long height, PF_NewWorldFlags flags, PF_EffectWorld* world);
    // A world of the given depth, as the world suite makes one.
    PF_Err newWorld(A_long width, A_long height, Depth depth, bool clear, PF_EffectWorld* world);
    PF_Err disposeWorld(PF_EffectWorld* world);

    // The project model: handles are addresses of these nodes, each kind
    // with its own tag so that a handle of one kind is refused as another.
    struct Node {
        std::uint32_t tag;
        Impl* owner;
    };
    static constexpr std::uint32_t kLayerTag = 0x4C617972;  // "Layr"
    static constexpr std::uint32_t kCompTag = 0x436F6D70;   // "Comp"
    static constexpr std::uint32_t kItemTag = 0x4974656D;   // "Item"
    Node layerNode{kLayerTag, this};
    Node compNode{kCompTag, this};
    Node itemNode{kItemTag, this};

    // The input layer at full resolution, and as the effect receives it:
    // reduced by the downsample factors and placed at the source origin.
    A_long layerWidth;
    A_long layerHeight;
    A_long renderWidth() const;
    A_long renderHeight() const;
    const World& inputWorld();
    void setLayer(const World& picture);
    void setLayer(World&& picture);
    // The instance's layer as one frame's input.
    FrameInput layerInput();
    // `picture` as the input of one frame, leaving the instance's layer as
    // it is: the picture itself where nothing is resampled or placed,
    // otherwise a buffer made in `prepared`.
    FrameInput pictureInput(const World& picture, std::optional<World>& prepared) const;
    // The output buffer of a frame, as a new buffer starts: the layout's
    // size at the input's depth, transparent, with the input placed in it
    // by the layout's origin. `reused` is taken when it has that size and
    // depth (whatever it held is overwritten), let go otherwise. The pixels
    // are written by rows on the iterator's threads, each byte once.
    World startOutput(const FrameLayout& layout, const FrameInput& input,
                      std::optional<World> reused);

    // Held by a frame's render unless the effect declared threaded rendering
    // in global setup: a host then enters the effect from one render thread
    // at a time.
    std::unique_lock<std::mutex> renderTurn();
    std::atomic<bool> threadedRendering{false};
    // Declared in global setup: smart pre-render and smart render in After
    // Effects, and 32-bit float through them.
    std::atomic<bool> smartRendering{false};
    std::atomic<bool> floatColour{false};

    A_long compWidth() const { return options.compWidth > 0 ? options.compWidth : layerWidth; }
    A_long compHeight() const { return options.compHeight > 0 ? options.compHeight : layerHeight; }

    bool premiere() const { return options.application == HostApplication::Premiere; }

    static constexpr std::uint32_t kInstanceTag = 0x50656C78;  // "Pelx"
    std::uint32_t tag = kInstanceTag;
    PF_EntryPointFunc entry;
    const PluginModule& module;
    const HostOptions options;
    // Neither a sample observer nor an injected sampling fault: samples take
    // the sampler's short path where the position allows.
    const bool plainSampling =
        !options.sampleObserver && options.faults.samplingError == PF_Err_NONE;
    PixelIterator iterator;
    ParameterStore params;
    // The command this thread is sending to an instance, -1 outside
    // commands: several threads may send commands to one instance at once.
    static PF_Cmd currentCommand();
    std::atomic<unsigned> abortChecks{0};  // calls of the abort callback

    bool globalSetupSent = false;
    bool globalSetdownSent = false;

    std::array<std::atomic<unsigned>, static_cast<std::size_t>(HostCall::Count)> callCounts{};

    mutable std::mutex mutex;  // guards the suite and world bookkeeping
    std::map<std::string, SuiteUse> suites;
    std::map<std::string, unsigned> acquireAttempts;
    std::map<std::string, unsigned> releaseAttempts;
    std::set<void*> worlds;

    World takeLayer();

private:
    PF_InData makeInData(const FrameInput& input);
    // `picture` reduced and placed in `buffer`, which is made anew unless
    // it has the size and depth already.
    void prepareLayer(const World& picture, std::optional<World>& buffer) const;

    std::mutex renderMutex_;
    std::mutex layerMutex_;       // guards input_ being made on first use
    std::optional<World> input_;  // set by setLayer, or a blank layer on first use
};

}  // namespace pellux::host
