// The built effect module, opened the way our host opens it: the record is
// read from the file (the ELF section on Linux, the resource API on Windows)
// before the module is loaded. What the code reports against the record is
// checked with the effect's other outer-layer behaviour, on both binaries.
#include <gtest/gtest.h>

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
    EXPECT_EQ(record.outFlags, 0x6000200);
    EXPECT_EQ(record.outFlags2, 0x8201400);
    EXPECT_EQ(record.name, "Pellux Stretch");
    EXPECT_EQ(record.codeEntries.at(thisPlatformCodeKey()), "EntryPointFunc");
    EXPECT_NE(module_->entryPoint(), nullptr);
    EXPECT_EQ(module_->path(), std::filesystem::path(PELLUX_MODULE));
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
