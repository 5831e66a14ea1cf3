// The callbacks and suites the effect calls. Each one finds its instance
// (through the effect reference, a project handle, or the command running on
// this thread), counts itself, honours the fault plan and then does the real
// work through the parameter store and the pixel services.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "HostInstance.h"
#include "pixels/Color.h"
#include "pixels/Pixels.h"
#include "pixels/Sampling.h"
#include "pixels/WorldOperations.h"

namespace pellux::host {

using Impl = EffectHost::Impl;

namespace {

// No exception may cross into the effect's code: a host that runs out of
// memory (or whose sample observer throws) answers with an error number.
template <class F>
auto guarded(F&& f) noexcept -> decltype(f()) {
    // The return type is whatever f returns, so f must yield a type the two error constants
    // convert to. The lambdas passed in hold the work that may throw; argument checks stay outside
    // them.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        // Handlers are tried in order, so this one has to precede the catch-all, or a shortage of
        // memory would be reported as internal damage.
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

// --- ANSI callbacks: the destination sizes are the host's record fields.

A_long hostSprintf(A_char* dst, const A_char* format, ...) {
    // The variadic signature carries no effect reference, so the instance is the one whose command
    // runs on this thread. The result of enter is dropped because the function returns a length
    // and has no way to report an error; the text is formatted even without an instance.
    if (Impl* impl = Impl::current()) impl->enter(HostCall::Sprintf);
    if (dst == nullptr || format == nullptr) return 0;
    std::va_list args;
    va_start(args, format);
    // vsnprintf returns the length the complete text needs, not the length it stored. The size
    // given includes the terminator, so at most PF_MAX_EFFECT_MSG_LEN characters are kept.
    const int wanted = std::vsnprintf(dst, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    if (wanted < 0) {
        // After a formatting failure the contents of dst cannot be relied on; cutting it to an
        // empty string matches the returned length of 0.
        dst[0] = '\0';
        return 0;
    }
    // Reports what was stored: a text needing five characters more than the limit is cut to the
    // limit, and the limit is returned. A caller that advances by the result therefore lands on
    // the terminator.
    return wanted > PF_MAX_EFFECT_MSG_LEN ? PF_MAX_EFFECT_MSG_LEN : wanted;
}

// Copies through snprintf to bound the length: a longer name is cut to
// PF_MAX_EFFECT_PARAM_NAME_LEN characters and still terminated, and a null source gives an empty
// string. Passing src as an argument of "%s" keeps percent signs in it from being read as
// conversions.
A_char* hostStrcpy(A_char* dst, const A_char* src) {
    if (Impl* impl = Impl::current()) impl->enter(HostCall::Strcpy);
    if (dst == nullptr) return dst;
    std::snprintf(dst, PF_MAX_EFFECT_PARAM_NAME_LEN + 1, "%s", src != nullptr ? src : "");
    return dst;
}

// --- Parameters

PF_Err addParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->enter(HostCall::AddParam)) return err;
    // Parameters exist only as declared by params setup.
    if (Impl::current() != impl || Impl::currentCommand() != PF_Cmd_PARAMS_SETUP) {
        return PF_Err_INVALID_CALLBACK;
    }
    return guarded([&] {
        const PF_Err err = impl->params.add(index, def);
        // A project saved before this parameter existed holds no value of it.
        const auto added = static_cast<A_long>(impl->params.count()) - 1;
        if (!err && impl->options.savedParams > 0 && added >= impl->options.savedParams &&
            (def->flags & PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS) != 0) {
            impl->params.takeDeclaredValue(added, *def);
        }
        return err;
    });
}

// --- Interruption: the user cancels after the fault plan's number of asks.

PF_Err abortCheck(PF_ProgPtr ref) {
    Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const unsigned n = ++impl->abortChecks;
    const unsigned cancelAt = impl->options.faults.cancelAtAbortCheck;
    return cancelAt != 0 && n >= cancelAt ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

// Reached through the parameter utilities suite rather than the callback tables. Unlike addParam
// it does not look at the running command, and it passes index and def to the store as given.
PF_Err updateParamUI(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
    Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->enter(HostCall::UpdateParamUI)) return err;
    return impl->params.updateUI(index, def);
}

// --- Worlds

PF_Err newWorld(PF_ProgPtr ref, A_long width, A_long height, PF_NewWorldFlags flags,
                PF_EffectWorld* world) {
    Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->enter(HostCall::NewWorld)) return err;
    // Size, flags and the world pointer are passed on as given. If the allocation throws
    // bad_alloc, the effect sees PF_Err_OUT_OF_MEMORY.
    return guarded([&] { return impl->newWorld(width, height, flags, world); });
}

PF_Err disposeWorld(PF_ProgPtr ref, PF_EffectWorld* world) {
    Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->enter(HostCall::DisposeWorld)) return err;
    return guarded([&] { return impl->disposeWorld(world); });
}

PF_Err copy(PF_ProgPtr ref, PF_EffectWorld* src, PF_EffectWorld* dst, PF_Rect* srcRect,
            PF_Rect* dstRect) {
    Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->enter(HostCall::Copy)) return err;
    // A world copied onto itself would read pixels it has already written.
    if (src == nullptr || dst == nullptr || !hasPixels(*src) || !hasPixels(*dst) ||
        src->data == dst->data) {
        // The comparison uses the base pointers of the whole worlds, before the rectangles are
        // applied, so two rectangles of one world are refused even when they do not overlap.
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Local records for the parts the rectangles select. Both must be filled before any pixel is
    // copied, so a bad destination rectangle leaves the destination as it was.
    PF_EffectWorld from{};
    PF_EffectWorld to{};
    if (!subWorld(*src, srcRect, from) || !subWorld(*dst, dstRect, to)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return guarded([&] { return copyWorld(from, to); });
}

// The world suite: worlds by pixel format, and the format of any world.
PF_Err newWorldOfFormat(PF_ProgPtr ref, A_long width, A_long height, PF_Boolean clear,
                        PF_PixelFormat format, PF_EffectWorld* world) {
    Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->enter(HostCall::WorldSuiteNewWorld)) return err;
    Depth depth;
    switch (format) {
        case PF_PixelFormat_ARGB32:
            depth = Depth::Eight;
            break;
        case PF_PixelFormat_ARGB64:
            depth = Depth::Sixteen;
            break;
        case PF_PixelFormat_ARGB128:
            depth = Depth::Float;
            break;
        default:
            return PF_Err_BAD_CALLBACK_PARAM;
    }
    return guarded([&] { return impl->newWorld(width, height, depth, clear != 0, world); });
}

PF_Err disposeWorldOfFormat(PF_ProgPtr ref, PF_EffectWorld* world) {
    Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->enter(HostCall::WorldSuiteDisposeWorld)) return err;
    return guarded([&] { return impl->disposeWorld(world); });
}

PF_Err getPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    if (world == nullptr || format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *format = pixelFormat(depthOf(*world));
    return PF_Err_NONE;
}

// --- Sampling

// The sampling callback with every check, the sample observer and the full
// sampling rule; out of line, since most samples take the short path below.
template <class P>
[[gnu::noinline]] PF_Err sampleChecked(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y,
                                       const PF_SampPB* params, P* dst) {
    const Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr || params == nullptr || params->src == nullptr || dst == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // An effect asking for another depth than its world has is confused
    // about its own render path; tell it rather than convert silently.
    if (depthOf(*params->src) != kDepthOf<P>) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->options.faults.samplingError) return err;
    if (impl->options.sampleObserver) {
        // In the layer's coordinates, also from a world that holds a part of it.
        SampleEvent event{false, 0, 0, x + params->src->origin_x * 65536,
                          y + params->src->origin_y * 65536};
        event.inIteration = PixelIterator::currentPixel(event.outputX, event.outputY);
        if (PF_Err err = guarded([&] {
                impl->options.sampleObserver(event);
                return PF_Err{PF_Err_NONE};
            })) {
            return err;
        }
    }
    sampleBilinear(*params->src, x, y, *dst);
    return PF_Err_NONE;
}

// A valid call without an observer or an injected sampling fault, at a
// position that the sampler's short path takes, is answered here;
// everything else by sampleChecked.
template <class P>
PF_Err sample(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params, P* dst) {
    const Impl* impl = Impl::fromRef(ref);
    if (impl != nullptr && impl->plainSampling && params != nullptr && params->src != nullptr &&
        dst != nullptr && depthOf(*params->src) == kDepthOf<P> &&
        bilinear_sampling::sampleInside(*params->src, x, y, *dst, HostInterpolation{})) {
        return PF_Err_NONE;
    }
    return sampleChecked(ref, x, y, params, dst);
}

// The type of dst selects the template's pixel type. The wrapper gives the callback table a plain
// function with the exact signature of its slot.
PF_Err subpixelSample(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                      PF_Pixel* dst) {
    return sample(ref, x, y, params, dst);
}

PF_Err subpixelSample16(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                        PF_Pixel16* dst) {
    return sample(ref, x, y, params, dst);
}

// Float sampling has one path, the rule itself (BilinearSampling.h).
PF_Err subpixelSampleFloat(PF_ProgPtr ref, PF_Fixed x, PF_Fixed y, const PF_SampPB* params,
                           PF_PixelFloat* dst) {
    return sampleChecked(ref, x, y, params, dst);
}

// --- Colour conversion: 8-bit callbacks and the Color16 suite
//
// Per call: the host's argument checks (one read of the instance tag and
// three tests, predictable), then the conversion, forced inline from
// pixels/Color.h, so no further call.

template <class P>
PF_Err toHls(PF_ProgPtr ref, P* rgb, PF_HLS_Pixel hls) {
    const Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr || rgb == nullptr || hls == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->options.faults.colourError) return err;
    rgbToHls(*rgb, hls);
    return PF_Err_NONE;
}

template <class P>
PF_Err fromHls(PF_ProgPtr ref, PF_HLS_Pixel hls, P* rgb) {
    const Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr || rgb == nullptr || hls == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->options.faults.colourError) return err;
    hlsToRgb(hls, *rgb);
    return PF_Err_NONE;
}

// --- Pixel iteration

// Hands the effect the source pixel at the same position when it iterates
// with a source world; the iterator itself passes none.
template <class P, class Fn>
struct SourceRelay {
    // The effect's own function and the refcon it expects. The iterator is given the relay's
    // address as refcon instead, and call unpacks it.
    Fn fn;
    void* refcon;
    // Must have the depth of P and cover every position iterated; iterate checks both before it
    // builds a relay.
    const PF_EffectWorld* src;

    // Has the shape of an effect's pixel function, so the iterator can call it in place of one.
    // The input pixel it receives is ignored and looked up in src instead. The const_cast is
    // needed because the effect's function takes a non-const input pointer. Its result is passed
    // back unchanged, so an error from the effect reaches the iterator.
    static PF_Err call(void* relay, A_long x, A_long y, P*, P* out) {
        auto* self = static_cast<SourceRelay*>(relay);
        P* in = const_cast<P*>(pixelAt<P>(*self->src, x, y));
        return self->fn(self->refcon, x, y, in, out);
    }
};

template <class P, class Fn>
PF_Err iterate(HostCall call, PF_InData* inData, PF_EffectWorld* src, const PF_Rect* area,
               void* refcon, Fn fn, PF_EffectWorld* dst) {
    Impl* impl = inData != nullptr ? Impl::fromRef(inData->effect_ref) : nullptr;
    if (impl == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (PF_Err err = impl->enter(call)) return err;
    if (dst == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Rect whole{0, 0, dst->width, dst->height};
    const PF_Rect& rect = area != nullptr ? *area : whole;
    auto run = [&](void* ref, Fn pixelFn) {
        if constexpr (kDepthOf<P> == Depth::Float) {
            return impl->iterator.iterateFloat(rect, *dst, ref, pixelFn);
        } else if constexpr (kDepthOf<P> == Depth::Sixteen) {
            return impl->iterator.iterate16(rect, *dst, ref, pixelFn);
        } else {
            return impl->iterator.iterate8(rect, *dst, ref, pixelFn);
        }
    };
    if (src == nullptr) return guarded([&] { return run(refcon, fn); });
    if (!hasPixels(*src) || depthOf(*src) != kDepthOf<P> || rect.left < 0 || rect.top < 0 ||
        rect.right > src->width || rect.bottom > src->height || fn == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    SourceRelay<P, Fn> relay{fn, refcon, src};
    return guarded([&] { return run(&relay, &SourceRelay<P, Fn>::call); });
}

// The two unnamed numbers are there for the signature and have no effect. The pixel type is named
// explicitly, while the function type is deduced from fn.
PF_Err iterate8(PF_InData* inData, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area,
                void* refcon, PF_IteratePixel8Func fn, PF_EffectWorld* dst) {
    return iterate<PF_Pixel>(HostCall::Iterate8, inData, src, area, refcon, fn, dst);
}

PF_Err iterate16(PF_InData* inData, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area,
                 void* refcon, PF_IteratePixel16Func fn, PF_EffectWorld* dst) {
    return iterate<PF_Pixel16>(HostCall::Iterate16, inData, src, area, refcon, fn, dst);
}

PF_Err iterateFloat(PF_InData* inData, A_long, A_long, PF_EffectWorld* src, const PF_Rect* area,
                    void* refcon, PF_IteratePixelFloatFunc fn, PF_EffectWorld* dst) {
    return iterate<PF_PixelFloat>(HostCall::IterateFloat, inData, src, area, refcon, fn, dst);
}

// --- Parameters by checkout, for commands without a parameter array

PF_Err checkoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long, A_long, A_u_long,
                     PF_ParamDef* param) {
    const Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr || param == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_ParamDef* def = impl->params.find(index);
    if (def == nullptr) return PF_Err_INVALID_INDEX;
    *param = *def;
    // The input layer is the frame's, where a smart frame is on its way.
    if (index == 0) {
        if (const SmartFrame* frame = Impl::smartFrame()) param->u.ld = frame->layer;
    }
    return PF_Err_NONE;
}

PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef* param) {
    return Impl::fromRef(ref) != nullptr && param != nullptr ? PF_Err_NONE
                                                             : PF_Err_BAD_CALLBACK_PARAM;
}

// --- Smart rendering: the input checked out in pre-render, handed over in
// render. Each is refused outside its command and for ids it does not know.

SmartFrame* smartFrameOf(PF_ProgPtr ref, PF_Cmd command) {
    SmartFrame* frame = Impl::smartFrame();
    return Impl::fromRef(ref) != nullptr && Impl::current() == Impl::fromRef(ref) &&
                   Impl::currentCommand() == command
               ? frame
               : nullptr;
}

PF_LRect intersect(const PF_LRect& a, const PF_LRect& b) {
    const PF_LRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    return r.left < r.right && r.top < r.bottom ? r : PF_LRect{0, 0, 0, 0};
}

PF_Err checkoutLayer(PF_ProgPtr ref, PF_ParamIndex index, A_long id, const PF_RenderRequest* req,
                     A_long, A_long, A_u_long, PF_CheckoutResult* result) {
    SmartFrame* frame = smartFrameOf(ref, PF_Cmd_SMART_PRE_RENDER);
    if (frame == nullptr) return PF_Err_INVALID_CALLBACK;
    // The effect's one layer parameter is its input.
    if (index != 0 || id <= 0 || req == nullptr || result == nullptr ||
        frame->checkouts.count(id) != 0) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    frame->checkouts[id] = *req;
    const Impl* impl = Impl::fromRef(ref);
    *result = PF_CheckoutResult{};
    result->max_result_rect = {0, 0, impl->renderWidth(), impl->renderHeight()};
    result->result_rect = intersect(req->rect, result->max_result_rect);
    result->par = impl->options.pixelAspect;
    result->ref_width = frame->layerWidth;
    result->ref_height = frame->layerHeight;
    return PF_Err_NONE;
}

PF_Err guidMixIn(PF_ProgPtr ref, A_u_long size, const void* bytes) {
    SmartFrame* frame = smartFrameOf(ref, PF_Cmd_SMART_PRE_RENDER);
    if (frame == nullptr) return PF_Err_INVALID_CALLBACK;
    if (size > 0 && bytes == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    return guarded([&] {
        const auto* first = static_cast<const unsigned char*>(bytes);
        frame->guidMixIn.insert(frame->guidMixIn.end(), first, first + size);
        return PF_Err{PF_Err_NONE};
    });
}

// The part `asked` of the layer, as After Effects hands a checkout: a view of
// the layer's pixels of that size, its pixel (0, 0) at (origin_x, origin_y)
// of the layer. Nothing outside it is there to sample, so an effect that asks
// for less than it reads renders transparent where it read. A request that
// covers all the layer's own pixels (`most`) gets the whole world, with any
// space earlier effects left before the layer.
PF_EffectWorld layerPart(const PF_EffectWorld& layer, const PF_LRect& asked, const PF_LRect& most) {
    const PF_LRect covered = intersect(asked, most);
    if (covered.right - covered.left == most.right - most.left &&
        covered.bottom - covered.top == most.bottom - most.top) {
        return layer;
    }
    const PF_LRect r = intersect(asked, {0, 0, layer.width, layer.height});
    PF_EffectWorld part = layer;
    part.width = r.right - r.left;
    part.height = r.bottom - r.top;
    part.origin_x = r.left;
    part.origin_y = r.top;
    part.extent_hint = {0, 0, part.width, part.height};
    part.data = nullptr;
    if (part.width > 0 && layer.data != nullptr) {
        unsigned char* first =
            reinterpret_cast<unsigned char*>(layer.data) +
            static_cast<std::ptrdiff_t>(r.top) * layer.rowbytes +
            static_cast<std::ptrdiff_t>(r.left) * static_cast<std::ptrdiff_t>(pixelBytes(layer));
        part.data = reinterpret_cast<PF_PixelPtr>(first);
    }
    return part;
}

PF_Err checkoutLayerPixels(PF_ProgPtr ref, A_long id, PF_EffectWorld** pixels) {
    SmartFrame* frame = smartFrameOf(ref, PF_Cmd_SMART_RENDER);
    if (frame == nullptr) return PF_Err_INVALID_CALLBACK;
    // Each id checked out in pre-render is handed over once.
    if (pixels == nullptr || frame->checkouts.count(id) == 0 || frame->handedOut.count(id) != 0) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return guarded([&] {
        frame->handedOut.insert(id);
        frame->inputTaken = true;
        // The layer's own pixels: the buffer less the space earlier effects
        // left before it.
        const HostOptions& options = Impl::fromRef(ref)->options;
        const PF_LRect own{0, 0, frame->layer.width - options.sourceOriginX,
                           frame->layer.height - options.sourceOriginY};
        *pixels =
            &(frame->handedWorlds[id] = layerPart(frame->layer, frame->checkouts[id].rect, own));
        return PF_Err{PF_Err_NONE};
    });
}

PF_Err checkinLayerPixels(PF_ProgPtr ref, A_long id) {
    SmartFrame* frame = smartFrameOf(ref, PF_Cmd_SMART_RENDER);
    if (frame == nullptr) return PF_Err_INVALID_CALLBACK;
    return frame->handedOut.count(id) != 0 ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
    SmartFrame* frame = smartFrameOf(ref, PF_Cmd_SMART_RENDER);
    if (frame == nullptr) return PF_Err_INVALID_CALLBACK;
    // Not before an input, unless the effect checked out none.
    if (output == nullptr || (!frame->inputTaken && !frame->checkouts.empty())) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *output = frame->output;
    return PF_Err_NONE;
}

// --- Project suites: the layer, its composition and the composition's item

Impl* ownerOf(const void* handle, std::uint32_t tag) {
    // Project handles are addresses of nodes inside an instance. The tag separates the kinds, so a
    // composition handle passed where a layer is expected yields null rather than the instance.
    const auto* node = static_cast<const Impl::Node*>(handle);
    return node != nullptr && node->tag == tag ? node->owner : nullptr;
}

// First link of a chain: layer, parent composition, item, dimensions. Each step hands out the
// address of a node held by the instance, so nothing is allocated or released, and a handle must
// not be used after its instance is gone.
A_Err getEffectLayer(PF_ProgPtr ref, AEGP_LayerH* layer) {
    Impl* impl = Impl::fromRef(ref);
    if (impl == nullptr) return A_Err_PARAMETER;
    if (A_Err err = impl->enter(HostCall::GetEffectLayer)) return err;
    if (layer == nullptr) return A_Err_PARAMETER;
    *layer = reinterpret_cast<AEGP_LayerH>(&impl->layerNode);
    return A_Err_NONE;
}

A_Err getLayerParentComp(AEGP_LayerH layer, AEGP_CompH* comp) {
    Impl* impl = ownerOf(layer, Impl::kLayerTag);
    if (impl == nullptr) return A_Err_PARAMETER;
    if (A_Err err = impl->enter(HostCall::GetLayerParentComp)) return err;
    if (comp == nullptr) return A_Err_PARAMETER;
    *comp = reinterpret_cast<AEGP_CompH>(&impl->compNode);
    return A_Err_NONE;
}

A_Err getItemFromComp(AEGP_CompH comp, AEGP_ItemH* item) {
    Impl* impl = ownerOf(comp, Impl::kCompTag);
    if (impl == nullptr) return A_Err_PARAMETER;
    if (A_Err err = impl->enter(HostCall::GetItemFromComp)) return err;
    if (item == nullptr) return A_Err_PARAMETER;
    *item = reinterpret_cast<AEGP_ItemH>(&impl->itemNode);
    return A_Err_NONE;
}

// Both pointers are tested before either is written, so the caller gets both dimensions or
// neither.
A_Err getItemDimensions(AEGP_ItemH item, A_long* width, A_long* height) {
    Impl* impl = ownerOf(item, Impl::kItemTag);
    if (impl == nullptr) return A_Err_PARAMETER;
    if (A_Err err = impl->enter(HostCall::GetItemDimensions)) return err;
    if (width == nullptr || height == nullptr) return A_Err_PARAMETER;
    *width = impl->compWidth();
    *height = impl->compHeight();
    return A_Err_NONE;
}

A_Err getItemPixelAspectRatio(AEGP_ItemH item, A_Ratio* shape) {
    Impl* impl = ownerOf(item, Impl::kItemTag);
    if (impl == nullptr || shape == nullptr) return A_Err_PARAMETER;
    *shape = {impl->options.compPixelAspect.num, impl->options.compPixelAspect.den};
    return A_Err_NONE;
}

// --- The basic suite

SPErr acquireSuite(const char* name, A_long version, const void** suite) {
    // The basic suite's signatures carry no effect reference, so suites can be acquired only while
    // a command runs on this thread; at other times the answer is that the suite was not found.
    Impl* impl = Impl::current();
    if (impl == nullptr || name == nullptr || suite == nullptr) return kSuiteNotFoundError;
    try {
        return impl->acquireSuite(name, version, suite);
    } catch (...) {
        // guarded is not used here because it answers with PF_Err numbers, while callers of this
        // function expect a suite error.
        return kSuiteNotFoundError;
    }
}

SPErr releaseSuite(const char* name, A_long version) {
    Impl* impl = Impl::current();
    if (impl == nullptr || name == nullptr) return kSuiteNotAcquiredError;
    try {
        return impl->releaseSuite(name, version);
    } catch (...) {
        return kSuiteNotAcquiredError;
    }
}

// --- The basic suite's memory blocks

SPBoolean isEqual(const char* token1, const char* token2) {
    // Two null tokens count as different, since null is ruled out before the text is compared.
    return token1 != nullptr && token2 != nullptr && std::strcmp(token1, token2) == 0;
}

// malloc may return null for a size of 0, which would look like a lack of memory, so at least one
// byte is requested. The block belongs to the caller until freeBlock or reallocateBlock takes it.
SPErr allocateBlock(size_t size, void** block) {
    if (block == nullptr) return kSuiteNotFoundError;
    *block = std::malloc(size != 0 ? size : 1);
    return *block != nullptr ? 0 : PF_Err_OUT_OF_MEMORY;
}

// A null block is allowed, as std::free ignores it. Other blocks must come from allocateBlock or
// reallocateBlock, which use the same heap.
SPErr freeBlock(void* block) {
    std::free(block);
    return 0;
}

// On failure the old block stays valid, still belongs to the caller, and newBlock is not written.
// A null block acts as a fresh allocation. Size 0 becomes 1 because realloc with 0 may free the
// block and return null.
SPErr reallocateBlock(void* block, size_t newSize, void** newBlock) {
    if (newBlock == nullptr) return kSuiteNotFoundError;
    void* grown = std::realloc(block, newSize != 0 ? newSize : 1);
    if (grown == nullptr) return PF_Err_OUT_OF_MEMORY;
    *newBlock = grown;
    return 0;
}

SPErr undefinedCall() { return kSuiteNotFoundError; }

// --- The tables. Every slot we serve is filled; the others stay null, so an
// effect that calls a service our host lacks fails at once and visibly.

PF_FpLong ansiAtan(PF_FpLong x) { return std::atan(x); }
// Keeps the order of std::atan2, y first: (1, 0) gives about 1.5708 and (0, 1) gives 0.
PF_FpLong ansiAtan2(PF_FpLong y, PF_FpLong x) { return std::atan2(y, x); }
PF_FpLong ansiCeil(PF_FpLong x) { return std::ceil(x); }
PF_FpLong ansiCos(PF_FpLong x) { return std::cos(x); }
PF_FpLong ansiExp(PF_FpLong x) { return std::exp(x); }
PF_FpLong ansiFabs(PF_FpLong x) { return std::fabs(x); }
PF_FpLong ansiFloor(PF_FpLong x) { return std::floor(x); }
// The result takes the sign of x: -7 and 3 give -1, not 2.
PF_FpLong ansiFmod(PF_FpLong x, PF_FpLong y) { return std::fmod(x, y); }
PF_FpLong ansiHypot(PF_FpLong x, PF_FpLong y) { return std::hypot(x, y); }
PF_FpLong ansiLog(PF_FpLong x) { return std::log(x); }
PF_FpLong ansiLog10(PF_FpLong x) { return std::log10(x); }
PF_FpLong ansiPow(PF_FpLong x, PF_FpLong y) { return std::pow(x, y); }
PF_FpLong ansiSin(PF_FpLong x) { return std::sin(x); }
PF_FpLong ansiSqrt(PF_FpLong x) { return std::sqrt(x); }
PF_FpLong ansiTan(PF_FpLong x) { return std::tan(x); }
PF_FpLong ansiAsin(PF_FpLong x) { return std::asin(x); }
PF_FpLong ansiAcos(PF_FpLong x) { return std::acos(x); }

// Builds the table from an all-null record. Without sampling, both sampling slots stay null while
// the rest of the table is identical.
PF_UtilCallbacks makeUtilCallbacks(bool withSampling) {
    PF_UtilCallbacks u{};
    if (withSampling) {
        u.subpixel_sample = subpixelSample;
        u.subpixel_sample16 = subpixelSample16;
    }
    u.copy = copy;
    u.iterate = iterate8;
    u.iterate16 = iterate16;
    u.new_world = newWorld;
    u.dispose_world = disposeWorld;
    PF_ANSICallbacks& ansi = u.ansi;
    ansi.atan = ansiAtan;
    ansi.atan2 = ansiAtan2;
    ansi.ceil = ansiCeil;
    ansi.cos = ansiCos;
    ansi.exp = ansiExp;
    ansi.fabs = ansiFabs;
    ansi.floor = ansiFloor;
    ansi.fmod = ansiFmod;
    ansi.hypot = ansiHypot;
    ansi.log = ansiLog;
    ansi.log10 = ansiLog10;
    ansi.pow = ansiPow;
    ansi.sin = ansiSin;
    ansi.sqrt = ansiSqrt;
    ansi.tan = ansiTan;
    ansi.sprintf = hostSprintf;
    ansi.strcpy = hostStrcpy;
    ansi.asin = ansiAsin;
    ansi.acos = ansiAcos;
    u.colorCB.RGBtoHLS = toHls<PF_Pixel>;
    u.colorCB.HLStoRGB = fromHls<PF_Pixel>;
    return u;
}

// Both variants are built once and kept at namespace scope because utilCallbacks hands out their
// addresses. They hold no instance data; each call finds its instance anew.
const PF_UtilCallbacks kUtilCallbacks = makeUtilCallbacks(true);
const PF_UtilCallbacks kUtilCallbacksWithoutSampling = makeUtilCallbacks(false);

// Filled by position, so the entries must keep the field order of SPBasicSuite. It is not const
// because basicSuite returns a non-const pointer.
SPBasicSuite kBasicSuite = {acquireSuite, releaseSuite,    isEqual,      allocateBlock,
                            freeBlock,    reallocateBlock, undefinedCall};

// A suite table with every slot null but the ones `serve` fills.
template <class Suite, class Serve>
Suite servedSuite(Serve serve) {
    // Value-initialisation nulls the slots first; serve then receives the table by reference, so
    // its assignments reach the returned copy.
    Suite suite{};
    serve(suite);
    return suite;
}

const auto kParamUtilsSuite =
    servedSuite<PF_ParamUtilsSuite3>([](auto& suite) { suite.PF_UpdateParamUI = updateParamUI; });
const auto kIterate8Suite =
    servedSuite<PF_Iterate8Suite1>([](auto& suite) { suite.iterate = iterate8; });
const auto kIterate16Suite =
    servedSuite<PF_iterate16Suite1>([](auto& suite) { suite.iterate = iterate16; });
const auto kColor16Suite = servedSuite<PF_ColorCallbacks16Suite1>([](auto& suite) {
    suite.RGBtoHLS = toHls<PF_Pixel16>;
    suite.HLStoRGB = fromHls<PF_Pixel16>;
});
const auto kWorldSuite = servedSuite<PF_WorldSuite2>([](auto& suite) {
    suite.PF_NewWorld = newWorldOfFormat;
    suite.PF_DisposeWorld = disposeWorldOfFormat;
    suite.PF_GetPixelFormat = getPixelFormat;
});
const auto kIterateFloatSuite =
    servedSuite<PF_iterateFloatSuite1>([](auto& suite) { suite.iterate = iterateFloat; });
const auto kSamplingFloatSuite = servedSuite<PF_SamplingFloatSuite1>(
    [](auto& suite) { suite.subpixel_sample_float = subpixelSampleFloat; });
const auto kColorFloatSuite = servedSuite<PF_ColorCallbacksFloatSuite1>([](auto& suite) {
    suite.RGBtoHLS = toHls<PF_PixelFloat>;
    suite.HLStoRGB = fromHls<PF_PixelFloat>;
});
const auto kPFInterfaceSuite = servedSuite<AEGP_PFInterfaceSuite1>(
    [](auto& suite) { suite.AEGP_GetEffectLayer = getEffectLayer; });
const auto kLayerSuite = servedSuite<AEGP_LayerSuite1>(
    [](auto& suite) { suite.AEGP_GetLayerParentComp = getLayerParentComp; });
const auto kCompSuite =
    servedSuite<AEGP_CompSuite1>([](auto& suite) { suite.AEGP_GetItemFromComp = getItemFromComp; });
const auto kItemSuite = servedSuite<AEGP_ItemSuite8>([](auto& suite) {
    suite.AEGP_GetItemDimensions = getItemDimensions;
    suite.AEGP_GetItemPixelAspectRatio = getItemPixelAspectRatio;
});

const ServedSuite kServedSuites[] = {
    {kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3, &kParamUtilsSuite, false},
    {kPFIterate8Suite, kPFIterate8SuiteVersion1, &kIterate8Suite, false},
    {kPFIterate16Suite, kPFIterate16SuiteVersion1, &kIterate16Suite, false},
    {kPFColor16Suite, kPFColor16SuiteVersion1, &kColor16Suite, false},
    {kPFWorldSuite, kPFWorldSuiteVersion2, &kWorldSuite, true},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, &kIterateFloatSuite, true},
    {kPFSamplingFloatSuite, kPFSamplingFloatSuiteVersion1, &kSamplingFloatSuite, true},
    {kPFColorCallbacksFloatSuite, kPFColorCallbacksFloatSuiteVersion1, &kColorFloatSuite, true},
    {kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1, &kPFInterfaceSuite, true},
    {kAEGPLayerSuite, kAEGPLayerSuiteVersion1, &kLayerSuite, true},
    {kAEGPCompSuite, kAEGPCompSuiteVersion1, &kCompSuite, true},
    {kAEGPItemSuite, kAEGPItemSuiteVersion8, &kItemSuite, true},
};

}  // namespace

// Name and version must both match exactly; a neighbouring version is not offered instead. The
// name must not be null, because strcmp reads it. The result points into the static list and is
// not owned by the caller.
const ServedSuite* findSuite(const char* name, A_long version) {
    for (const ServedSuite& suite : kServedSuites) {
        if (std::strcmp(suite.name, name) == 0 && suite.version == version) return &suite;
    }
    return nullptr;
}

const PF_UtilCallbacks* utilCallbacks(bool withSampling) {
    return withSampling ? &kUtilCallbacks : &kUtilCallbacksWithoutSampling;
}
PF_PreRenderCallbacks preRenderCallbacks() {
    PF_PreRenderCallbacks callbacks{};
    callbacks.checkout_layer = checkoutLayer;
    callbacks.GuidMixInPtr = guidMixIn;
    return callbacks;
}

PF_SmartRenderCallbacks smartRenderCallbacks() {
    PF_SmartRenderCallbacks callbacks{};
    callbacks.checkout_layer_pixels = checkoutLayerPixels;
    callbacks.checkin_layer_pixels = checkinLayerPixels;
    callbacks.checkout_output = checkoutOutput;
    return callbacks;
}

PF_InteractCallbacks interactCallbacks() {
    PF_InteractCallbacks inter{};
    inter.checkout_param = checkoutParam;
    inter.checkin_param = checkinParam;
    inter.add_param = addParam;
    inter.abort = abortCheck;
    return inter;
}
SPBasicSuite* basicSuite() { return &kBasicSuite; }

}  // namespace pellux::host
