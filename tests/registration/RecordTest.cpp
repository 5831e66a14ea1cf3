// The registration record: the tool's bytes against the layout written out
// by hand, and the host's parser and check against good and damaged records
// of both forms, the macOS one also read from a bundle on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "RecordBytes.h"
#include "RegistrationWriter.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Registration.h"

namespace {

using namespace pellux::host;
using pellux::registration::fourCharCode;
using pellux::registration::kKindEffect;
namespace key = pellux::registration::key;
using pellux::registration::Platform;
using registration_bytes::kMacRecord;
using registration_bytes::kWindowsRecord;
using registration_bytes::PropertyShape;

// Linux differs from Windows only in the code property's key ('lx64').
std::vector<std::uint8_t> linuxRecord() {
    std::vector<std::uint8_t> bytes = kWindowsRecord;
    const std::uint8_t key[] = {'4', '6', 'x', 'l'};
    // The code property starts at 90 and its key follows the 4 vendor bytes, so bytes 94 to 97
    // change from "4668" to "46xl", which is 'lx64' reversed. Lengths and offsets stay the same.
    std::copy(std::begin(key), std::end(key), bytes.begin() + 90 + 4);
    return bytes;
}

// Tells the layout test which properties of a shape must turn up among the parsed code entries:
// one on Windows and Linux, two on macOS.
bool isCodeProperty(const std::string& key) {
    return key == "8664" || key == "lx64" || key == "mi64" || key == "ma64";
}

// Runs the action and returns the text of the HostError it throws, or an empty string if it throws
// nothing. Tests that expect a refusal therefore fail on an empty result. An exception of another
// type passes through and fails the test by itself.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const HostError& error) {
        return error.what();
    }
    return "";
}

// On Windows and Linux the tool's file is compared with the bare record. On macOS the record sits
// inside a resource file, so the two are checked separately below.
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

// Both the type and the id must match. The file holds one resource, so a lookup that ignored
// either would return the record for one of the two wrong requests instead of throwing.
TEST(ClassicResource, FindsThePiPLResourceAndOnlyThatOne) {
    const std::vector<std::uint8_t> file = registration_bytes::macResourceFile();
    EXPECT_EQ(findClassicResource(file, fourCharCode("PiPL"), 16000), kMacRecord);
    EXPECT_NE(messageOf([&] { findClassicResource(file, fourCharCode("PiPL"), 16001); }), "");
    EXPECT_NE(messageOf([&] { findClassicResource(file, fourCharCode("STR "), 16000); }), "");
}

TEST(ClassicResource, RejectsATruncatedFile) {
    const std::vector<std::uint8_t> file = registration_bytes::macResourceFile();
    // The cuts fall at different places: nothing at all, one byte short of the 16-byte header, 40
    // bytes into the record (256 + 4 + 40 = 300), and the last byte of the map missing (633 of
    // 634).
    for (std::size_t size : {std::size_t(0), std::size_t(15), std::size_t(300), file.size() - 1}) {
        const std::vector<std::uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(size));
        EXPECT_NE(messageOf([&] { findClassicResource(cut, fourCharCode("PiPL"), 16000); }), "")
            << size << " bytes";
    }
}

// One record to parse, with the form to read it as and the properties expected in it. The shape is
// a pointer to one of the tables in RecordBytes.h, which last for the whole run.
struct Form {
    const char* name;
    std::vector<std::uint8_t> bytes;
    RecordForm form;
    const std::vector<PropertyShape>* shape;
    // 10 where a 2-byte header word comes before the list version and the count, 8 in the macOS
    // form, which has no such word.
    std::size_t firstOffset;  // right after the header
};

// GoogleTest finds this overload by argument type and prints the short name in its output instead
// of a dump of the object's bytes.
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class ParsedForm : public testing::TestWithParam<Form> {};

// Every form carries the same identity, and properties sit where the
// header and the data lengths with their fill put them.
TEST_P(ParsedForm, GivesTheIdentityAndTheLayout) {
    const Form& form = GetParam();
    const std::vector<PropertyShape>& shape = *form.shape;
    const RegistrationRecord record = parseRegistrationRecord(form.bytes, form.form);

    // Fatal, because the loop below indexes the parsed properties by the positions of the shape.
    ASSERT_EQ(record.properties.size(), shape.size());
    std::size_t offset = form.firstOffset;
    std::map<std::string, std::string> expectedEntries;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const RegistrationProperty& property = record.properties[i];
        EXPECT_EQ(fourCharCodeText(property.key), shape[i].key) << "property " << i + 1;
        EXPECT_EQ(property.data.size(), shape[i].length) << shape[i].key;
        EXPECT_EQ(property.offset, offset) << shape[i].key;
        // Each property takes 16 bytes (vendor, key, id, length) plus its data rounded up to a
        // multiple of 4. For the macOS 'catg', length 9 becomes 12, so the next property starts at
        // 60 + 16 + 12 = 88.
        offset += 16 + (shape[i].length + 3) / 4 * 4;
        if (isCodeProperty(shape[i].key)) {
            expectedEntries[shape[i].key] = "EntryPointFunc";
        }
    }
    // The running offset must land exactly on the end of the bytes, so the shape accounts for the
    // whole record with nothing left over.
    EXPECT_EQ(offset, form.bytes.size());

    EXPECT_EQ(record.kind, kKindEffect);
    EXPECT_EQ(record.name, "Pellux Stretch");
    EXPECT_EQ(record.category, "Brenmoor");
    EXPECT_EQ(record.matchName, "Pellux Stretch");
    // Both versions are optional values, so the test stops here if one is absent, before they are
    // dereferenced below.
    ASSERT_TRUE(record.piplVersion && record.specVersion);
    EXPECT_EQ(record.piplVersion->major, 2);
    EXPECT_EQ(record.piplVersion->minor, 0);
    EXPECT_EQ(record.specVersion->major, 13);
    EXPECT_EQ(record.specVersion->minor, 29);
    EXPECT_EQ(record.effectVersion, 0x80001u);
    EXPECT_EQ(record.infoFlags, 0);
    EXPECT_EQ(record.outFlags, 0x6000200);
    EXPECT_EQ(record.outFlags2, 0x8201400);
    EXPECT_EQ(record.reservedInfo, 0u);
    std::map<std::string, std::string> entries;
    // Keys are turned back into text so that the map can be compared with the names in the shape
    // and a mismatch prints readably.
    for (const auto& [key, entry] : record.codeEntries) {
        entries[fourCharCodeText(key)] = entry;
    }
    EXPECT_EQ(entries, expectedEntries);
}

// The first three rows use the bytes written by hand; the last two send the tool's own output
// through the same parser and expectations. The lambda supplies the test name suffix, which must
// be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParsedForm,
    testing::Values(Form{"Windows", kWindowsRecord, RecordForm::WindowsAndLinux,
                         &registration_bytes::kWindowsShape, 10},
                    Form{"Linux", linuxRecord(), RecordForm::WindowsAndLinux,
                         &registration_bytes::kLinuxShape, 10},
                    Form{"macOS", kMacRecord, RecordForm::MacOS, &registration_bytes::kMacShape, 8},
                    Form{"WrittenForWindows",
                         pellux::registration::registrationRecord(Platform::Windows),
                         RecordForm::WindowsAndLinux, &registration_bytes::kWindowsShape, 10},
                    Form{"WrittenForMacOS",
                         pellux::registration::registrationRecord(Platform::MacOS),
                         RecordForm::MacOS, &registration_bytes::kMacShape, 8}),
    [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// Tries each length from 0 up to one byte short of the full record, 294 cases for Windows and 324
// for macOS. Only the refusal is checked, since the message depends on where the cut falls.
TEST(RegistrationParser, RejectsEveryTruncation) {
    const struct {
        const std::vector<std::uint8_t>& bytes;
        RecordForm form;
    } records[] = {{kWindowsRecord, RecordForm::WindowsAndLinux}, {kMacRecord, RecordForm::MacOS}};
    for (const auto& record : records) {
        for (std::size_t size = 0; size < record.bytes.size(); ++size) {
            // The buffer stays whole and only the stated size shrinks. A parser that read past
            // that size would find the real bytes and succeed, which fails the test.
            EXPECT_NE(
                messageOf([&] { parseRegistrationRecord(record.bytes.data(), size, record.form); }),
                "")
                << size << " of " << record.bytes.size() << " bytes";
        }
    }
}

// A single change to an otherwise good record, with a piece of the message it must cause. Checking
// the text shows that the record was refused for this damage and not for some side effect of it.
struct Damage {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> apply;
    const char* message;  // part of the error
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

// Two suites, because the edits are fixed byte offsets and so fit one form only.
class DamagedRecord : public testing::TestWithParam<Damage> {};
class DamagedMacRecord : public testing::TestWithParam<Damage> {};

TEST_P(DamagedRecord, IsRejectedWithAClearMessage) {
    // A fresh copy for each case, so that no damage carries over to the next one.
    std::vector<std::uint8_t> bytes = kWindowsRecord;
    GetParam().apply(bytes);
    const std::string message =
        messageOf([&] { parseRegistrationRecord(bytes, RecordForm::WindowsAndLinux); });
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

TEST_P(DamagedMacRecord, IsRejectedWithAClearMessage) {
    std::vector<std::uint8_t> bytes = kMacRecord;
    GetParam().apply(bytes);
    const std::string message =
        messageOf([&] { parseRegistrationRecord(bytes, RecordForm::MacOS); });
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

// Offsets into kMacRecord: 'kind' length at 20, 'name' length at 40 and
// its data at 44 (one fill byte at 59), 'mi64' length at 100 and its data at
// 104, 'ma64' key at 124.
INSTANTIATE_TEST_SUITE_P(
    MacDamages, DamagedMacRecord,
    testing::Values(Damage{"ListVersion", [](auto& b) { b[3] = 1; }, "list version 1"},
                    Damage{"CountTooLarge", [](auto& b) { b[7] = 14; }, "truncated"},
                    Damage{"CountTooSmall", [](auto& b) { b[7] = 12; }, "20 bytes follow"},
                    Damage{"KindLength", [](auto& b) { b[23] = 8; }, "'kind' has data length 8"},
                    // The Windows form's count: the fill byte counted in the length.
                    Damage{"StringLengthCountsTheFill", [](auto& b) { b[43] = 16; },
                           "'name' takes 15 bytes but its data length is 16"},
                    Damage{"PascalStringTooLong", [](auto& b) { b[44] = 15; },
                           "longer than its data length"},
                    Damage{"PascalStringTooShort", [](auto& b) { b[44] = 13; },
                           "'name' takes 14 bytes but its data length is 15"},
                    Damage{"NonZeroFillAfterAString", [](auto& b) { b[59] = 1; }, "non-zero fill"},
                    // The entry point written NUL-terminated with its fill counted, as
                    // the Windows form has it.
                    Damage{"EntryPointAsCString",
                           [](auto& b) {
                               // The low byte of the big-endian length at 100 to 103, changed from
                               // 15 to 16.
                               b[103] = 16;
                               // The literal holds 14 characters, the written NUL and the NUL the
                               // compiler adds, 16 in all. They fill bytes 104 to 119 exactly and
                               // leave the property at 120 untouched. The first byte is now 'E'
                               // (69), which as a Pascal length runs far past the 16 bytes of
                               // data.
                               std::copy_n("EntryPointFunc\0", 16, b.begin() + 104);
                           },
                           "Pascal string of property 'mi64'"},
                    Damage{"DuplicateKey", [](auto& b) { std::copy_n("mi64", 4, b.begin() + 124); },
                           "'mi64' appears twice"}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.what); });

// A record read as the other form fails at its header and says why.
TEST(RegistrationParser, RejectsTheOtherForm) {
    std::vector<std::uint8_t> macWithHeaderWord = kMacRecord;
    // A header word 1 in big-endian order. Read as macOS, the first four bytes 00 01 00 00 give
    // list version 65536; read as Windows, the word comes out as 256 instead of 1. The Windows
    // record read as macOS starts 01 00 00 00, hence 16777216.
    macWithHeaderWord.insert(macWithHeaderWord.begin(), {0x00, 0x01});
    const struct {
        const char* what;
        // A reference, so the vectors must outlive the table; the modified copy is therefore a
        // named variable declared before it.
        const std::vector<std::uint8_t>& bytes;
        RecordForm form;
        const char* message;
    } cases[] = {
        {"Windows record as macOS", kWindowsRecord, RecordForm::MacOS,
         "list version 16777216, expected 0 (the record starts with a header word"},
        {"macOS record as Windows", kMacRecord, RecordForm::WindowsAndLinux,
         "header word 0, expected 1 (a record in the macOS form has no header word)"},
        {"big-endian record with a header word as Windows", macWithHeaderWord,
         RecordForm::WindowsAndLinux, "other byte order"},
        {"big-endian record with a header word as macOS", macWithHeaderWord, RecordForm::MacOS,
         "list version 65536, expected 0 (the record starts with a header word"},
    };
    for (const auto& c : cases) {
        const std::string message = messageOf([&] { parseRegistrationRecord(c.bytes, c.form); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    }
}

TEST(RegistrationCheck, AcceptsTheRecordForItsPlatformOnly) {
    const RegistrationRecord record =
        parseRegistrationRecord(kWindowsRecord, RecordForm::WindowsAndLinux);
    EXPECT_NO_THROW(checkRegistrationRecord(record, key::kCodeWindowsX64));
    // Without a platform key the record is accepted as well, so the check does not insist on any
    // particular code property in that case.
    EXPECT_NO_THROW(checkRegistrationRecord(record, std::nullopt));
    // The Windows record has no 'lx64' entry, and the message must name the key that was looked
    // for.
    const std::string message =
        messageOf([&] { checkRegistrationRecord(record, key::kCodeLinuxX64); });
    EXPECT_NE(message.find("'lx64'"), std::string::npos) << message;
}

// The bundle's resource file, written to disk and read back the way our host
// reads a bundle on macOS: from the layout written out by hand, and from the
// registration tool.
class MacBundle : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // One folder per test: CTest runs the cases of this suite at once.
        std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
        // The name of a parameterised test contains a slash, as in "Name/0", which would otherwise
        // split the folder name in two. The cast is needed because isalnum is undefined for
        // negative char values.
        std::replace_if(
            test.begin(), test.end(),
            [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '-');
        root_ = std::filesystem::path(testing::TempDir()) /
                ("pellux-bundle-" + test + "-" + GetParam());
        // Clears what an interrupted earlier run may have left, so that a stale resource file
        // cannot satisfy a test.
        std::filesystem::remove_all(root_);
        bundle_ = root_ / "PelluxStretch.plugin";
        // Creates the folders but no resource file. Tests that need one call writeResourceFile;
        // the test for a missing file relies on its absence.
        std::filesystem::create_directories(bundle_ / "Contents" / "Resources");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void writeResourceFile(const std::vector<std::uint8_t>& bytes) {
        // Binary mode keeps bytes equal to a newline from being translated. The stream closes when
        // this function returns, before the test reads the file.
        std::ofstream out(bundle_ / "Contents" / "Resources" / "PelluxStretch.rsrc",
                          std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ASSERT_TRUE(out.good());
    }

    std::filesystem::path root_;
    std::filesystem::path bundle_;
};

TEST_P(MacBundle, GivesThirteenPropertiesAndTheEntryPointForBothArchitectures) {
    // The parameter is a label: "HandWritten" selects the bytes of the layout, and the other value
    // selects the tool's output. Both must give the same results below.
    writeResourceFile(std::string(GetParam()) == "HandWritten"
                          ? registration_bytes::macResourceFile()
                          : pellux::registration::registrationFile(Platform::MacOS));
    const RegistrationRecord record = readBundleRegistration(bundle_);

    // Fatal, since the loop indexes kMacShape, which has 13 entries.
    ASSERT_EQ(record.properties.size(), 13u);
    for (std::size_t i = 0; i < record.properties.size(); ++i) {
        EXPECT_EQ(fourCharCodeText(record.properties[i].key), registration_bytes::kMacShape[i].key)
            << "property " << i + 1;
    }
    // The size rules out a further code entry. If an expected key were absent, at would throw and
    // the test would fail there.
    EXPECT_EQ(record.codeEntries.size(), 2u);
    EXPECT_EQ(record.codeEntries.at(key::kCodeMacIntel64), "EntryPointFunc");
    EXPECT_EQ(record.codeEntries.at(key::kCodeMacArm64), "EntryPointFunc");
    EXPECT_EQ(record.name, "Pellux Stretch");
    EXPECT_EQ(record.category, "Brenmoor");
    EXPECT_EQ(record.matchName, "Pellux Stretch");
    EXPECT_NO_THROW(checkRegistrationRecord(record, key::kCodeMacIntel64));
    EXPECT_NO_THROW(checkRegistrationRecord(record, key::kCodeMacArm64));
    // The bundle carries code entries for the two Mac architectures alone, so the check for
    // Windows must fail and name '8664'.
    const std::string message =
        messageOf([&] { checkRegistrationRecord(record, key::kCodeWindowsX64); });
    EXPECT_NE(message.find("'8664'"), std::string::npos) << message;
}

// The bundle folder itself exists, so the error has to come from the absent resource file, and it
// must give that file's name. The parameter changes nothing here but the folder used.
TEST_P(MacBundle, WithoutItsResourceFileIsRejectedClearly) {
    const std::string message = messageOf([&] { readBundleRegistration(bundle_); });
    EXPECT_NE(message.find("PelluxStretch.rsrc"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Sources, MacBundle, testing::Values("HandWritten", "WrittenByTheTool"));

// Unlike Damage, this edits the parsed record and not its bytes, so the parser has already
// succeeded and the failure must come from checkRegistrationRecord.
struct Omission {
    const char* what;
    std::function<void(RegistrationRecord&)> apply;
    const char* message;
};

void PrintTo(const Omission& omission, std::ostream* out) { *out << omission.what; }

class IncompleteRecord : public testing::TestWithParam<Omission> {};

TEST_P(IncompleteRecord, FailsTheCheck) {
    // This same record passes the check for Windows unchanged, as the acceptance test above shows,
    // so a failure here is due to the one edit.
    RegistrationRecord record =
        parseRegistrationRecord(kWindowsRecord, RecordForm::WindowsAndLinux);
    GetParam().apply(record);
    const std::string message =
        messageOf([&] { checkRegistrationRecord(record, key::kCodeWindowsX64); });
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

// Optional values are reset and strings are emptied, since an empty string is how a missing name
// shows. The last two cases expect the same message: a code entry with an empty function name is
// refused just like an absent one.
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
                             [](auto& r) { r.codeEntries[key::kCodeWindowsX64].clear(); },
                             "'8664'"}),
    [](const testing::TestParamInfo<Omission>& info) { return std::string(info.param.what); });

}  // namespace
