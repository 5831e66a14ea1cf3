// The entry point as the host sees it, in both binaries: which commands do
// something, what About and GlobalSetup answer, and how a handler that
// cannot have its host suite comes back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "EffectUnderTest.h"
#include "HostTestSupport.h"
#include "pellux_host/EffectHost.h"

namespace {

using pellux::host::EffectHost;
using pellux::host::HostCall;
using pellux::host::HostOptions;
using plugin_test::EachBinary;
using test_support::commandError;
using test_support::patternedOutData;

unsigned totalHostCalls(const EffectHost& host) {
    unsigned total = 0;
    for (unsigned c = 0; c < static_cast<unsigned>(HostCall::Count); ++c) {
        total += host.calls(static_cast<HostCall>(c));
    }
    return total;
}

class Dispatch : public EachBinary {};

TEST_P(Dispatch, UnlistedSelectorsSucceedAndTouchNothing) {
    EffectHost host(module());
    host.start();
    const unsigned callsBefore = totalHostCalls(host);
    const auto suitesBefore = host.suiteUses();

    // Global set-down, the sequence commands, the dialog, frame set-down, the
    // changed-parameter command and numbers no host defines.
    for (const PF_Cmd cmd : {2, 3, 5, 6, 7, 8, 9, 12, 13, 15, 16, 1000, -1}) {
        PF_OutData out = patternedOutData();
        const PF_OutData before = out;
        EXPECT_EQ(host.send(cmd, out), PF_Err_NONE) << "selector " << cmd;
        EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0) << "selector " << cmd;
    }
    EXPECT_EQ(totalHostCalls(host), callsBefore);
    const auto suitesAfter = host.suiteUses();
    ASSERT_EQ(suitesAfter.size(), suitesBefore.size());
    for (const auto& [name, use] : suitesBefore) {
        EXPECT_EQ(suitesAfter.at(name).acquired, use.acquired) << name;
        EXPECT_EQ(suitesAfter.at(name).released, use.released) << name;
    }
    EXPECT_EQ(host.liveWorlds(), 0u);
}

TEST_P(Dispatch, AboutShowsNameVersionAndDescriptionInTheMessage) {
    // The name and version, a carriage return, then the description: one
    // line on what the effect does and the rights notice.
    const std::string expected =
        "Pellux Stretch v1.0\r"
        "Widens a picture to another aspect ratio around a protected area.\r"
        "Copyright 2026 Pellux Stretch team.";
    ASSERT_LE(expected.size(), std::size_t{PF_MAX_EFFECT_MSG_LEN});  // the NUL fits as well

    EffectHost host(module());
    PF_OutData out = patternedOutData();
    PF_OutData before = out;
    EXPECT_EQ(host.send(PF_Cmd_ABOUT, out), PF_Err_NONE);
    EXPECT_EQ(std::string(out.return_msg), expected);
    EXPECT_EQ(host.calls(HostCall::Sprintf), 1u);
    // The message is all that About writes.
    std::memcpy(before.return_msg, out.return_msg, sizeof out.return_msg);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
}

TEST_P(Dispatch, GlobalSetupWritesExactlyVersionAndFlags) {
    EffectHost host(module());
    PF_OutData out = patternedOutData();
    PF_OutData expected = out;
    expected.my_version = 0x80001;
    expected.out_flags = 0x6000200;
    expected.out_flags2 = 0x8201400;
    EXPECT_EQ(host.send(PF_Cmd_GLOBAL_SETUP, out), PF_Err_NONE);
    EXPECT_EQ(out.my_version, 0x80001u);
    EXPECT_EQ(out.out_flags, 0x6000200);
    EXPECT_EQ(out.out_flags2, 0x8201400);
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
}

TEST_P(Dispatch, RegistrationRecordNamesTheEffectAndAgreesWithGlobalSetup) {
    const auto& record = module().record();
    EXPECT_EQ(record.properties.size(), 12u);
    EXPECT_EQ(record.kind, pellux::registration::kKindEffect);
    EXPECT_EQ(record.name, "Pellux Stretch");
    EXPECT_EQ(record.category, "Brenmoor");
    EXPECT_EQ(record.matchName, "Pellux Stretch");
    EXPECT_EQ(record.codeEntries.at(pellux::host::thisPlatformCodeKey()), "EntryPointFunc");

    EffectHost host(module());
    const auto reply = host.globalSetup();
    ASSERT_TRUE(record.effectVersion && record.outFlags && record.outFlags2);
    EXPECT_EQ(*record.effectVersion, reply.version);
    EXPECT_EQ(*record.outFlags, reply.outFlags);
    EXPECT_EQ(*record.outFlags2, reply.outFlags2);
}

// A suite obtained through the scoped acquisition ends the handler with the
// integer 13 when the host lacks it; the entry point returns that, and the UI
// update writes nothing to the host's record.
TEST_P(Dispatch, MissingScopedSuiteReturnsThirteen) {
    HostOptions options;
    options.faults.missingSuites = {"PF Param Utils Suite"};
    EffectHost host(module(), options);
    host.paramsSetup();
    PF_OutData out = patternedOutData();
    const PF_OutData before = out;
    EXPECT_EQ(host.send(PF_Cmd_UPDATE_PARAMS_UI, out), A_Err_MISSING_SUITE);
    EXPECT_EQ(host.calls(HostCall::UpdateParamUI), 0u);
    EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
    EXPECT_TRUE(host.suitesBalanced());
}

// Only Auto asks for the composition. A host without one of the project
// suites renders the fixed ratios and Custom, asking for none of them; Auto
// there ends with 516 and a message the host shows, and the suites acquired
// before are given back.
TEST_P(Dispatch, OnlyAutoNeedsTheProjectSuites) {
    for (const char* missing :
         {"AEGP PF Interface Suite", "AEGP Layer Suite", "AEGP Comp Suite", "AEGP Item Suite"}) {
        for (const int format : {FORMAT_4_3, FORMAT_16_9, FORMAT_21_9, FORMAT_CUSTOM}) {
            HostOptions options;
            options.layerWidth = 64;
            options.layerHeight = 36;
            options.faults.missingSuites = {missing};
            EffectHost host(module(), options);
            host.start();
            host.setValue(STRETCH_OUTPUT_FORMAT, format);
            EXPECT_NO_THROW(host.render()) << missing << ", format " << format;
            EXPECT_EQ(host.calls(HostCall::GetEffectLayer), 0u) << format;
        }
        HostOptions options;
        options.faults.missingSuites = {missing};
        EffectHost host(module(), options);
        host.start();
        host.setValue(STRETCH_OUTPUT_FORMAT, FORMAT_AUTO);
        PF_OutData out{};
        EXPECT_EQ(host.send(PF_Cmd_FRAME_SETUP, out), PF_Err_BAD_CALLBACK_PARAM) << missing;
        EXPECT_NE(out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE, 0) << missing;
        EXPECT_NE(std::string(out.return_msg).find("no composition"), std::string::npos)
            << out.return_msg;
        EXPECT_TRUE(host.suitesBalanced()) << missing;
    }
}

INSTANTIATE_TEST_SUITE_P(BothBinaries, Dispatch, plugin_test::bothBinaries(),
                         plugin_test::binaryName);

}  // namespace
