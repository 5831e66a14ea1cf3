// The host's parameter store: copies of declarations, defaults, clamping,
// delivery formats and user-interface flags, driven by the probe effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "HostTestSupport.h"
#include "ProbeEffect.h"

using namespace pellux::host;
using namespace host_test;
using test_support::commandError;

namespace {

// Each name serves as both the index and the id of its control. Numbering starts at 1 because
// index 0 is the input layer, which `COUNT` (7) includes. The order must stay that of the
// declarations in `declareAll`.
enum { MODE = 1, AMOUNT, SHOW, TURN, GROUP, GROUP_END, COUNT };

// Writable, because a test changes it after the declaration to find out whether the host kept its
// own copy.
char g_choices[] = "Low|Mid|High";

// Declares the six test controls, each with a value different from its
// default, as a careless effect might.
PF_Err declareAll(PF_InData* in, PF_OutData* out) {
    std::vector<PF_ParamDef> defs = {popup(MODE, "Mode", 3, 2, g_choices),
                                     slider(AMOUNT, "Amount", -100, 100, 0),
                                     checkbox(SHOW, "Show", "On"), angle(TURN, "Turn", 45 << 16)};
    // These values must not reach the store: it has to start from the defaults 2, 0, 1 and 45, not
    // from 3, 7 or 0.
    defs[0].u.pd.value = 3;
    defs[1].u.fs_d.value = 7;
    defs[2].u.bd.dephault = 1;
    defs[3].u.ad.value = 0;
    PF_ParamDef group{};
    group.param_type = PF_Param_GROUP_START;
    group.uu.id = GROUP;
    std::strcpy(group.name, "Group");
    defs.push_back(group);
    PF_ParamDef end{};
    end.param_type = PF_Param_GROUP_END;
    end.uu.id = GROUP_END;
    defs.push_back(end);
    for (PF_ParamDef& def : defs) {
        // Appending with -1 gives the controls the indexes 1 to 6 of the enum. Returning at the
        // first error matters to the fault test, which counts how many calls were made.
        if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;
    }
    out->num_params = COUNT;
    return PF_Err_NONE;
}

PF_Err declaringEffect(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
    return cmd == PF_Cmd_PARAMS_SETUP ? declareAll(in, out) : PF_Err_NONE;
}

// GoogleTest builds a new fixture object for each test, so values and flags set on `host` do not
// carry over. The probe is declared first, so its handler exists before the host that sends it
// commands.
class ParametersTest : public ::testing::Test {
protected:
    void SetUp() override { host.paramsSetup(); }

    Probe probe{declaringEffect};
    EffectHost host{probeModule()};
};

TEST_F(ParametersTest, StoresCopiesWithTheHostsOwnStrings) {
    ASSERT_EQ(host.paramCount(), static_cast<std::size_t>(COUNT));
    const PF_ParamDef& mode = host.param(MODE);
    // Different pointers show that the text was copied; the changed letter below shows that the
    // copy is independent.
    EXPECT_NE(mode.u.pd.u.namesptr, g_choices);
    g_choices[0] = 'X';  // the effect reuses its memory; the host's copy stays
    EXPECT_STREQ(mode.u.pd.u.namesptr, "Low|Mid|High");
    // The array is global and later tests declare their popup from it, so the letter is put back.
    g_choices[0] = 'L';
    EXPECT_STREQ(host.param(SHOW).u.bd.u.nameptr, "On");
    EXPECT_EQ(host.param(0).param_type, PF_Param_LAYER);
    EXPECT_EQ(host.param(GROUP_END).param_type, PF_Param_GROUP_END);
}

TEST_F(ParametersTest, ValuesStartAtTheirDefaults) {
    EXPECT_EQ(host.value(MODE), 2);
    EXPECT_EQ(host.value(AMOUNT), 0);
    EXPECT_EQ(host.value(SHOW), 1);
    // The store speaks in degrees: the default was declared as 45 << 16 in 16.16 fixed point and
    // reads back as 45.
    EXPECT_EQ(host.value(TURN), 45);
}

struct ClampCase {
    PF_ParamIndex index;
    double requested;
    double stored;
    bool clamped;
};

TEST_F(ParametersTest, ClampsToTheValidRangeAndSaysSo) {
    // The cases run one after another on the same host, each replacing the value before it. Popup
    // positions become whole numbers, but that is not clamping: 2.4 is stored as 2 with `clamped`
    // false. Angles may exceed a full turn and are limited only by the 32-bit 16.16 format, so
    // 40000 becomes 2147483647 / 65536, just under 32768.
    const ClampCase cases[] = {
        {AMOUNT, -100, -100, false},
        {AMOUNT, -100.5, -100, true},
        {AMOUNT, 100, 100, false},
        {AMOUNT, 250, 100, true},
        {AMOUNT, 12.345, 12.345, false},
        {MODE, 0, 1, true},
        {MODE, 4, 3, true},
        {MODE, 3, 3, false},
        {MODE, 2.4, 2, false},
        {SHOW, 0, 0, false},
        {SHOW, 1, 1, false},
        {SHOW, 5, 1, true},
        {TURN, -720, -720, false},
        {TURN, 90.5, 90.5, false},
        {TURN, 40000, 2147483647 / 65536.0, true},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + " value " + std::to_string(c.requested));
        // The result and the store are checked separately, so a change that reports one value and
        // keeps another fails.
        const ValueChange change = host.setValue(c.index, c.requested);
        EXPECT_DOUBLE_EQ(change.value, c.stored);
        EXPECT_EQ(change.clamped, c.clamped);
        EXPECT_DOUBLE_EQ(host.value(c.index), c.stored);
    }
}

// The layer and the group start have no value, and `COUNT` is one past the last index. NaN needs a
// refusal of its own, because it compares false with both ends of a range and clamping could not
// place it.
TEST_F(ParametersTest, RefusesValuesForParametersWithoutOne) {
    EXPECT_THROW(host.setValue(0, 1), HostError);
    EXPECT_THROW(host.setValue(GROUP, 1), HostError);
    EXPECT_THROW(host.setValue(COUNT, 1), HostError);
    EXPECT_THROW(host.setValue(AMOUNT, std::nan("")), HostError);
}

TEST_F(ParametersTest, DeliversValuesInTheEffectsFormats) {
    host.setValue(MODE, 3);
    host.setValue(AMOUNT, 12.345);
    host.setValue(SHOW, 1);
    host.setValue(TURN, 90.5);
    PF_ParamDef seen[COUNT];
    // From here on the host's commands reach this handler instead of the fixture's. It copies the
    // definitions during the call, so the checks below do not depend on the delivered pointers
    // staying valid.
    Probe reader([&](PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef** params, PF_LayerDef*) {
        for (int i = 0; i < COUNT; ++i) seen[i] = *params[i];
        return PF_Err_NONE;
    });
    host.updateParamsUI();
    EXPECT_EQ(seen[MODE].u.pd.value, 3);                   // position from 1
    EXPECT_EQ(seen[AMOUNT].u.fs_d.value, 12.345);          // the double itself
    EXPECT_EQ(seen[SHOW].u.bd.value, 1);                   // 0 or 1
    EXPECT_EQ(seen[TURN].u.ad.value, 90 * 65536 + 32768);  // 16.16 degrees
    EXPECT_EQ(seen[0].u.ld.data, nullptr);                 // no pixels outside the frame commands
}

TEST_F(ParametersTest, PassesTheEffectCopiesItCannotChange) {
    // The handler writes through the delivered pointers. Both the value and the flags must be
    // unchanged in the host afterwards, which requires it to hand out copies.
    Probe vandal([&](PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef** params, PF_LayerDef*) {
        params[AMOUNT]->u.fs_d.value = 99;
        params[AMOUNT]->ui_flags = PF_PUI_DISABLED;
        return PF_Err_NONE;
    });
    host.updateParamsUI();
    EXPECT_EQ(host.value(AMOUNT), 0);
    EXPECT_EQ(host.param(AMOUNT).ui_flags, 0);
}

TEST_F(ParametersTest, KeepsTheUiFlagsThatUpdateParamUiSends) {
    host.setUIFlags(AMOUNT, 0x4);  // a bit of the host's own panel
    // A copy by value, taken before the update, so the last check can show that it still holds the
    // old flags.
    PF_ParamDef def = host.param(AMOUNT);
    std::vector<PF_Err> results;
    PF_ParamUIFlags delivered = 0;
    Probe updater([&](PF_Cmd cmd, PF_InData* in, PF_OutData*, PF_ParamDef** params, PF_LayerDef*) {
        // One handler serves two commands: the interface update makes the suite calls, and the
        // later render only records which flags arrive.
        if (cmd == PF_Cmd_RENDER) {
            delivered = params[AMOUNT]->ui_flags;
            return PF_Err_NONE;
        }
        auto* suite = acquire<PF_ParamUtilsSuite3>(in, kPFParamUtilsSuite, 3);
        // Starting from the delivered definition keeps bit 0x4 in the copy; a blank definition
        // would send the disabled flag alone.
        PF_ParamDef copy = *params[AMOUNT];
        copy.ui_flags |= PF_PUI_DISABLED;
        results.push_back(suite->PF_UpdateParamUI(in->effect_ref, AMOUNT, &copy));
        // A popup definition sent for a slider's index must be refused, because the type does not
        // match the declared one.
        PF_ParamDef wrongType = *params[MODE];
        results.push_back(suite->PF_UpdateParamUI(in->effect_ref, AMOUNT, &wrongType));
        results.push_back(suite->PF_UpdateParamUI(in->effect_ref, COUNT, &copy));
        results.push_back(suite->PF_UpdateParamUI(in->effect_ref, AMOUNT, nullptr));
        in->pica_basicP->ReleaseSuite(kPFParamUtilsSuite, 3);
        return PF_Err_NONE;
    });
    host.updateParamsUI();
    // In order: the valid update, the wrong type, the index past the end, and the null definition.
    EXPECT_EQ(results, (std::vector<PF_Err>{PF_Err_NONE, PF_Err_BAD_CALLBACK_PARAM,
                                            PF_Err_INVALID_INDEX, PF_Err_BAD_CALLBACK_PARAM}));
    // The valid update sticks and the three refused calls after it change nothing.
    EXPECT_EQ(host.param(AMOUNT).ui_flags, 0x4 | PF_PUI_DISABLED);
    PF_OutData out{};
    host.send(PF_Cmd_RENDER, out);
    EXPECT_EQ(delivered, 0x4 | PF_PUI_DISABLED);
    EXPECT_EQ(def.ui_flags, 0x4);
}

// The declarations are replaced, not appended: the count stays 7 instead of growing to 13, and the
// value 50 gives way to the default 0.
TEST_F(ParametersTest, ParamsSetupAgainReplacesTheDeclarations) {
    host.setValue(AMOUNT, 50);
    host.paramsSetup();
    EXPECT_EQ(host.paramCount(), static_cast<std::size_t>(COUNT));
    EXPECT_EQ(host.value(AMOUNT), 0);
}

TEST(ParametersRefusal, RefusesDeclarationsNoHostCouldShow) {
    struct Case {
        const char* what;
        PF_ParamIndex index;
        PF_ParamDef def;
        PF_Err expected;
    };
    // Arguments are id, name, minimum, maximum and default. The default 3 lies between 1 and 5, so
    // only the swapped limits are at fault; in the next one the limits are in order and the
    // default 3 exceeds the maximum 1.
    PF_ParamDef inverted = slider(2, "Inverted", 5, 1, 3);
    PF_ParamDef outsideDefault = slider(2, "Outside", 0, 1, 3);
    PF_ParamDef groupEnd{};
    groupEnd.param_type = PF_Param_GROUP_END;
    groupEnd.uu.id = 2;
    PF_ParamDef layer{};
    layer.param_type = PF_Param_LAYER;
    layer.uu.id = 2;
    // Index -1 asks to append; other positions are refused, even 0. Apart from the case about a
    // taken id, the definitions use id 2, which is free, so the refusal has the cause named in the
    // case.
    const Case cases[] = {
        {"index in the middle", 0, slider(2, "A", 0, 1, 0), PF_Err_INVALID_INDEX},
        {"index past the end", 5, slider(2, "A", 0, 1, 0), PF_Err_INVALID_INDEX},
        {"id already taken", -1, slider(1, "A", 0, 1, 0), PF_Err_BAD_CALLBACK_PARAM},
        {"choice count", -1, popup(2, "P", 3, 1, "a|b"), PF_Err_BAD_CALLBACK_PARAM},
        {"popup default 0", -1, popup(2, "P", 2, 0, "a|b"), PF_Err_BAD_CALLBACK_PARAM},
        {"popup without choices", -1, popup(2, "P", 2, 1, nullptr), PF_Err_BAD_CALLBACK_PARAM},
        {"inverted range", -1, inverted, PF_Err_BAD_CALLBACK_PARAM},
        {"default outside range", -1, outsideDefault, PF_Err_BAD_CALLBACK_PARAM},
        {"group end without start", -1, groupEnd, PF_Err_BAD_CALLBACK_PARAM},
        {"second layer", -1, layer, PF_Err_UNRECOGNIZED_PARAM_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error is kept outside the handler, which itself reports success and a count of 2.
        // That way `paramsSetup` completes and the refusal can be checked separately from the
        // setup.
        PF_Err result = PF_Err_NONE;
        Probe probe([&](PF_Cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
            // Takes id 1, which the "id already taken" case then tries to use again.
            PF_ParamDef first = slider(1, "First", 0, 1, 0);
            in->inter.add_param(in->effect_ref, -1, &first);
            // `add_param` is given a pointer to a modifiable definition, while the case is const,
            // so it gets a copy.
            PF_ParamDef def = c.def;
            result = in->inter.add_param(in->effect_ref, c.index, &def);
            out->num_params = 2;
            return PF_Err_NONE;
        });
        EffectHost host(probeModule());
        host.paramsSetup();
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(host.paramCount(), 2u);  // the layer and "First" only
    }
}

TEST(ParametersRefusal, AddParamWorksOnlyDuringParamsSetup) {
    EffectHost host(probeModule());
    const PF_Err err = insideCommand(host, [](PF_InData* in) {
        PF_ParamDef def = slider(1, "Late", 0, 1, 0);
        return in->inter.add_param(in->effect_ref, -1, &def);
    });
    EXPECT_EQ(err, PF_Err_INVALID_CALLBACK);
    // The input layer is present even before any setup; the refused control adds nothing to it.
    EXPECT_EQ(host.paramCount(), 1u);
}

TEST(ParametersRefusal, RefusedParamsSetupKeepsOnlyTheEarlierDeclarations) {
    Probe probe(declaringEffect);
    HostOptions options;
    // The third `AddParam` call, the one for "Show", fails with 4242. `declareAll` stops there and
    // returns the code, so `send` reports it unchanged and exactly three calls are counted.
    options.faults.calls.push_back({HostCall::AddParam, 3, 4242});
    EffectHost host(probeModule(), options);
    PF_OutData out{};
    EXPECT_EQ(host.send(PF_Cmd_PARAMS_SETUP, out), 4242);
    EXPECT_EQ(host.paramCount(), 3u);  // the layer, "Mode" and "Amount"
    EXPECT_EQ(host.calls(HostCall::AddParam), 3u);
    // The call counter runs on across setups: this one makes calls 4 to 9 and does not meet the
    // fault at 3 again. It also drops what the failed setup left, so the count is 7, not 9.
    EXPECT_EQ(commandError([&] { host.paramsSetup(); }), PF_Err_NONE);  // 4th call on: no fault
    EXPECT_EQ(host.paramCount(), static_cast<std::size_t>(COUNT));
}

TEST(ParametersRefusal, ParamCountTheEffectReportsMustMatch) {
    Probe probe([](PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
        // `declaringEffect` ignores its last two arguments, so null is enough for them. It sets
        // the right count, which the next line replaces with 8 although only seven parameters
        // exist.
        const PF_Err err = declaringEffect(cmd, in, out, nullptr, nullptr);
        out->num_params = COUNT + 1;
        return err;
    });
    EffectHost host(probeModule());
    EXPECT_THROW(host.paramsSetup(), HostError);
}

}  // namespace
