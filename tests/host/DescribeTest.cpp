// The descriptions `info` and `params` print: records built here and the
// probe effect's declarations, against the text written out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ProbeEffect.h"
#include "pellux_host/Describe.h"

using namespace pellux::host;
using namespace host_test;
namespace key = pellux::registration::key;

namespace {

// A record of the given properties, each with `data` as its bytes.
RegistrationRecord recordOf(const std::vector<std::uint32_t>& keys,
                            std::vector<std::uint8_t> data = {}) {
    // Fills only the raw property list. The decoded fields, such as `name` or `effectVersion`,
    // stay unset until a test assigns them, which lets a test pair a key with a missing value.
    RegistrationRecord record;
    for (std::uint32_t property : keys) record.properties.push_back({property, 0, data});
    return record;
}

std::string recordText(const RegistrationRecord& record) {
    std::ostringstream out;
    describeRecord(out, record);
    return out.str();
}

TEST(DescribeRecord, ListsEveryPropertyWithItsNameAndValue) {
    RegistrationRecord record =
        recordOf({key::kKind, key::kName, key::kCategory, key::kCodeWindowsX64, key::kPiPLVersion,
                  key::kSpecVersion, key::kEffectVersion, key::kInfoFlags, key::kOutFlags,
                  key::kOutFlags2, key::kMatchName, key::kReservedInfo});
    // No parser runs here, so each decoded field is set by hand to go with its key above. The raw
    // data is empty, so the values in the expected text can only come from these fields.
    record.kind = pellux::registration::kKindEffect;
    record.name = "Probe";
    record.category = "Tests";
    record.codeEntries[key::kCodeWindowsX64] = "Main";
    record.piplVersion = VersionPair{2, 0};
    record.specVersion = VersionPair{13, 28};
    // Bit 19 is the lowest bit of the major version and bit 0 the lowest of the build, hence 1.0.0
    // build 1.
    record.effectVersion = 0x80001;
    record.infoFlags = 0x10;
    // The smallest 32-bit value, written as a subtraction because 2147483648 itself does not fit
    // an int. It must print as the bit pattern 0x80000000, not as a negative number.
    record.outFlags = -2147483647 - 1;
    record.outFlags2 = 0x8000;
    record.matchName = "Probe Match";
    record.reservedInfo = 7;
    EXPECT_EQ(recordText(record),
              "Registration record: 12 properties\n"
              "  1  kind  Kind                         eFKT\n"
              "  2  name  Name                         \"Probe\"\n"
              "  3  catg  Category                     \"Tests\"\n"
              "  4  8664  CodeWin64X86                 \"Main\"\n"
              "  5  ePVR  AE_PiPL_Version              2.0\n"
              "  6  eSVR  AE_Effect_Spec_Version       13.28\n"
              "  7  eVER  AE_Effect_Version            0x80001 (1.0.0 stage 0 build 1)\n"
              "  8  eINF  AE_Effect_Info_Flags         0x10\n"
              "  9  eGLO  AE_Effect_Global_OutFlags    0x80000000\n"
              " 10  eGL2  AE_Effect_Global_OutFlags_2  0x8000\n"
              " 11  eMNA  AE_Effect_Match_Name         \"Probe Match\"\n"
              " 12  aeFL  AE_Reserved_Info             0x7\n");
}

TEST(DescribeRecord, GivesTheBytesOfWhatItDoesNotInterpret) {
    struct Case {
        const char* what;
        RegistrationRecord record;
        const char* line;
    };
    // In each case the decoded value is absent, so the description falls back to the property's
    // size and bytes. A key whose bytes are all printable is shown as text, as 0x78747261 is by
    // "xtra"; otherwise it is shown in hexadecimal. With no data, nothing follows the colon.
    const Case cases[] = {
        {"unknown key", recordOf({0x78747261}, {0x01, 0xAB}),
         "  1  xtra  (unknown)                    2 bytes: 0x1 0xab\n"},
        {"unprintable key", recordOf({0x01020304}, {}),
         "  1  0x1020304  (unknown)                    0 bytes:\n"},
        // A code property the record's entry points do not list.
        {"code key without an entry", recordOf({key::kCodeMacArm64}, {0x00}),
         "  1  ma64  CodeMacARM64                 1 bytes: 0x0\n"},
        {"version key without a version", recordOf({key::kEffectVersion}, {0x05}),
         "  1  eVER  AE_Effect_Version            1 bytes: 0x5\n"},
    };
    for (const Case& c : cases) {
        // The heading's wording is fixed and stays plural for a count of one.
        EXPECT_EQ(recordText(c.record), "Registration record: 1 properties\n" + std::string(c.line))
            << c.what;
    }
}

// The effect version's fields, packed by hand: build in bits 0-8, stage in
// 9-10, bug-fix in 11-14, minor in 15-18, the major's low 3 bits in 19-21
// and its high bits from 26.
TEST(DescribeRecord, UnpacksTheEffectVersion) {
    // In 0x190E05 the low 9 bits give build 5, bits 9-10 stage 3, bits 11-14 bug-fix 1, bits 15-18
    // minor 2 and bits 19-21 major 3. In 0x4080000 bit 26 adds 8 to the low part's 1, giving major
    // 9. The last case fills every field up to bit 21 and sets bit 26, so the major is 8 + 7 = 15.
    const struct {
        std::uint32_t packed;
        const char* text;
    } cases[] = {
        {0x0, "0x0 (0.0.0 stage 0 build 0)"},
        {0x80001, "0x80001 (1.0.0 stage 0 build 1)"},
        {0x190E05, "0x190e05 (3.2.1 stage 3 build 5)"},
        {0x4080000, "0x4080000 (9.0.0 stage 0 build 0)"},
        {0x43FFFFF, "0x43fffff (15.15.15 stage 3 build 511)"},
    };
    for (const auto& c : cases) {
        RegistrationRecord record = recordOf({key::kEffectVersion});
        record.effectVersion = c.packed;
        EXPECT_EQ(recordText(record),
                  "Registration record: 1 properties\n"
                  "  1  eVER  AE_Effect_Version            " +
                      std::string(c.text) + "\n");
    }
}

TEST(DescribeAbout, WritesEveryKindOfLineBreakAsLineFeed) {
    // A CR followed by LF is one break, while two CRs are two. One more line feed always closes
    // the text, even when it is empty or already ends in a break. So "\n\r\r\n" holds three
    // breaks, and with the heading's line feed and the closing one the output has five.
    const struct {
        const char* about;
        const char* text;
    } cases[] = {
        {"One\rTwo", "About:\nOne\nTwo\n"}, {"One\r\nTwo", "About:\nOne\nTwo\n"},
        {"One\nTwo", "About:\nOne\nTwo\n"}, {"One\r\rTwo", "About:\nOne\n\nTwo\n"},
        {"End\r", "About:\nEnd\n\n"},       {"", "About:\n\n"},
        {"\n\r\r\n", "About:\n\n\n\n\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        describeAbout(out, c.about);
        EXPECT_EQ(out.str(), c.text) << c.about;
    }
}

TEST(DescribeModule, GivesTheRecordAndTheAboutText) {
    // The probe answers the about command alone and succeeds at everything else without doing
    // anything. The CR in its message must come out as a line feed.
    Probe probe([](PF_Cmd cmd, PF_InData*, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
        if (cmd == PF_Cmd_ABOUT) std::strcpy(out->return_msg, "Probe 1.0\rFor tests.");
        return PF_Err_NONE;
    });
    std::ostringstream out;
    describeModule(out, probeModule());
    // Linked into the program, so no module path; a record made in memory
    // has no properties.
    EXPECT_EQ(out.str(), "Registration record: 0 properties\n\nAbout:\nProbe 1.0\nFor tests.\n");
}

TEST(ParameterTypeName, NamesEveryTypeTheHostKnows) {
    // 99 stands for a type outside the list, which must still give a printable name.
    const struct {
        PF_ParamType type;
        const char* name;
    } cases[] = {
        {PF_Param_LAYER, "layer"},
        {PF_Param_ANGLE, "angle"},
        {PF_Param_CHECKBOX, "checkbox"},
        {PF_Param_POPUP, "popup"},
        {PF_Param_FLOAT_SLIDER, "float slider"},
        {PF_Param_GROUP_START, "group start"},
        {PF_Param_GROUP_END, "group end"},
        {99, "unknown"},
    };
    // Compares the characters, not the pointers.
    for (const auto& c : cases) EXPECT_STREQ(parameterTypeName(c.type), c.name) << c.type;
}

// Three choices, matching the count given to the popup below. Its default of 2 counts from 1, so
// the table shows "Mid".
char g_choices[] = "Low|Mid|High";

// One control of each kind, with flags the description names and some it
// does not.
PF_Err declareControls(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef**, PF_LayerDef*) {
    // Controls are declared during parameter set-up only; any other command succeeds and changes
    // nothing.
    if (cmd != PF_Cmd_PARAMS_SETUP) return PF_Err_NONE;
    std::vector<PF_ParamDef> defs = {
        popup(1, "Mode", 3, 2, g_choices), slider(2, "Amount", -100, 100, 12.5f),
        slider(3, "Share", 0, 200, 50),    checkbox(4, "Show", "On"),
        checkbox(5, "Plain", ""),          angle(6, "Turn", 45 << 16)};
    defs[0].flags = PF_ParamFlag_CANNOT_TIME_VARY;
    // One decimal place, so that the default of 12.5 is shown in full.
    defs[1].u.fs_d.precision = 1;
    defs[1].ui_flags = PF_PUI_DISABLED;
    // A slider range narrower than the valid range of 0 to 200, so the description gives both; the
    // percent flag adds the unit.
    defs[2].u.fs_d.slider_min = 10;
    defs[2].u.fs_d.slider_max = 90;
    defs[2].u.fs_d.display_flags = PF_ValueDisplayFlag_PERCENT;
    // One flag with a name and one bit without: the name comes first and the remaining bits follow
    // in hexadecimal, as "cannot-time-vary+0x100".
    defs[3].flags = PF_ParamFlag_CANNOT_TIME_VARY | 0x100;
    defs[4].flags = PF_ParamFlag_USE_VALUE_FOR_OLD_PROJECTS;
    // An unnamed bit alone is shown as plain hexadecimal. This is the angle, whose default of `45
    // << 16` is 16.16 fixed point and reads as 45 degrees.
    defs[5].ui_flags = 0x40;
    PF_ParamDef group{};
    group.param_type = PF_Param_GROUP_START;
    group.uu.id = 7;
    std::strcpy(group.name, "Extras");
    defs.push_back(group);
    PF_ParamDef end{};
    end.param_type = PF_Param_GROUP_END;
    end.uu.id = 8;
    // Named like its group start, yet the table shows "-" for the name of a group end.
    std::strcpy(end.name, "Extras");
    defs.push_back(end);
    for (PF_ParamDef& def : defs) {
        // Index -1 appends, so the order of `defs` becomes the parameter order, from index 1 on.
        // The first error ends the set-up and goes back to the host.
        if (PF_Err err = in->inter.add_param(in->effect_ref, -1, &def)) return err;
    }
    // The extra one is the input layer, which the host lists at index 0: 8 controls give 9
    // parameters.
    out->num_params = static_cast<A_long>(defs.size()) + 1;
    return PF_Err_NONE;
}

class DescribeParameters : public testing::Test {
protected:
    // The declarations must have been collected before a test describes them.
    void SetUp() override { host.paramsSetup(); }

    // Members are built in this order, so the probe is in place before the host is created and
    // outlives it.
    Probe probe{declareControls};
    EffectHost host{probeModule()};
};

TEST_F(DescribeParameters, GivesOneAlignedRowPerParameter) {
    std::ostringstream out;
    describeParameters(out, host);
    // Each column but the last is padded to its widest cell, header included, so a longer name or
    // flag shifts all the columns after it. An empty checkbox label leaves just "off|on".
    EXPECT_EQ(out.str(),
              "index name     type         range                        default precision "
              "flags                      ui\n"
              "0     \"Input\"  layer        -                            -       -         "
              "none                       none\n"
              "1     \"Mode\"   popup        Low|Mid|High                 Mid     -         "
              "cannot-time-vary           none\n"
              "2     \"Amount\" float slider -100 to 100                  12.5    1         "
              "none                       disabled\n"
              "3     \"Share\"  float slider 0 to 200 % (slider 10 to 90) 50      0         "
              "none                       none\n"
              "4     \"Show\"   checkbox     off|on, label \"On\"           off     -         "
              "cannot-time-vary+0x100     none\n"
              "5     \"Plain\"  checkbox     off|on                       off     -         "
              "use-value-for-old-projects none\n"
              "6     \"Turn\"   angle        degrees                      45      -         "
              "none                       0x40\n"
              "7     \"Extras\" group start  -                            -       -         "
              "none                       none\n"
              "8     -        group end    -                            -       -         "
              "none                       none\n");
}

TEST_F(DescribeParameters, AddsTheCallersColumnAfterTheIndex) {
    std::ostringstream out;
    // The function is asked for a cell by parameter index. "--mode" is the widest cell, so the
    // header and the "-" cells are padded to six characters.
    describeParameters(out, host, ParameterColumn{"key", [](PF_ParamIndex index) {
                                                      return index == 1 ? std::string("--mode")
                                                                        : std::string("-");
                                                  }});
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    // One header and the nine parameters, 0 to 8.
    ASSERT_EQ(lines.size(), 10u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means that
    // the line begins with this text.
    EXPECT_EQ(lines[0].rfind("index key    name     type ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("0     -      \"Input\"  layer ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("1     --mode \"Mode\"   popup ", 0), 0u) << lines[2];
}

}  // namespace
