// The registration record: the tool's bytes against the layout written out
// by hand, and the host's parser and check against good and damaged records.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "RecordBytes.h"
#include "RegistrationWriter.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Registration.h"

namespace {

using namespace pellux::host;
using pellux::registration::Platform;
using registration_bytes::kMacRecord;
using registration_bytes::kWindowsRecord;

// Linux differs from Windows only in the code property's key ('lx64').
std::vector<std::uint8_t> linuxRecord() {
    std::vector<std::uint8_t> bytes = kWindowsRecord;
    const std::uint8_t key[] = {'4', '6', 'x', 'l'};
    std::copy(std::begin(key), std::end(key), bytes.begin() + 90 + 4);
    return bytes;
}

std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HostError& error) {
        return error.what();
    }
    return "";
}

TEST(RegistrationWriter, WindowsRecordMatchesTheLayout) {
    EXPECT_EQ(pellux::registration::registrationFile(Platform::Windows), kWindowsRecord);
}

TEST(RegistrationWriter, LinuxRecordMatchesTheLayout) {
    EXPECT_EQ(pellux::registration::registrationFile(Platform::Linux), linuxRecord());
}

TEST(RegistrationWriter, MacRecordMatchesTheLayout) {
    EXPECT_EQ(pellux::registration::registrationRecord(Platform::MacOS), kMacRecord);
}

TEST(RegistrationWriter, MacResourceFileMatchesTheLayout) {
    EXPECT_EQ(pellux::registration::registrationFile(Platform::MacOS),
              registration_bytes::macResourceFile());
}

TEST(ClassicResource, FindsThePiPLResourceAndOnlyThatOne) {
    const std::vector<std::uint8_t> file = registration_bytes::macResourceFile();
    EXPECT_EQ(findClassicResource(file, fourCharCode("PiPL"), 16000), kMacRecord);
    EXPECT_NE(messageOf([&] { findClassicResource(file, fourCharCode("PiPL"), 16001); }), "");
    EXPECT_NE(messageOf([&] { findClassicResource(file, fourCharCode("STR "), 16000); }), "");
}

TEST(ClassicResource, RejectsATruncatedFile) {
    const std::vector<std::uint8_t> file = registration_bytes::macResourceFile();
    for (std::size_t size : {std::size_t(0), std::size_t(15), std::size_t(300), file.size() - 1}) {
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(size));
        EXPECT_NE(messageOf([&] { findClassicResource(cut, fourCharCode("PiPL"), 16000); }), "")
            << size << " bytes";
    }
}

struct Form {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ByteOrder order;
    std::vector<const char*> codeKeys;  // in place of '8664', in order
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class ParsedForm : public testing::TestWithParam<Form> {};

// Every form carries the same identity, and properties sit where the
// header and the padded data lengths put them.
TEST_P(ParsedForm, GivesTheIdentityAndTheLayout) {
    const Form& form = GetParam();
    const RegistrationRecord record = parseRegistrationRecord(form.bytes, form.order);

    std::vector<registration_bytes::PropertyShape> shape;
    for (const auto& property : registration_bytes::kWindowsShape) {
        if (std::string(property.key) != "8664") {
            shape.push_back(property);
            continue;
        }
        for (const char* code : form.codeKeys) {
            registration_bytes::PropertyShape entry{{}, 16};
            std::copy(code, code + 5, entry.key);
            shape.push_back(entry);
        }
    }
    ASSERT_EQ(record.properties.size(), shape.size());
    std::size_t offset = 10;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const RegistrationProperty& property = record.properties[i];
        EXPECT_EQ(fourCharCodeText(property.key), shape[i].key) << "property " << i + 1;
        EXPECT_EQ(property.data.size(), shape[i].length) << shape[i].key;
        EXPECT_EQ(property.offset, offset) << shape[i].key;
        EXPECT_EQ((property.offset - record.properties[0].offset) % 4, 0u) << shape[i].key;
        offset += 16 + (shape[i].length + 3) / 4 * 4;
    }
    EXPECT_EQ(offset, form.bytes.size());

    EXPECT_EQ(record.kind, kKindEffect);
    EXPECT_EQ(record.name, "Pellux Stretch");
    EXPECT_EQ(record.category, "Brenmoor");
    EXPECT_EQ(record.matchName, "Pellux Stretch");
    ASSERT_TRUE(record.piplVersion && record.specVersion);
    EXPECT_EQ(record.piplVersion->major, 2);
    EXPECT_EQ(record.piplVersion->minor, 0);
    EXPECT_EQ(record.specVersion->major, 13);
    EXPECT_EQ(record.specVersion->minor, 9);
    EXPECT_EQ(record.effectVersion, 0x80001u);
    EXPECT_EQ(record.infoFlags, 0);
    EXPECT_EQ(record.outFlags, 0x6000600);
    EXPECT_EQ(record.outFlags2, 0);
    EXPECT_EQ(record.reservedInfo, 0u);
    std::map<std::string, std::string> entries, expected;
    for (const auto& [key, entry] : record.codeEntries) {
        entries[fourCharCodeText(key)] = entry;
    }
    for (const char* code : form.codeKeys) {
        expected[code] = "EntryPointFunc";
    }
    EXPECT_EQ(entries, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ParsedForm,
    testing::Values(Form{"Windows", kWindowsRecord, ByteOrder::LittleEndian, {"8664"}},
                    Form{"Linux", linuxRecord(), ByteOrder::LittleEndian, {"lx64"}},
                    Form{"macOS", kMacRecord, ByteOrder::BigEndian, {"mi64", "ma64"}},
                    Form{"WrittenForWindows",
                         pellux::registration::registrationRecord(Platform::Windows),
                         ByteOrder::LittleEndian,
                         {"8664"}},
                    Form{"WrittenForMacOS",
                         pellux::registration::registrationRecord(Platform::MacOS),
                         ByteOrder::BigEndian,
                         {"mi64", "ma64"}}),
    [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

TEST(RegistrationParser, RejectsEveryTruncation) {
    for (std::size_t size = 0; size < kWindowsRecord.size(); ++size) {
        EXPECT_NE(messageOf([&] {
                      parseRegistrationRecord(kWindowsRecord.data(), size, ByteOrder::LittleEndian);
                  }),
                  "")
            << size << " of " << kWindowsRecord.size() << " bytes";
    }
}

struct Damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    const char* message;  // part of the error
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

class DamagedRecord : public testing::TestWithParam<Damage> {};

TEST_P(DamagedRecord, IsRejectedWithAClearMessage) {
    std::vector<std::uint8_t> bytes = kWindowsRecord;
    GetParam().apply(bytes);
    const std::string message =
        messageOf([&] { parseRegistrationRecord(bytes, ByteOrder::LittleEndian); });
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

// Offsets into kWindowsRecord: 'name' data at 46, 'catg' key at 66, '8664'
// data at 106, 'eINF' length at 194.
INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedRecord,
    testing::Values(
        Damage{"HeaderWord", [](auto& b) { b[0] = 2; }, "header word 2"},
        Damage{"ListVersion", [](auto& b) { b[2] = 1; }, "list version 1"},
        Damage{"CountTooLarge", [](auto& b) { b[6] = 13; }, "truncated"},
        Damage{"CountTooSmall", [](auto& b) { b[6] = 11; }, "20 bytes follow"},
        Damage{"TrailingBytes", [](auto& b) { b.push_back(0); }, "1 bytes follow"},
        Damage{"Vendor", [](auto& b) { b[10] = 'X'; }, "vendor"},
        Damage{"KindLength", [](auto& b) { b[22] = 8; }, "'kind' has data length 8"},
        Damage{"InfoFlagsLength", [](auto& b) { b[194] = 4; }, "'eINF' has data length 4"},
        Damage{"NonZeroFill", [](auto& b) { b[194 + 6] = 1; }, "non-zero fill"},
        Damage{"PascalStringTooLong", [](auto& b) { b[46] = 20; }, "Pascal string"},
        Damage{"EntryPointWithoutNul", [](auto& b) { b[106 + 14] = b[106 + 15] = 'x'; }, "NUL"},
        Damage{"DuplicateKey", [](auto& b) { std::copy_n("eman", 4, b.begin() + 66); },
               "'name' appears twice"},
        Damage{"HugeDataLength", [](auto& b) { b[25] = 0x7F; }, "truncated"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.what); });

TEST(RegistrationParser, RejectsTheOtherByteOrder) {
    const std::string message =
        messageOf([] { parseRegistrationRecord(kWindowsRecord, ByteOrder::BigEndian); });
    EXPECT_NE(message.find("other byte order"), std::string::npos) << message;
}

TEST(RegistrationCheck, AcceptsTheRecordForItsPlatformOnly) {
    const RegistrationRecord record =
        parseRegistrationRecord(kWindowsRecord, ByteOrder::LittleEndian);
    EXPECT_NO_THROW(checkRegistrationRecord(record, kCodeWindowsX64));
    EXPECT_NO_THROW(checkRegistrationRecord(record, std::nullopt));
    const std::string message = messageOf([&] { checkRegistrationRecord(record, kCodeLinuxX64); });
    EXPECT_NE(message.find("'lx64'"), std::string::npos) << message;
}

struct Omission {
    const char* what;
    std::function<void(RegistrationRecord&)> apply;
    const char* message;
};

void PrintTo(const Omission& omission, std::ostream* out) { *out << omission.what; }

class IncompleteRecord : public testing::TestWithParam<Omission> {};

TEST_P(IncompleteRecord, FailsTheCheck) {
    RegistrationRecord record = parseRegistrationRecord(kWindowsRecord, ByteOrder::LittleEndian);
    GetParam().apply(record);
    const std::string message =
        messageOf([&] { checkRegistrationRecord(record, kCodeWindowsX64); });
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Omissions, IncompleteRecord,
    testing::Values(Omission{"WrongKind", [](auto& r) { r.kind = fourCharCode("8BFM"); }, "'8BFM'"},
                    Omission{"NoKind", [](auto& r) { r.kind.reset(); }, "no kind"},
                    Omission{"NoName", [](auto& r) { r.name.clear(); }, "no name"},
                    Omission{"NoCategory", [](auto& r) { r.category.clear(); }, "no category"},
                    Omission{"NoMatchName", [](auto& r) { r.matchName.clear(); }, "no match name"},
                    Omission{"NoPiPLVersion", [](auto& r) { r.piplVersion.reset(); }, "'ePVR'"},
                    Omission{"NoSpecVersion", [](auto& r) { r.specVersion.reset(); }, "'eSVR'"},
                    Omission{"NoEffectVersion", [](auto& r) { r.effectVersion.reset(); }, "'eVER'"},
                    Omission{"NoOutFlags", [](auto& r) { r.outFlags.reset(); }, "'eGLO'"},
                    Omission{"NoCodeProperty", [](auto& r) { r.codeEntries.clear(); }, "'8664'"},
                    Omission{"EmptyEntryName",
                             [](auto& r) { r.codeEntries[kCodeWindowsX64].clear(); }, "'8664'"}),
    [](const testing::TestParamInfo<Omission>& info) { return std::string(info.param.what); });

}  // namespace
