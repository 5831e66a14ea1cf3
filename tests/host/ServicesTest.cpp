// The host's services seen from inside the probe effect: suites, the
// composition model, Premiere mode, frame setup, rendering, worlds,
// iteration, sampling, colour conversion, text callbacks, bookkeeping and
// fault injection.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ProbeEffect.h"

using namespace pellux::host;
using namespace host_test;

namespace {

// Result of one walk from effect to item. The size stays 0 x 0 when the walk stops before its last
// call, so a test has to look at err before it trusts the numbers.
struct CompSize {
    A_Err err;
    A_long width;
    A_long height;
};

// Walks layer -> composition -> item -> dimensions as an effect does.
CompSize askCompSize(PF_InData* in) {
    // The four suites are asked for before any is used, so that one null check covers them and no
    // function pointer is read through a refused suite.
    CompSize size{A_Err_NONE, 0, 0};
    auto* pf = acquire<AEGP_PFInterfaceSuite1>(in, kAEGPPFInterfaceSuite, 1);
    auto* layers = acquire<AEGP_LayerSuite1>(in, kAEGPLayerSuite, 5);
    auto* comps = acquire<AEGP_CompSuite1>(in, kAEGPCompSuite, 4);
    auto* items = acquire<AEGP_ItemSuite8>(in, kAEGPItemSuite, 13);
    // A host that lacks one of these suites ends the walk here, before any handle is asked for.
    // The Premiere test below expects exactly this error.
    if (pf == nullptr || layers == nullptr || comps == nullptr || items == nullptr) {
        size.err = A_Err_MISSING_SUITE;
        return size;
    }
    AEGP_LayerH layer = nullptr;
    AEGP_CompH comp = nullptr;
    AEGP_ItemH item = nullptr;
    // Each step runs only while err is still zero. The first failure is therefore the one
    // reported, and a handle that an earlier step did not fill in is not handed on.
    if (!size.err) size.err = pf->AEGP_GetEffectLayer(in->effect_ref, &layer);
    if (!size.err) size.err = layers->AEGP_GetLayerParentComp(layer, &comp);
    if (!size.err) size.err = comps->AEGP_GetItemFromComp(comp, &item);
    if (!size.err) size.err = items->AEGP_GetItemDimensions(item, &size.width, &size.height);
    // The releases also run when a step of the walk failed, so an injected error does not leave
    // the suites held. Only the first entry spells out std::pair; the list takes its element type
    // from it, which lets the others be plain braces.
    for (auto [name, version] : {std::pair{kAEGPPFInterfaceSuite, 1},
                                 {kAEGPLayerSuite, 5},
                                 {kAEGPCompSuite, 4},
                                 {kAEGPItemSuite, 13}}) {
        in->pica_basicP->ReleaseSuite(name, version);
    }
    return size;
}

// The composition is measured at full resolution. With both ratios at 1/2 the reduced layer would
// be 640 x 360, yet the item must still answer 1280 x 720, because the downsampling applies to the
// pixels and not to the project's dimensions.
TEST(Composition, DefaultsToTheLayersSizeAtFullResolution) {
    HostOptions options;
    options.layerWidth = 1280;
    options.layerHeight = 720;
    options.downsampleX = {1, 2};
    options.downsampleY = {1, 2};
    EffectHost host(probeModule(), options);
    CompSize size{};
    insideCommand(host, [&](PF_InData* in) {
        size = askCompSize(in);
        return PF_Err_NONE;
    });
    EXPECT_EQ(size.err, A_Err_NONE);
    EXPECT_EQ(size.width, 1280);
    EXPECT_EQ(size.height, 720);
    // Holds only because askCompSize gives back each of the four suites it took; one missing
    // release would show here.
    EXPECT_TRUE(host.suitesBalanced());
    // The host counts acquisitions by suite name, and one walk asks for the item suite once.
    EXPECT_EQ(host.suiteUse(kAEGPItemSuite).acquired, 1u);
}

// Two hosts get the same 640 x 480 layer. The one with an explicit composition size keeps 1920 x
// 1080, while the one without takes its size from the layer set last.
TEST(Composition, HasItsOwnSizeAndFollowsANewLayer) {
    HostOptions options;
    options.compWidth = 1920;
    options.compHeight = 1080;
    EffectHost host(probeModule(), options);
    CompSize size{};
    // Both hosts share this body. It overwrites size on every run, so the expectations must be
    // checked between the two commands.
    auto ask = [&](PF_InData* in) {
        size = askCompSize(in);
        return PF_Err_NONE;
    };
    host.setLayer(World(640, 480, false));
    insideCommand(host, ask);
    EXPECT_EQ(size.width, 1920);
    EXPECT_EQ(size.height, 1080);

    EffectHost following(probeModule());
    following.setLayer(World(640, 480, false));
    insideCommand(following, ask);
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 480);
}

// The handles are opaque pointers that a cast can turn into one another, so the host has to check
// what a handle stands for and not just whether it is null. Two calls get a handle of the wrong
// kind and two get null.
TEST(Composition, RefusesHandlesOfTheWrongKind) {
    EffectHost host(probeModule());
    std::vector<A_Err> results;
    insideCommand(host, [&](PF_InData* in) {
        auto* pf = acquire<AEGP_PFInterfaceSuite1>(in, kAEGPPFInterfaceSuite, 1);
        auto* layers = acquire<AEGP_LayerSuite1>(in, kAEGPLayerSuite, 5);
        auto* comps = acquire<AEGP_CompSuite1>(in, kAEGPCompSuite, 4);
        auto* items = acquire<AEGP_ItemSuite8>(in, kAEGPItemSuite, 13);
        AEGP_LayerH layer = nullptr;
        // This layer handle is genuine. That makes the next two calls a test of the handle's kind,
        // since the pointer itself is one the host gave out.
        pf->AEGP_GetEffectLayer(in->effect_ref, &layer);
        AEGP_CompH comp = nullptr;
        AEGP_ItemH item = nullptr;
        A_long w = 0, h = 0;
        results.push_back(comps->AEGP_GetItemFromComp(reinterpret_cast<AEGP_CompH>(layer), &item));
        results.push_back(
            items->AEGP_GetItemDimensions(reinterpret_cast<AEGP_ItemH>(layer), &w, &h));
        // The null handles come last and must give the same parameter error as the wrong kinds,
        // which is why a single comparison with four equal values is enough at the end.
        results.push_back(layers->AEGP_GetLayerParentComp(nullptr, &comp));
        results.push_back(pf->AEGP_GetEffectLayer(nullptr, &layer));
        return PF_Err_NONE;
    });
    EXPECT_EQ(results, std::vector<A_Err>(4, A_Err_PARAMETER));
}

// Checks each name together with the version asked for, since a suite is served per version: the
// parameter utilities answer to 3 and, as a later test shows, not to 2.
TEST(Application, AfterEffectsServesEverySuite) {
    EffectHost host(probeModule());
    A_long appl = 0;
    std::vector<bool> served;
    insideCommand(host, [&](PF_InData* in) {
        appl = in->appl_id;
        for (auto [name, version] : {std::pair{kPFParamUtilsSuite, 3},
                                     {kPFIterate8Suite, 1},
                                     {kPFIterate16Suite, 1},
                                     {kPFColor16Suite, 1},
                                     {kAEGPPFInterfaceSuite, 1},
                                     {kAEGPLayerSuite, 5},
                                     {kAEGPCompSuite, 4},
                                     {kAEGPItemSuite, 13},
                                     {kPFWorldSuite, 2},
                                     {kPFIterateFloatSuite, 1},
                                     {kPFSamplingFloatSuite, 1},
                                     {kPFColorCallbacksFloatSuite, 1}}) {
            // Only whether a pointer came back matters here, so the template is used with void and
            // the suite's real type is not needed.
            served.push_back(acquire<void>(in, name, version) != nullptr);
            // Each suite is given back before the next is asked for, which keeps the balance check
            // at the end valid.
            in->pica_basicP->ReleaseSuite(name, version);
        }
        return PF_Err_NONE;
    });
    EXPECT_EQ(appl, PF_FOURCC('F', 'X', 'T', 'C'));
    EXPECT_EQ(served, std::vector<bool>(12, true));
    EXPECT_TRUE(host.suitesBalanced());
}

// Premiere mode differs in its application id and in the suites it withholds: the project walk and
// the float suites fail, while 8-bit iteration is still served.
TEST(Application, PremiereHasNoProjectSuitesAndNoFloatSuites) {
    HostOptions options;
    options.application = HostApplication::Premiere;
    EffectHost host(probeModule(), options);
    A_long appl = 0;
    CompSize size{};
    bool iterateServed = false;
    std::vector<bool> floatServed;
    insideCommand(host, [&](PF_InData* in) {
        appl = in->appl_id;
        // The walk stops at its null check in this mode, so size.err carries the missing suite and
        // the dimensions remain 0.
        size = askCompSize(in);
        iterateServed = acquire<void>(in, kPFIterate8Suite, 1) != nullptr;
        in->pica_basicP->ReleaseSuite(kPFIterate8Suite, 1);
        for (auto [name, version] : {std::pair{kPFWorldSuite, 2},
                                     {kPFIterateFloatSuite, 1},
                                     {kPFSamplingFloatSuite, 1},
                                     {kPFColorCallbacksFloatSuite, 1}}) {
            // No release follows, because a refused suite is not held and releasing it would
            // itself be an error.
            floatServed.push_back(acquire<void>(in, name, version) != nullptr);
        }
        return PF_Err_NONE;
    });
    EXPECT_EQ(floatServed, std::vector<bool>(4, false));
    EXPECT_EQ(appl, PF_FOURCC('P', 'r', 'M', 'r'));
    EXPECT_EQ(size.err, A_Err_MISSING_SUITE);
    EXPECT_TRUE(iterateServed);
    // The walk did ask for this suite, so a count of 0 shows that refused requests are left out of
    // the acquired figure.
    EXPECT_EQ(host.suiteUse(kAEGPPFInterfaceSuite).acquired, 0u);
}

// Float end to end through the suites: a world made by pixel format, a float
// iteration that samples another float world at half-pixel positions and
// converts a colour, as an effect's smart render does.
struct FloatRender {
    // The callback gets nothing from the command except its refcon, so everything it calls or
    // passes on has to travel in this struct, the instance reference included.
    const PF_SamplingFloatSuite1* sampling;
    const PF_ColorCallbacksFloatSuite1* colour;
    PF_ProgPtr ref;
    // The caller must set src to the world to read before the iteration starts; the callback only
    // passes the struct on.
    PF_SampPB params;
    // Written anew for each pixel. The test starts it at -1, so a callback that never ran reads as
    // a failure and not as success.
    PF_Err colourErr;
};

// Runs once per output pixel. Positions are 16.16 fixed point, so x * 65536 + 32768 means x + 0.5:
// for x = 1 that is 98304, or 1.5. Each output pixel thus blends source columns x and x + 1, and
// the source must be one column wider than the output.
PF_Err sampleHalfwayAndConvert(void* refcon, A_long x, A_long, PF_PixelFloat*, PF_PixelFloat* out) {
    auto& r = *static_cast<FloatRender*>(refcon);
    const PF_Err err =
        r.sampling->subpixel_sample_float(r.ref, x * 65536 + 32768, 0, &r.params, out);
    PF_HLS_Pixel hls{};
    // Alpha comes first, so this is red 0.25, green 0.5, blue 0.75. Blue is the largest and the
    // spread is 0.5, which gives a hue of 240 + 60 * (0.25 - 0.5) / 0.5 = 210 degrees, stored in
    // 16.16.
    PF_PixelFloat colour{1.0f, 0.25f, 0.5f, 0.75f};
    r.colourErr = r.colour->RGBtoHLS(r.ref, &colour, hls);
    // A wrong hue is folded into the same field as a failed call. The sampling error is returned
    // separately, so the two checks do not hide each other.
    if (!r.colourErr && hls[0] != 210 * 65536) r.colourErr = -1;
    return err;
}

// Takes four float suites through one whole render and keeps the results in locals, because the
// worlds are disposed before the command ends and the expectations are checked after it.
TEST(FloatSuites, WorldsByFormatIterateSampleAndConvertInFloat) {
    EffectHost host(probeModule());
    std::vector<PF_PixelFormat> formats;
    PF_PixelFloat got[2]{};
    // Each variable starts at a value its expectation rejects. If the body leaves early, or a call
    // is skipped, the test fails instead of passing on a default.
    PF_Err iterateErr = -1, colourErr = -1, unknownFormat = 0, wrongDepthSample = 0;
    insideCommand(host, [&](PF_InData* in) {
        auto* worlds = acquire<PF_WorldSuite2>(in, kPFWorldSuite, 2);
        auto* iterate = acquire<PF_iterateFloatSuite1>(in, kPFIterateFloatSuite, 1);
        auto* sampling = acquire<PF_SamplingFloatSuite1>(in, kPFSamplingFloatSuite, 1);
        auto* colour = acquire<PF_ColorCallbacksFloatSuite1>(in, kPFColorCallbacksFloatSuite, 1);
        if (!worlds || !iterate || !sampling || !colour) return PF_Err_BAD_CALLBACK_PARAM;
        PF_EffectWorld src{}, dst{}, shallow{}, refused{};
        // Three columns for an output of two, since output column 1 reads halfway between source
        // columns 1 and 2.
        worlds->PF_NewWorld(in->effect_ref, 3, 1, true, PF_PixelFormat_ARGB128, &src);
        worlds->PF_NewWorld(in->effect_ref, 2, 1, true, PF_PixelFormat_ARGB128, &dst);
        // A 16-bit world made through the older callback. It shows that the format query also
        // knows worlds the suite did not make, and it later serves as the wrong depth for the
        // float sampler.
        in->utils->new_world(in->effect_ref, 2, 1, PF_NewWorldFlag_DEEP_PIXELS, &shallow);
        // A format number the host does not know must be refused, so there is no world in refused
        // to dispose of later.
        unknownFormat = worlds->PF_NewWorld(in->effect_ref, 2, 1, true, 12345, &refused);
        for (PF_EffectWorld* w : {&src, &dst, &shallow}) {
            PF_PixelFormat format = 0;
            worlds->PF_GetPixelFormat(w, &format);
            formats.push_back(format);
        }
        auto* pixels = reinterpret_cast<PF_PixelFloat*>(src.data);
        // Values above 1 and below 0 are chosen on purpose: a host that clamped float colours
        // would return 1 and 0 in place of 3 and -1.
        pixels[0] = {1.0f, 4.0f, 0.0f, -1.0f};
        pixels[1] = {1.0f, 2.0f, 1.0f, -1.0f};
        // A transparent pixel with loud colours. They must not show in the neighbouring blend,
        // which is what output pixel 1 checks.
        pixels[2] = {0.0f, 9.0f, 9.0f, 9.0f};
        FloatRender render{sampling, colour, in->effect_ref, {}, -1};
        render.params.src = &src;
        // No source world and no area are given. The callback therefore ignores its input pixel
        // and reads the source through the sampler instead.
        iterateErr =
            iterate->iterate(in, 0, 1, nullptr, nullptr, &render, sampleHalfwayAndConvert, &dst);
        colourErr = render.colourErr;
        // The pixels are copied out now because dst's memory goes back to the host a few lines
        // further on.
        std::memcpy(got, dst.data, sizeof got);
        PF_SampPB deepParams{};
        deepParams.src = &shallow;
        PF_PixelFloat ignored{};
        // The float sampler is handed 16-bit pixels. Reading them as floats would run past the
        // smaller world, so an error is expected and not a pixel.
        wrongDepthSample =
            sampling->subpixel_sample_float(in->effect_ref, 0, 0, &deepParams, &ignored);
        worlds->PF_DisposeWorld(in->effect_ref, &src);
        worlds->PF_DisposeWorld(in->effect_ref, &dst);
        in->utils->dispose_world(in->effect_ref, &shallow);
        for (auto [name, version] : {std::pair{kPFWorldSuite, 2},
                                     {kPFIterateFloatSuite, 1},
                                     {kPFSamplingFloatSuite, 1},
                                     {kPFColorCallbacksFloatSuite, 1}}) {
            in->pica_basicP->ReleaseSuite(name, version);
        }
        return PF_Err_NONE;
    });
    EXPECT_EQ(formats, (std::vector<PF_PixelFormat>{PF_PixelFormat_ARGB128, PF_PixelFormat_ARGB128,
                                                    PF_PixelFormat_ARGB64}));
    EXPECT_EQ(unknownFormat, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(iterateErr, PF_Err_NONE);
    EXPECT_EQ(colourErr, PF_Err_NONE);
    // Halfway between 4 and 2 above white, and between an opaque pixel and a
    // transparent one: alpha 0.5, the opaque pixel's colour.
    EXPECT_EQ(got[0].alpha, 1.0f);
    // The plain mean of the two opaque pixels: (4 + 2) / 2 = 3 for red and (0 + 1) / 2 = 0.5 for
    // green.
    EXPECT_EQ(got[0].red, 3.0f);
    EXPECT_EQ(got[0].green, 0.5f);
    EXPECT_EQ(got[0].blue, -1.0f);
    EXPECT_EQ(got[1].alpha, 0.5f);
    // The colours are weighted by alpha: (2 * 1 + 9 * 0) / (1 + 0) = 2. An unweighted mean would
    // give 5.5.
    EXPECT_EQ(got[1].red, 2.0f);
    EXPECT_EQ(wrongDepthSample, PF_Err_BAD_CALLBACK_PARAM);
    // The host counts calls to iterate and not the pixels visited, so two output pixels still make
    // one call.
    EXPECT_EQ(host.calls(HostCall::IterateFloat), 1u);
    EXPECT_TRUE(host.suitesBalanced());
}

// The requests share one results list, so their order in the body and in the expected list must
// stay the same. The sequence covers a name and a version that are not served, a release without a
// hold, and a hold released twice.
TEST(Suites, RefusesUnknownNamesVersionsAndUnheldReleases) {
    EffectHost host(probeModule());
    std::vector<SPErr> results;
    SPBasicSuite* basic = nullptr;
    insideCommand(host, [&](PF_InData* in) {
        // Kept beyond the command so that the same function table can be tried again once no
        // command is running.
        basic = in->pica_basicP;
        const void* suite = nullptr;
        results.push_back(basic->AcquireSuite("PF Nothing Suite", 1, &suite));
        // A known name with a version that is not served gives the same error as an unknown name.
        results.push_back(basic->AcquireSuite(kPFParamUtilsSuite, 2, &suite));
        results.push_back(basic->ReleaseSuite(kPFColor16Suite, 1));
        results.push_back(basic->AcquireSuite(kPFColor16Suite, 1, &suite));
        results.push_back(basic->ReleaseSuite(kPFColor16Suite, 1));
        // The release before this one brought the holds back to zero, so this one has nothing to
        // give back.
        results.push_back(basic->ReleaseSuite(kPFColor16Suite, 1));
        return PF_Err_NONE;
    });
    EXPECT_EQ(results, (std::vector<SPErr>{kSuiteNotFoundError, kSuiteNotFoundError,
                                           kSuiteNotAcquiredError, 0, 0, kSuiteNotAcquiredError}));
    EXPECT_EQ(host.suiteUse(kPFColor16Suite).acquired, 1u);
    // Two of the three releases were refused, and only the one that succeeded is counted.
    EXPECT_EQ(host.suiteUse(kPFColor16Suite).released, 1u);
    // Between commands no instance is current, so nothing can be acquired.
    const void* suite = nullptr;
    EXPECT_EQ(basic->AcquireSuite(kPFColor16Suite, 1, &suite), kSuiteNotFoundError);
}

// Two kinds of fault are planned: a suite that is missing throughout, and single operations that
// fail at a given use, counted separately for acquiring and releasing.
TEST(Suites, FaultPlanMakesSuitesMissingOrFailOnTheirNthUse) {
    HostOptions options;
    options.faults.missingSuites = {kPFColor16Suite};
    // Each entry names the suite, the operation, which use of it fails and the error to return:
    // the second acquisition answers 77 and the first release 78.
    options.faults.suites = {{kPFIterate8Suite, SuiteOperation::Acquire, 2, 77},
                             {kPFIterate8Suite, SuiteOperation::Release, 1, 78}};
    EffectHost host(probeModule(), options);
    std::vector<SPErr> results;
    insideCommand(host, [&](PF_InData* in) {
        const void* suite = nullptr;
        SPBasicSuite* basic = in->pica_basicP;
        results.push_back(basic->AcquireSuite(kPFColor16Suite, 1, &suite));
        results.push_back(basic->AcquireSuite(kPFIterate8Suite, 1, &suite));
        results.push_back(basic->AcquireSuite(kPFIterate8Suite, 1, &suite));
        results.push_back(basic->ReleaseSuite(kPFIterate8Suite, 1));
        // The release that failed on plan left the suite held, so trying again succeeds.
        results.push_back(basic->ReleaseSuite(kPFIterate8Suite, 1));
        return PF_Err_NONE;
    });
    EXPECT_EQ(results, (std::vector<SPErr>{kSuiteNotFoundError, 0, 77, 78, 0}));
    // The planned failures are not counted, so two attempts at each operation leave one
    // acquisition and one release.
    EXPECT_EQ(host.suiteUse(kPFIterate8Suite).acquired, 1u);
    EXPECT_EQ(host.suiteUse(kPFIterate8Suite).released, 1u);
}

// Each entry spoils a single field and leaves the rest at defaults that other tests construct a
// host with, so a throw can be traced to that field. The refusal has to come from the constructor,
// before any command is sent.
TEST(Options, RefusesWhatNoHostCouldPresent) {
    std::vector<HostOptions> bad(6);
    bad[0].layerWidth = 0;
    bad[1].compHeight = 30001;
    // One above the largest side accepted; the frame setup test below shows the same limit of
    // 30000 for buffers.
    bad[2].downsampleX = {1, 0};
    // The scale is numerator, then denominator. A zero in either place is refused, here below the
    // line and in the next entry above it.
    bad[3].downsampleY = {0, 1};
    bad[4].sourceOriginX = -1;
    bad[5].faults.calls.push_back({HostCall::Sprintf, 1, 5});
    for (const HostOptions& options : bad) {
        EXPECT_THROW(EffectHost(probeModule(), options), HostError);
    }
}

// --- Frame setup and render

Handler frameAnswer(A_long width, A_long height, PF_Point origin) {
    // Captures by value, because the handler is called long after frameAnswer has returned. It
    // answers frame setup and writes no pixels on render, so whatever is in the output buffer
    // afterwards was put there by the host.
    return [=](PF_Cmd cmd, PF_InData*, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
        if (cmd == PF_Cmd_FRAME_SETUP) {
            out->width = width;
            out->height = height;
            out->origin = origin;
        }
        return PF_Err_NONE;
    };
}

// Covers one above the limit on either side, zero and a negative size. The last case accepts 30000
// x 1, which shows that the limit itself is allowed.
TEST(FrameSetup, RefusesBuffersNoHostCanAllocate) {
    const std::pair<A_long, A_long> refused[] = {{30001, 10}, {10, 30001}, {0, 10}, {10, -1}};
    for (auto [w, h] : refused) {
        // A fresh probe for each size: it stays installed for its own lifetime, so it is gone
        // before the next round installs another.
        Probe probe(frameAnswer(w, h, {0, 0}));
        EffectHost host(probeModule());
        EXPECT_THROW(host.frameSetup(), HostError) << w << " x " << h;
    }
    Probe probe(frameAnswer(30000, 1, {0, 0}));
    EffectHost host(probeModule());
    EXPECT_EQ(host.frameSetup().width, 30000);
}

// No probe is installed, so the command answers 0 and writes nothing; the layout is what the host
// offered. Each axis has its own ratio: 400 * 1/2 = 200 and 200 * 1/4 = 50.
TEST(FrameSetup, OffersTheInputSizeUntilTheEffectAnswers) {
    HostOptions options;
    options.downsampleX = {1, 2};
    options.downsampleY = {1, 4};
    EffectHost host(probeModule(), options);
    host.setLayer(World(400, 200, false));
    const FrameLayout layout = host.frameSetup();
    EXPECT_EQ(layout.width, 200);
    EXPECT_EQ(layout.height, 50);
}

TEST(Render, GivesTheReducedLayerAndPlacesItInTheBufferByTheOrigin) {
    // Copies of the world descriptions, not of the pixels. After the render only the sizes and the
    // data pointer are used.
    PF_EffectWorld layerSeen{};
    A_long inWidth = 0, inHeight = 0;
    PF_EffectWorld outputSeen{};
    // The frame answer is a separate handler so that the probe can record what it sees on render
    // and still reply to frame setup.
    Handler answer = frameAnswer(8, 6, {3, 1});
    Probe probe(
        [&](PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef** params, PF_LayerDef* output) {
            if (cmd == PF_Cmd_RENDER) {
                layerSeen = params[0]->u.ld;
                inWidth = in->width;
                inHeight = in->height;
                outputSeen = *output;
            }
            return answer(cmd, in, out, params, output);
        });
    HostOptions options;
    options.downsampleX = {1, 2};
    options.downsampleY = {1, 2};
    EffectHost host(probeModule(), options);
    // A 4 x 4 picture of 2 x 2 blocks; at half size each block is one pixel.
    World picture(4, 4, true);
    for (A_long y = 0; y < 4; ++y) {
        for (A_long x = 0; x < 4; ++x) {
            // Each 2 x 2 block has one value, 1000 and 2000 in the upper half, 3000 and 4000 in
            // the lower. Reducing by half can then blend only equal pixels, so the expected
            // results are exact.
            const A_u_short v = static_cast<A_u_short>(1000 * (1 + x / 2 + 2 * (y / 2)));
            picture.pixel16(x, y) = {32768, v, v, v};
        }
    }
    const Frame frame = host.render(picture);
    EXPECT_EQ(inWidth, 4);  // full resolution
    EXPECT_EQ(inHeight, 4);
    EXPECT_EQ(layerSeen.width, 2);
    EXPECT_EQ(layerSeen.height, 2);
    EXPECT_TRUE(frame.picture.deep());
    EXPECT_EQ(frame.picture.width(), 8);
    EXPECT_EQ(frame.picture.height(), 6);
    // The effect wrote into the very buffer that the frame returns, so no copy is made on the way
    // out.
    EXPECT_EQ(outputSeen.data, frame.picture.raw().data);
    EXPECT_EQ(frame.layout.origin.h, 3);
    for (A_long y = 0; y < 6; ++y) {
        for (A_long x = 0; x < 8; ++x) {
            // The reduced layer is 2 x 2 and the origin is (3, 1), so it covers columns 3 and 4
            // and rows 1 and 2 of the 8 x 6 buffer.
            const bool inside = x >= 3 && x < 5 && y >= 1 && y < 3;
            const A_u_short v =
                inside ? static_cast<A_u_short>(1000 * (1 + (x - 3) + 2 * (y - 1))) : 0;
            EXPECT_EQ(frame.picture.pixel16(x, y).red, v) << x << ", " << y;
            EXPECT_EQ(frame.picture.pixel16(x, y).alpha, inside ? 32768 : 0) << x << ", " << y;
        }
    }
}

// The source origin widens the input buffer on the left and top: a 3 x 2 picture with origin (2,
// 1) arrives as 5 x 3, with its first pixel at column 2 of row 1.
TEST(Render, PutsTheLayerAtTheSourceOriginOfTheInputBuffer) {
    PF_EffectWorld layerSeen{};
    A_long originX = 0, originY = 0;
    Probe probe([&](PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_LayerDef*) {
        if (cmd == PF_Cmd_RENDER) {
            // This copies the description alone; the pixels read after the render are still in the
            // host's input buffer, so the host must be alive at that point.
            layerSeen = params[0]->u.ld;
            originX = in->pre_effect_source_origin_x;
            originY = in->pre_effect_source_origin_y;
        }
        return PF_Err_NONE;
    });
    HostOptions options;
    options.sourceOriginX = 2;
    options.sourceOriginY = 1;
    EffectHost host(probeModule(), options);
    World picture(3, 2, false);
    picture.pixel8(0, 0) = {255, 10, 20, 30};
    host.render(picture);
    EXPECT_EQ(originX, 2);
    EXPECT_EQ(originY, 1);
    // These assert and do not merely expect, because the row read below would lie outside a
    // smaller buffer.
    ASSERT_EQ(layerSeen.width, 5);
    ASSERT_EQ(layerSeen.height, 3);
    // Rows are rowbytes apart, which may be more than the width in pixels, so the step is made in
    // bytes.
    const auto* row1 = reinterpret_cast<const PF_Pixel*>(
        reinterpret_cast<const char*>(layerSeen.data) + layerSeen.rowbytes);
    EXPECT_EQ(row1[2].red, 10);
    // The column just left of the picture belongs to the margin and must be transparent.
    EXPECT_EQ(row1[1].alpha, 0);
}

// An effect that writes nothing leaves the buffer as the host handed it
// over: the layer placed by the origin on transparent black. A reused buffer
// must be handed over the same way, whatever it held before.
TEST(Render, IntoABufferOfTheFramesShapeStartsItAsANewOne) {
    // A 5 x 4 buffer with the layer at (2, 1): the picture's (0, 0) lands at (2, 1) and its (1, 1)
    // at (3, 2).
    Probe probe(frameAnswer(5, 4, {2, 1}));
    EffectHost host(probeModule());
    World picture(2, 2, false);
    picture.pixel8(0, 0) = {255, 10, 20, 30};
    picture.pixel8(1, 1) = {128, 40, 50, 60};

    World used(5, 4, false);
    for (A_long y = 0; y < 4; ++y) {
        // Opaque white throughout, so any pixel the host forgets to reset differs from both the
        // layer and transparent black.
        for (A_long x = 0; x < 5; ++x) used.pixel8(x, y) = {255, 255, 255, 255};
    }
    // Noted before the world is moved away. Finding the same address in the frame shows that the
    // buffer was reused and not replaced by a new one.
    const void* buffer = used.raw().data;
    const Frame frame = host.renderPictureInto(picture, std::move(used));
    EXPECT_EQ(frame.picture.raw().data, buffer);
    for (A_long y = 0; y < 4; ++y) {
        for (A_long x = 0; x < 5; ++x) {
            const PF_Pixel expected = x == 2 && y == 1   ? PF_Pixel{255, 10, 20, 30}
                                      : x == 3 && y == 2 ? PF_Pixel{128, 40, 50, 60}
                                                         : PF_Pixel{0, 0, 0, 0};
            const PF_Pixel& p = frame.picture.pixel8(x, y);
            EXPECT_TRUE(p.alpha == expected.alpha && p.red == expected.red &&
                        p.green == expected.green && p.blue == expected.blue)
                << x << ", " << y;
        }
    }
}

// The buffer a frame starts with, written by rows on the pixel threads: the
// layer's pixel (x - origin.h, y - origin.v) where that lies in the layer,
// transparent black everywhere else, whatever a reused buffer held and
// however the rows were shared out.
TEST(Render, EveryFrameStartsWithTheLayerPlacedOnTransparentBlack) {
    struct Case {
        const char* name;
        A_long width, height;
        // Where the layer's top left corner lies in the buffer. Negative values push it out beyond
        // the left and top edges.
        PF_Point origin;
        A_long sourceOriginX, sourceOriginY;
    };
    // The origin decides what is visible. With (-2, -1) the 5 x 4 buffer shows layer columns 2 to
    // 6 and rows 1 to 4. With (1, 296) in 300 rows, layer rows 0 to 3 fit and row 4 falls off the
    // bottom. With (10, 0) and a width of 6 nothing of the layer shows.
    const Case cases[] = {
        {"margins all round", 12, 9, {3, 2}, 0, 0},
        {"cut on every side", 5, 4, {-2, -1}, 0, 0},
        {"exactly the layer", 7, 5, {0, 0}, 0, 0},
        {"layer wholly outside", 6, 6, {10, 0}, 0, 0},
        {"tall, many rows a thread", 40, 300, {1, 296}, 0, 0},
        {"after a source origin", 9, 7, {1, 1}, 2, 3},
    };
    constexpr A_long kLayerWidth = 7, kLayerHeight = 5;
    for (const Case& c : cases) {
        for (const bool deep : {false, true}) {
            // One thread and three divide the rows differently, and the buffer must come out the
            // same.
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(std::string(c.name) + (deep ? ", 16-bit, " : ", 8-bit, ") +
                             std::to_string(threads) + " threads");
                World picture(kLayerWidth, kLayerHeight, deep);
                auto layerPixel = [&](A_long x, A_long y) {
                    // Red gives the column and green the row, so a shifted layer shows at once.
                    // For this 7 x 5 layer the values stay within 1 to 200, which fits 8 bits, so
                    // both depths share the pattern, and alpha is at least 1 and cannot be
                    // mistaken for the empty margin.
                    return PF_Pixel16{static_cast<A_u_short>(1 + (x * 7 + y) % 250),
                                      static_cast<A_u_short>(10 + x),
                                      static_cast<A_u_short>(20 + y), 200};
                };
                for (A_long y = 0; y < kLayerHeight; ++y) {
                    for (A_long x = 0; x < kLayerWidth; ++x) {
                        const PF_Pixel16 p = layerPixel(x, y);
                        if (deep) {
                            picture.pixel16(x, y) = p;
                        } else {
                            picture.pixel8(x, y) = {
                                static_cast<A_u_char>(p.alpha), static_cast<A_u_char>(p.red),
                                static_cast<A_u_char>(p.green), static_cast<A_u_char>(p.blue)};
                        }
                    }
                }
                Probe probe(frameAnswer(c.width, c.height, c.origin));
                HostOptions options;
                options.threads = threads;
                options.sourceOriginX = c.sourceOriginX;
                options.sourceOriginY = c.sourceOriginY;
                EffectHost host(probeModule(), options);
                World used(c.width, c.height, deep);
                // Fills whole rows by rowbytes, any padding included, so the buffer holds no zero
                // that could pass for a cleared pixel.
                std::memset(used.raw().data, 0xFF,
                            static_cast<std::size_t>(used.raw().rowbytes) *
                                static_cast<std::size_t>(c.height));
                // A reused buffer, then a new one made for a buffer of
                // another shape.
                const Frame frames[] = {host.renderPictureInto(picture, std::move(used)),
                                        host.renderPictureInto(picture, World(1, 1, deep))};
                for (const Frame& frame : frames) {
                    // A wrong size ends the test here, before the loops read pixels by the
                    // expected width and height.
                    ASSERT_EQ(frame.picture.width(), c.width);
                    ASSERT_EQ(frame.picture.height(), c.height);
                    unsigned wrong = 0;
                    for (A_long y = 0; y < c.height; ++y) {
                        for (A_long x = 0; x < c.width; ++x) {
                            // Buffer position minus origin gives the layer position. The source
                            // origin does not enter, so the case with one must place the layer as
                            // if it were zero.
                            const A_long lx = x - c.origin.h, ly = y - c.origin.v;
                            const bool onLayer =
                                lx >= 0 && ly >= 0 && lx < kLayerWidth && ly < kLayerHeight;
                            const PF_Pixel16 want = onLayer ? layerPixel(lx, ly) : PF_Pixel16{};
                            PF_Pixel16 got{};
                            if (deep) {
                                got = frame.picture.pixel16(x, y);
                            } else {
                                const PF_Pixel& p = frame.picture.pixel8(x, y);
                                // The 8-bit values are widened without scaling, which matches how
                                // the picture was filled and allows one comparison for both
                                // depths.
                                got = {p.alpha, p.red, p.green, p.blue};
                            }
                            if (got.alpha != want.alpha || got.red != want.red ||
                                got.green != want.green || got.blue != want.blue) {
                                // Reports the first three wrong pixels of a frame and only counts
                                // the rest, since the tall case alone has 12000 pixels.
                                if (++wrong <= 3) ADD_FAILURE() << "pixel " << x << ", " << y;
                            }
                        }
                    }
                    EXPECT_EQ(wrong, 0u);
                }
            }
        }
    }
}

// A buffer that does not match is not an error: the host makes one that fits, and the frame must
// look as if no buffer had been offered.
TEST(Render, IntoABufferOfAnotherShapeMakesANewOne) {
    Probe probe(frameAnswer(5, 4, {2, 1}));
    EffectHost host(probeModule());
    World picture(2, 2, true);
    picture.pixel16(1, 0) = {32768, 1000, 2000, 3000};
    // The frame needed is 5 x 4 and 16-bit. Each entry differs from it in one respect: width,
    // height, then depth.
    const World others[] = {World(4, 4, true), World(5, 3, true), World(5, 4, false)};
    for (const World& other : others) {
        // The call takes over the world it is given, so it gets a copy and the array stays intact.
        const Frame frame = host.renderPictureInto(picture, other.copy());
        EXPECT_EQ(frame.picture.width(), 5);
        EXPECT_EQ(frame.picture.height(), 4);
        ASSERT_TRUE(frame.picture.deep());
        // The picture's pixel (1, 0) moved by the origin (2, 1) lands at (3, 1).
        EXPECT_EQ(frame.picture.pixel16(3, 1).green, 2000);
        EXPECT_EQ(frame.picture.pixel16(2, 1).alpha, 0);
    }
}

// A failed render must still be followed by frame setdown, as an effect may have taken something
// in frame setup that it frees there. The error reaches the caller as an exception once that is
// done.
TEST(Render, ReportsTheEffectsErrorAndStillSendsFrameSetdown) {
    std::vector<PF_Cmd> sent;
    Probe probe([&](PF_Cmd cmd, PF_InData*, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
        sent.push_back(cmd);
        // Both returns spell out PF_Err because the lambda's return type is deduced and has to be
        // the same in each.
        if (cmd != PF_Cmd_RENDER) return PF_Err{PF_Err_NONE};
        std::strcpy(out->return_msg, "no luck");
        out->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
        return PF_Err{1234};
    });
    EffectHost host(probeModule());
    try {
        host.render();
        // Reached only if render did not throw, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "render succeeded";
    } catch (const CommandError& error) {
        EXPECT_EQ(error.code(), 1234);
        EXPECT_EQ(error.command(), PF_Cmd_RENDER);
        // The text the effect left in return_msg has to be part of the exception's message; the
        // rest of the wording is left open.
        EXPECT_NE(std::string(error.what()).find("no luck"), std::string::npos);
    }
    EXPECT_EQ(sent, (std::vector<PF_Cmd>{PF_Cmd_FRAME_SETUP, PF_Cmd_RENDER, PF_Cmd_FRAME_SETDOWN}));
}

// Runs two hosts. The first effect contradicts its registration record, so start throws before
// params setup; the second agrees and goes through a whole frame. Global setdown must come last in
// both, since global setup was answered without an error.
TEST(Sequence, StartSendsWhatAHostSendsAndTheHostEndsWithGlobalSetdown) {
    std::vector<PF_Cmd> sent;
    {
        Probe probe([&](PF_Cmd cmd, PF_InData*, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
            sent.push_back(cmd);
            if (cmd == PF_Cmd_GLOBAL_SETUP) {
                out->my_version = 1;  // as the probe's record says
                out->out_flags = PF_OutFlag_SEND_UPDATE_PARAMS_UI;
            }
            // The count includes the input layer, which is params[0], so 1 stands for an effect
            // without parameters of its own.
            if (cmd == PF_Cmd_PARAMS_SETUP) out->num_params = 1;
            return PF_Err_NONE;
        });
        // Declared after the probe and so destroyed before it. The host's destructor sends global
        // setdown, and the probe must still be installed to record it; the block ends before sent
        // is compared.
        EffectHost host(probeModule());
        // The probe's record has out-flags 0, so the reply above disagrees.
        EXPECT_THROW(host.start(), HostError);
    }
    EXPECT_EQ(sent, (std::vector<PF_Cmd>{PF_Cmd_GLOBAL_SETUP, PF_Cmd_GLOBAL_SETDOWN}));

    // The second run starts from an empty list, so the setdown of the first host does not count
    // towards it.
    sent.clear();
    {
        Probe probe([&](PF_Cmd cmd, PF_InData*, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
            sent.push_back(cmd);
            if (cmd == PF_Cmd_GLOBAL_SETUP) out->my_version = 1;
            if (cmd == PF_Cmd_PARAMS_SETUP) out->num_params = 1;
            return PF_Err_NONE;
        });
        EffectHost host(probeModule());
        host.start();
        host.render();
    }
    EXPECT_EQ(sent,
              (std::vector<PF_Cmd>{PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP, PF_Cmd_FRAME_SETUP,
                                   PF_Cmd_RENDER, PF_Cmd_FRAME_SETDOWN, PF_Cmd_GLOBAL_SETDOWN}));
}

// Both host objects are destroyed at the end of the block, but the moved-from one no longer owns
// the instance and must stay silent, so exactly one setdown is counted.
TEST(Sequence, AMovedHostKeepsItsInstanceAndSetsDownOnce) {
    unsigned setdowns = 0;
    Probe probe([&](PF_Cmd cmd, PF_InData*, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
        if (cmd == PF_Cmd_GLOBAL_SETUP) out->my_version = 1;
        if (cmd == PF_Cmd_GLOBAL_SETDOWN) ++setdowns;
        return PF_Err{PF_Err_NONE};
    });
    PF_ProgPtr ref = nullptr;
    {
        EffectHost first(probeModule());
        first.globalSetup();
        ref = first.effectRef();
        EffectHost moved(std::move(first));
        // An effect may hold on to its reference between commands, so moving the host must not
        // change it.
        EXPECT_EQ(moved.effectRef(), ref);
    }
    EXPECT_EQ(setdowns, 1u);
}

// --- Worlds

TEST(Worlds, NewWorldDisposeAndCopyThroughTheCallbacks) {
    EffectHost host(probeModule());
    unsigned liveInside = 0;
    // Filled in the order of the calls and compared as a whole at the end; a call added in between
    // needs its place in the expected list.
    std::vector<PF_Err> results;
    PF_Pixel copied{};
    insideCommand(host, [&](PF_InData* in) {
        PF_UtilCallbacks* u = in->utils;
        PF_EffectWorld a{}, b{};
        results.push_back(u->new_world(in->effect_ref, 4, 3, PF_NewWorldFlag_CLEAR_PIXELS, &a));
        results.push_back(u->new_world(
            in->effect_ref, 4, 3, PF_NewWorldFlag_CLEAR_PIXELS | PF_NewWorldFlag_DEEP_PIXELS, &b));
        // Two worlds exist at this point; c is made further down.
        liveInside = host.liveWorlds();
        // The flag check is turned into 0 or -1 so that it can sit among the error codes.
        results.push_back((b.world_flags & PF_WorldFlag_DEEP) != 0 ? 0 : -1);
        static_cast<PF_Pixel*>(a.data)[0] = {255, 200, 100, 50};
        // Rectangle copy: pixel (0, 0) of a goes to (2, 1) of the same-size c.
        PF_EffectWorld c{};
        u->new_world(in->effect_ref, 4, 3, PF_NewWorldFlag_CLEAR_PIXELS, &c);
        // Rectangles are left, top, right, bottom, with right and bottom excluded, so {2, 1, 3, 2}
        // is the single pixel (2, 1).
        PF_Rect from{0, 0, 1, 1}, to{2, 1, 3, 2};
        results.push_back(u->copy(in->effect_ref, &a, &c, &from, &to));
        // Row 1 is reached by rowbytes, then column 2 by pixel.
        copied = reinterpret_cast<PF_Pixel*>(reinterpret_cast<char*>(c.data) + c.rowbytes)[2];
        // The right edge of 5 lies beyond the world's width of 4, so the copy is refused.
        PF_Rect outside{3, 2, 5, 3};
        results.push_back(u->copy(in->effect_ref, &a, &c, &from, &outside));
        // A world may not be copied onto itself; this too counts as a bad parameter.
        results.push_back(u->copy(in->effect_ref, &a, &a, nullptr, nullptr));
        // Everything but the data pointer is taken from a real world. The host must refuse to
        // dispose of it, since it did not allocate that memory, and a itself has to remain valid
        // for its own disposal next.
        PF_EffectWorld foreign = a;
        foreign.data = &copied;
        results.push_back(u->dispose_world(in->effect_ref, &foreign));
        results.push_back(u->dispose_world(in->effect_ref, &a));
        results.push_back(u->dispose_world(in->effect_ref, &b));
        results.push_back(u->dispose_world(in->effect_ref, &c));
        results.push_back(u->new_world(in->effect_ref, 30001, 1, 0, &a));
        return PF_Err_NONE;
    });
    EXPECT_EQ(liveInside, 2u);
    EXPECT_EQ(host.liveWorlds(), 0u);
    EXPECT_EQ(results,
              (std::vector<PF_Err>{0, 0, 0, 0, PF_Err_BAD_CALLBACK_PARAM, PF_Err_BAD_CALLBACK_PARAM,
                                   PF_Err_BAD_CALLBACK_PARAM, 0, 0, 0, PF_Err_BAD_CALLBACK_PARAM}));
    EXPECT_EQ(copied.red, 200);
    EXPECT_EQ(copied.blue, 50);
    // Refused calls are counted as well: three worlds made and one too wide, three disposed of and
    // one foreign, one copy done and two refused.
    EXPECT_EQ(host.calls(HostCall::NewWorld), 4u);
    EXPECT_EQ(host.calls(HostCall::DisposeWorld), 4u);
    EXPECT_EQ(host.calls(HostCall::Copy), 3u);
}

// The description is a local that vanishes with the command, but the pixels belong to the host,
// which still lists them.
TEST(Worlds, AWorldTheEffectLeavesBehindIsCountedUntilTheHostGoes) {
    EffectHost host(probeModule());
    insideCommand(host, [&](PF_InData* in) {
        PF_EffectWorld leaked{};
        return in->utils->new_world(in->effect_ref, 2, 2, 0, &leaked);
    });
    EXPECT_EQ(host.liveWorlds(), 1u);  // freed by the host's destructor
}

struct CallFaultCase {
    // The call whose failure is planned. It must be the one that use makes.
    HostCall call;
    // Makes the call exactly once per run and returns that call's error, since the plan counts
    // uses. Everything it takes it also gives back, so the runs do not affect one another.
    std::function<PF_Err(PF_InData*)> use;
};

TEST(Faults, EachPlannedCallFailsOnItsNthUseOnly) {
    auto newWorld = [](PF_InData* in) {
        PF_EffectWorld w{};
        const PF_Err err = in->utils->new_world(in->effect_ref, 2, 2, 0, &w);
        // After a refusal there is no world to dispose of.
        if (!err) in->utils->dispose_world(in->effect_ref, &w);
        return err;
    };
    auto copy = [](PF_InData* in) {
        PF_EffectWorld a{}, b{};
        in->utils->new_world(in->effect_ref, 2, 2, 0, &a);
        in->utils->new_world(in->effect_ref, 2, 2, 0, &b);
        const PF_Err err = in->utils->copy(in->effect_ref, &a, &b, nullptr, nullptr);
        in->utils->dispose_world(in->effect_ref, &a);
        in->utils->dispose_world(in->effect_ref, &b);
        return err;
    };
    auto iterate8 = [](PF_InData* in) {
        PF_EffectWorld w{};
        in->utils->new_world(in->effect_ref, 2, 2, 0, &w);
        auto* suite = acquire<PF_Iterate8Suite1>(in, kPFIterate8Suite, 1);
        const PF_Err err = suite->iterate(
            in, 0, 2, nullptr, nullptr, nullptr,
            [](void*, A_long, A_long, PF_Pixel*, PF_Pixel*) { return PF_Err{0}; }, &w);
        in->pica_basicP->ReleaseSuite(kPFIterate8Suite, 1);
        in->utils->dispose_world(in->effect_ref, &w);
        return err;
    };
    auto effectLayer = [](PF_InData* in) {
        auto* pf = acquire<AEGP_PFInterfaceSuite1>(in, kAEGPPFInterfaceSuite, 1);
        AEGP_LayerH layer = nullptr;
        const A_Err err = pf->AEGP_GetEffectLayer(in->effect_ref, &layer);
        in->pica_basicP->ReleaseSuite(kAEGPPFInterfaceSuite, 1);
        return err;
    };
    // The walk returns the first error it meets. The earlier steps succeed here, so what comes
    // back is the planned failure of the dimensions call.
    auto dimensions = [](PF_InData* in) { return askCompSize(in).err; };
    const CallFaultCase cases[] = {{HostCall::NewWorld, newWorld},
                                   {HostCall::Copy, copy},
                                   {HostCall::Iterate8, iterate8},
                                   {HostCall::GetEffectLayer, effectLayer},
                                   {HostCall::GetItemDimensions, dimensions}};
    for (const CallFaultCase& c : cases) {
        SCOPED_TRACE(hostCallName(c.call));
        HostOptions options;
        options.threads = 1;
        // The second use of the call answers 900. Running it three times shows that the uses
        // before and after are unaffected.
        options.faults.calls.push_back({c.call, 2, 900});
        EffectHost host(probeModule(), options);
        std::vector<PF_Err> results;
        insideCommand(host, [&](PF_InData* in) {
            for (int i = 0; i < 3; ++i) results.push_back(c.use(in));
            return PF_Err_NONE;
        });
        EXPECT_EQ(results, (std::vector<PF_Err>{0, 900, 0}));
        // The planned failure still counts as a call, unlike the suite faults above, which leave
        // their counters alone.
        EXPECT_EQ(host.calls(c.call), 3u);
        // The functions above clean up on their failing run too, so no world may be left over.
        EXPECT_EQ(host.liveWorlds(), 0u);
    }
}

// --- Iteration

class Iteration : public ::testing::TestWithParam<unsigned> {};

TEST_P(Iteration, VisitsEveryPixelOfTheAreaOnceWithTheSourcePixel) {
    HostOptions options;
    options.threads = GetParam();
    EffectHost host(probeModule(), options);
    struct Seen {
        // The callback may run on several pixel threads, so the set is guarded by the mutex. It is
        // a multiset because a plain set would hide a pixel visited twice. wrongSource is atomic
        // since it is raised outside the lock.
        std::mutex mutex;
        std::multiset<std::pair<A_long, A_long>> pixels;
        std::atomic<int> wrongSource{0};
    } seen;
    PF_Err err = insideCommand(host, [&](PF_InData* in) {
        PF_EffectWorld src{}, dst{};
        in->utils->new_world(in->effect_ref, 7, 5, PF_NewWorldFlag_DEEP_PIXELS, &src);
        in->utils->new_world(in->effect_ref, 7, 5, PF_NewWorldFlag_DEEP_PIXELS, &dst);
        for (A_long y = 0; y < 5; ++y) {
            auto* row =
                reinterpret_cast<PF_Pixel16*>(reinterpret_cast<char*>(src.data) + y * src.rowbytes);
            // Each pixel carries its own position, for example 403 at column 3 of row 4, so the
            // callback can tell whether it got the source pixel that belongs to its output.
            for (A_long x = 0; x < 7; ++x) row[x].red = static_cast<A_u_short>(100 * y + x);
        }
        auto* suite = acquire<PF_iterate16Suite1>(in, kPFIterate16Suite, 1);
        // Left 1, top 2, right 6, bottom 5, with the last two excluded: columns 1 to 5 of rows 2
        // to 4, which makes 15 pixels.
        const PF_Rect area{1, 2, 6, 5};
        const PF_Err result = suite->iterate(
            in, 0, 3, &src, &area, &seen,
            [](void* refcon, A_long x, A_long y, PF_Pixel16* pin, PF_Pixel16* out) {
                auto* s = static_cast<Seen*>(refcon);
                if (pin == nullptr || pin->red != 100 * y + x) ++s->wrongSource;
                out->green = 1;
                std::lock_guard<std::mutex> lock(s->mutex);
                s->pixels.insert({x, y});
                return PF_Err{0};
            },
            &dst);
        // The 8-bit suite refuses a 16-bit world.
        auto* suite8 = acquire<PF_Iterate8Suite1>(in, kPFIterate8Suite, 1);
        const PF_Err wrongDepth = suite8->iterate(
            in, 0, 1, nullptr, nullptr, nullptr,
            [](void*, A_long, A_long, PF_Pixel*, PF_Pixel*) { return PF_Err{0}; }, &dst);
        in->pica_basicP->ReleaseSuite(kPFIterate8Suite, 1);
        in->pica_basicP->ReleaseSuite(kPFIterate16Suite, 1);
        in->utils->dispose_world(in->effect_ref, &src);
        in->utils->dispose_world(in->effect_ref, &dst);
        // Folds two outcomes into one: an iteration error comes first, and otherwise the result is
        // 0 only if the 8-bit suite refused the deep world.
        return result != 0 ? result : (wrongDepth == PF_Err_BAD_CALLBACK_PARAM ? 0 : -1);
    });
    EXPECT_EQ(err, PF_Err_NONE);
    std::multiset<std::pair<A_long, A_long>> expected;
    for (A_long y = 2; y < 5; ++y) {
        for (A_long x = 1; x < 6; ++x) expected.insert({x, y});
    }
    EXPECT_EQ(seen.pixels, expected);
    EXPECT_EQ(seen.wrongSource.load(), 0);
}

// Both thread settings must visit the same pixels. The order of visits may differ, which is why
// the test compares sets.
INSTANTIATE_TEST_SUITE_P(Threads, Iteration, ::testing::Values(1u, 0u));

// --- Sampling and the sample observer

TEST(Sampling, ReadsTheSourceWorldAndRefusesTheOtherDepth) {
    // The observer is called from whichever thread takes the sample, two of them here, so
    // appending to the list needs a lock.
    std::mutex mutex;
    std::vector<SampleEvent> events;
    HostOptions options;
    options.threads = 2;
    options.sampleObserver = [&](const SampleEvent& e) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    };
    EffectHost host(probeModule(), options);
    PF_Pixel direct{};
    PF_Pixel16 deepFromShallow{};
    PF_Err wrongDepth = 0;
    insideCommand(host, [&](PF_InData* in) {
        PF_EffectWorld src{}, dst{};
        in->utils->new_world(in->effect_ref, 3, 2, PF_NewWorldFlag_CLEAR_PIXELS, &src);
        in->utils->new_world(in->effect_ref, 4, 2, PF_NewWorldFlag_CLEAR_PIXELS, &dst);
        static_cast<PF_Pixel*>(src.data)[1] = {255, 10, 20, 30};
        PF_SampPB pb{};
        pb.src = &src;
        // 1 << 16 is position 1.0 in 16.16, exactly on pixel (1, 0), so the result is that pixel
        // without any blending.
        in->utils->subpixel_sample(in->effect_ref, 1 << 16, 0, &pb, &direct);
        // The 16-bit sampler gets the same 8-bit world and has to refuse it.
        wrongDepth = in->utils->subpixel_sample16(in->effect_ref, 0, 0, &pb, &deepFromShallow);
        // Column x of the output samples input position (x / 2, 0.5).
        struct Ref {
            PF_InData* in;
            PF_SampPB* pb;
        } ref{in, &pb};
        auto* suite = acquire<PF_Iterate8Suite1>(in, kPFIterate8Suite, 1);
        suite->iterate(
            in, 0, 2, nullptr, nullptr, &ref,
            [](void* r, A_long x, A_long, PF_Pixel*, PF_Pixel* out) {
                auto* self = static_cast<Ref*>(r);
                // x << 15 is x / 2 in 16.16: column 3 gives 98304, or 1.5. 1 << 15 is 0.5.
                return self->in->utils->subpixel_sample(self->in->effect_ref, x << 15, 1 << 15,
                                                        self->pb, out);
            },
            &dst);
        in->pica_basicP->ReleaseSuite(kPFIterate8Suite, 1);
        in->utils->dispose_world(in->effect_ref, &src);
        in->utils->dispose_world(in->effect_ref, &dst);
        return PF_Err_NONE;
    });
    EXPECT_EQ(direct.red, 10);
    EXPECT_EQ(direct.blue, 30);
    EXPECT_EQ(direct.alpha, 255);
    EXPECT_EQ(wrongDepth, PF_Err_BAD_CALLBACK_PARAM);
    // The refused sample is not observed; the 8 of the iteration are.
    ASSERT_EQ(events.size(), 1u + 8u);
    // The direct sample was finished before the iteration began, so it is the first event. The
    // later ones can arrive in any order.
    EXPECT_FALSE(events[0].inIteration);
    EXPECT_EQ(events[0].x, 1 << 16);
    for (std::size_t i = 1; i < events.size(); ++i) {
        EXPECT_TRUE(events[i].inIteration);
        // Each event is compared with the output column it reports itself, so the check does not
        // depend on which thread came first.
        EXPECT_EQ(events[i].x, events[i].outputX << 15);
        EXPECT_EQ(events[i].y, 1 << 15);
    }
}

// --- Colour, text and the effect reference

TEST(Colour, ConvertsThroughTheCallbacksAndTheColor16Suite) {
    EffectHost host(probeModule());
    PF_HLS_Pixel hls8{}, hls16{};
    PF_Pixel back8{};
    PF_Pixel16 back16{};
    insideCommand(host, [&](PF_InData* in) {
        PF_Pixel red{255, 255, 0, 0};
        in->utils->colorCB.RGBtoHLS(in->effect_ref, &red, hls8);
        // Hue 120 degrees, lightness 0.5, saturation 1: pure green.
        PF_HLS_Pixel green{120 << 16, 1 << 15, 1 << 16};
        // The same HLS triple is converted at both depths. It does not depend on the pixel depth,
        // so full green comes back as 255 here and as 32768 from the 16-bit suite.
        in->utils->colorCB.HLStoRGB(in->effect_ref, green, &back8);
        auto* suite = acquire<PF_ColorCallbacks16Suite1>(in, kPFColor16Suite, 1);
        // Full intensity at 16 bits is 32768 and not 65535.
        PF_Pixel16 blue{32768, 0, 0, 32768};
        suite->RGBtoHLS(in->effect_ref, &blue, hls16);
        suite->HLStoRGB(in->effect_ref, green, &back16);
        in->pica_basicP->ReleaseSuite(kPFColor16Suite, 1);
        return PF_Err_NONE;
    });
    EXPECT_EQ(hls8[0], 0);
    EXPECT_EQ(hls8[1], 1 << 15);
    EXPECT_EQ(hls8[2], 1 << 16);
    EXPECT_EQ(back8.green, 255);
    EXPECT_EQ(back8.red, 0);
    EXPECT_EQ(hls16[0], 240 << 16);
    EXPECT_EQ(back16.green, 32768);
    EXPECT_EQ(back16.blue, 0);
}

TEST(Text, SprintfAndStrcpyStayInsideTheHostsFields) {
    EffectHost host(probeModule());
    // Both arrays are larger than the fields the host writes and are filled with x beforehand, so
    // a write past the limit would replace one of them.
    char message[400];
    char name[64];
    A_long written = 0;
    insideCommand(host, [&](PF_InData* in) {
        std::memset(message, 'x', sizeof message);
        // 300 letters and the exclamation mark make 301 characters, more than the message field
        // can take.
        const std::string longText(300, 'a');
        written = in->utils->ansi.sprintf(message, "%s!", longText.c_str());
        std::memset(name, 'x', sizeof name);
        in->utils->ansi.strcpy(name, "A name much longer than thirty-one characters");
        return PF_Err_NONE;
    });
    // The host reports the length limit, not the 301 characters that the C library's sprintf would
    // return for the whole text.
    EXPECT_EQ(written, PF_MAX_EFFECT_MSG_LEN);
    EXPECT_EQ(std::strlen(message), 255u);
    EXPECT_EQ(message[256], 'x');  // 256 bytes with the NUL, nothing beyond
    // The first 31 characters are kept and the terminating NUL is at index 31, so index 32 is the
    // first byte beyond the field.
    EXPECT_EQ(std::string(name), std::string("A name much longer than thirty-one characters", 31));
    EXPECT_EQ(name[32], 'x');
    EXPECT_EQ(host.calls(HostCall::Sprintf), 1u);
    EXPECT_EQ(host.calls(HostCall::Strcpy), 1u);
}

// The callbacks act on the instance named by the reference they are given and not on the one whose
// command is running, so a call made inside the second host can reach the first.
TEST(EffectRef, IdentifiesTheInstanceAndIsCheckedByTheCallbacks) {
    EffectHost first(probeModule());
    EffectHost second(probeModule());
    EXPECT_NE(first.effectRef(), second.effectRef());
    PF_ProgPtr seen = nullptr;
    PF_Err bogus = 0;
    insideCommand(second, [&](PF_InData* in) {
        seen = in->effect_ref;
        PF_EffectWorld w{};
        // A valid address that belongs to no host, so the refusal cannot come from a mere null
        // check.
        int notAnInstance = 0;
        bogus = in->utils->new_world(reinterpret_cast<PF_ProgPtr>(&notAnInstance), 2, 2, 0, &w);
        // A world made for the first instance is counted there.
        in->utils->new_world(first.effectRef(), 2, 2, 0, &w);
        return in->utils->dispose_world(first.effectRef(), &w);
    });
    EXPECT_EQ(seen, second.effectRef());
    EXPECT_EQ(bogus, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(first.calls(HostCall::NewWorld), 1u);
    EXPECT_EQ(second.calls(HostCall::NewWorld), 0u);  // the refused call reached no instance
}

}  // namespace

namespace {

// The observer is called beneath the effect's own code, which an exception must not cross. The
// host has to catch it and answer with an error code that the effect can pass on.
TEST(Sampling, AnObserverThatThrowsFailsTheSampleInsteadOfUnwindingThroughTheEffect) {
    HostOptions options;
    options.sampleObserver = [](const SampleEvent&) { throw std::runtime_error("observer"); };
    EffectHost host(probeModule(), options);
    const PF_Err err = insideCommand(host, [&](PF_InData* in) {
        PF_EffectWorld src{};
        in->utils->new_world(in->effect_ref, 2, 2, 0, &src);
        PF_SampPB pb{};
        pb.src = &src;
        PF_Pixel out{};
        // Held in a variable so that the source world is disposed of before the error is returned.
        const PF_Err result = in->utils->subpixel_sample(in->effect_ref, 0, 0, &pb, &out);
        in->utils->dispose_world(in->effect_ref, &src);
        return result;
    });
    EXPECT_EQ(err, PF_Err_INTERNAL_STRUCT_DAMAGED);
}

// Unlike the planned call faults, this one has no count: every sample fails at both depths, the
// output pixel stays as it was and the observer hears nothing.
TEST(Sampling, FaultPlanFailsEverySampleAndLeavesThePixel) {
    constexpr PF_Err kError = 4321;
    std::atomic<int> observed{0};
    HostOptions options;
    options.faults.samplingError = kError;
    options.sampleObserver = [&observed](const SampleEvent&) { ++observed; };
    EffectHost host(probeModule(), options);
    // Distinct nonzero values, so that a pixel the host wrote to or cleared would be noticed.
    PF_Pixel pixel{1, 2, 3, 4};
    PF_Pixel16 deepPixel{5, 6, 7, 8};
    std::vector<PF_Err> results;
    insideCommand(host, [&](PF_InData* in) {
        PF_EffectWorld src{}, deepSrc{};
        in->utils->new_world(in->effect_ref, 2, 2, PF_NewWorldFlag_CLEAR_PIXELS, &src);
        in->utils->new_world(in->effect_ref, 2, 2,
                             PF_NewWorldFlag_CLEAR_PIXELS | PF_NewWorldFlag_DEEP_PIXELS, &deepSrc);
        PF_SampPB pb{};
        pb.src = &src;
        results.push_back(in->utils->subpixel_sample(in->effect_ref, 0, 0, &pb, &pixel));
        pb.src = &deepSrc;
        results.push_back(in->utils->subpixel_sample16(in->effect_ref, 0, 0, &pb, &deepPixel));
        in->utils->dispose_world(in->effect_ref, &src);
        in->utils->dispose_world(in->effect_ref, &deepSrc);
        return PF_Err_NONE;
    });
    EXPECT_EQ(results, (std::vector<PF_Err>{kError, kError}));
    // A sample of the cleared worlds would have been all zero.
    EXPECT_EQ(pixel.alpha, 1);
    EXPECT_EQ(pixel.blue, 4);
    EXPECT_EQ(deepPixel.alpha, 5);
    EXPECT_EQ(deepPixel.blue, 8);
    EXPECT_EQ(observed.load(), 0);
}

}  // namespace
