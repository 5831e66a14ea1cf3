// The entry point as the host sees it: which commands do something, what
// About and GlobalSetup answer, and how handler failures come back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EffectUnderTest.h"
#include "HostTestSupport.h"
#include "PelluxStretch_Strings.h"
#include "pellux_host/EffectHost.h"

namespace {

using pellux::host::EffectHost;
using pellux::host::HostCall;
using pellux::host::HostOptions;
using plugin_test::effectModule;
using test_support::patternedOutData;

unsigned totalHostCalls(const EffectHost& host) {
    unsigned total = 0;
    for (unsigned c = 0; c < static_cast<unsigned>(HostCall::Count); ++c) {
        total += host.calls(static_cast<HostCall>(c));
    }
    return total;
}

TEST(Dispatch, UnhandledCommandsSucceedAndTouchNothing) {
    EffectHost host(effectModule());
    host.start();
    const unsigned callsBefore = totalHostCalls(host);
    const auto suitesBefore = host.suiteUses().size();

    const PF_Cmd unhandled[] = {PF_Cmd_UNUSED_0,
                                PF_Cmd_GLOBAL_SETDOWN,
                                PF_Cmd_SEQUENCE_SETUP,
                                PF_Cmd_SEQUENCE_RESETUP,
                                PF_Cmd_SEQUENCE_FLATTEN,
                                PF_Cmd_SEQUENCE_SETDOWN,
                                PF_Cmd_DO_DIALOG,
                                PF_Cmd_FRAME_SETDOWN,
                                PF_Cmd_USER_CHANGED_PARAM,
                                PF_Cmd_NUM_CMDS,
                                1000,
                                -1};
    for (const PF_Cmd cmd : unhandled) {
        PF_OutData out = patternedOutData();
        const PF_OutData before = out;
        EXPECT_EQ(host.send(cmd, out), PF_Err_NONE) << "command " << cmd;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << "command " << cmd;
    }
    EXPECT_EQ(totalHostCalls(host), callsBefore);
    EXPECT_EQ(host.suiteUses().size(), suitesBefore);
}

TEST(Dispatch, AboutShowsNameVersionAndDescription) {
    EffectHost host(effectModule());
    const std::string text = host.about();
    EXPECT_EQ(text, std::string("Pellux Stretch v1.0\r") + GetStringPtr(StrID_Description));
    EXPECT_EQ(host.calls(HostCall::Sprintf), 1u);
}

TEST(Dispatch, GlobalSetupWritesExactlyVersionAndFlags) {
    EffectHost host(effectModule());
    PF_OutData out = patternedOutData();
    PF_OutData expected = out;
    expected.my_version = 0x80001;
    expected.out_flags = 0x6000600;
    expected.out_flags2 = 0;

    EXPECT_EQ(host.send(PF_Cmd_GLOBAL_SETUP, out), PF_Err_NONE);
    EXPECT_EQ(out.my_version, 0x80001u);
    EXPECT_EQ(out.out_flags, 0x6000600);
    EXPECT_EQ(out.out_flags2, 0);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
}

TEST(Dispatch, GlobalSetupAgreesWithTheRegistrationRecord) {
    EffectHost host(effectModule());
    const auto reply = host.globalSetup();
    const auto& record = effectModule().record();
    ASSERT_TRUE(record.effectVersion && record.outFlags && record.outFlags2);
    EXPECT_EQ(*record.effectVersion, reply.version);
    EXPECT_EQ(*record.outFlags, reply.outFlags);
    EXPECT_EQ(*record.outFlags2, reply.outFlags2);
}

TEST(Dispatch, MissingScopedSuiteReturnsThirteen) {
    HostOptions options;
    options.faults.missingSuites = {"PF Param Utils Suite"};
    EffectHost host(effectModule(), options);
    host.globalSetup();
    host.paramsSetup();
    PF_OutData out = patternedOutData();
    EXPECT_EQ(host.send(PF_Cmd_UPDATE_PARAMS_UI, out), A_Err_MISSING_SUITE);
    EXPECT_EQ(host.calls(HostCall::UpdateParamUI), 0u);
}

TEST(Dispatch, MissingProjectSuiteReturns516EvenForAFixedRatio) {
    HostOptions options;
    options.faults.missingSuites = {"AEGP Item Suite"};
    EffectHost host(effectModule(), options);
    host.start();
    host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_4_3);
    PF_OutData out = patternedOutData();
    EXPECT_EQ(host.send(PF_Cmd_FRAME_SETUP, out), PF_Err_BAD_CALLBACK_PARAM);
    // The suites that were acquired before the missing one are given back.
    EXPECT_TRUE(host.suitesBalanced());
}

}  // namespace
