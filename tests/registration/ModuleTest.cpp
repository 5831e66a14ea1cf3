// The built effect module, opened the way our host opens it: the record is
// read from the file (the ELF section on Linux, the resource API on Windows)
// before the module is loaded, and then agrees with what the code reports.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HostEffect.h"
#include "pellux_host/HostError.h"
#include "pellux_host/PluginModule.h"

namespace {

using namespace pellux::host;

const char* const kExpectedKeys[] = {"kind", "name", "catg", "code", "ePVR", "eSVR",
                                     "eVER", "eINF", "eGLO", "eGL2", "eMNA", "aeFL"};

class BuiltModule : public testing::Test {
protected:
    static void SetUpTestSuite() { module_ = new PluginModule(PluginModule::open(PELLUX_MODULE)); }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }
    static PluginModule* module_;
};
PluginModule* BuiltModule::module_ = nullptr;

TEST_F(BuiltModule, RecordHasTheTwelvePropertiesInOrderAndAligned) {
    const RegistrationRecord& record = module_->record();
    ASSERT_EQ(record.properties.size(), std::size(kExpectedKeys));
    for (std::size_t i = 0; i < record.properties.size(); ++i) {
        const RegistrationProperty& property = record.properties[i];
        const std::string expected = std::strcmp(kExpectedKeys[i], "code") == 0
                                         ? fourCharCodeText(thisPlatformCodeKey())
                                         : kExpectedKeys[i];
        EXPECT_EQ(fourCharCodeText(property.key), expected) << "property " << i + 1;
        // Properties follow the 10-byte header at multiples of 4.
        EXPECT_EQ((property.offset - 10) % 4, 0u) << expected;
    }
    EXPECT_EQ(record.properties.front().offset, 10u);
    EXPECT_EQ(record.effectVersion, 0x80001u);
    EXPECT_EQ(record.outFlags, 0x6000600);
    EXPECT_EQ(record.outFlags2, 0);
    EXPECT_EQ(record.name, "Pellux Stretch");
    EXPECT_EQ(record.codeEntries.at(thisPlatformCodeKey()), "EntryPointFunc");
    EXPECT_NE(module_->entryPoint(), nullptr);
    EXPECT_EQ(module_->path(), std::filesystem::path(PELLUX_MODULE));
}

TEST_F(BuiltModule, GlobalSetupReportsWhatTheRecordDeclares) {
    PF_InData in{};
    PF_OutData out;
    std::memset(&out, 0xA5, sizeof out);
    ASSERT_EQ(module_->entryPoint()(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr),
              PF_Err_NONE);
    const RegistrationRecord& record = module_->record();
    EXPECT_EQ(out.my_version, *record.effectVersion);
    EXPECT_EQ(out.out_flags, *record.outFlags);
    EXPECT_EQ(out.out_flags2, *record.outFlags2);
}

A_long formatMessage(A_char* dst, const A_char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(dst, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return written;
}

TEST_F(BuiltModule, AboutNamesTheEffectAndItsVersion) {
    PF_UtilCallbacks utils{};
    utils.ansi.sprintf = formatMessage;
    PF_InData in{};
    in.utils = &utils;
    PF_OutData out{};
    ASSERT_EQ(module_->entryPoint()(PF_Cmd_ABOUT, &in, &out, nullptr, nullptr, nullptr),
              PF_Err_NONE);
    const std::string message = out.return_msg;
    EXPECT_EQ(message.rfind("Pellux Stretch v1.0\r", 0), 0u) << message;
    EXPECT_GT(message.size(), std::strlen("Pellux Stretch v1.0\r")) << "no description";
}

TEST(ModuleErrors, MissingFileAndNonModuleAreRejectedClearly) {
    const struct {
        std::filesystem::path path;
        const char* message;
    } cases[] = {
        {std::filesystem::path(PELLUX_MODULE).replace_filename("NoSuchModule"), "does not exist"},
        {PELLUX_NOT_A_MODULE, "not a plug-in module"},
    };
    for (const auto& c : cases) {
        try {
            PluginModule::open(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

}  // namespace
