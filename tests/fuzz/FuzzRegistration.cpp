// libFuzzer target: the registration-record reader on any bytes, in both
// record forms, then the check a host makes before running a module; and the
// classic resource-file reader that finds a macOS bundle's record, with the
// record it finds. Malformed input must end in HostError and nothing else.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "RegistrationKeys.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Registration.h"

namespace {

using namespace pellux::host;
namespace key = pellux::registration::key;

void parseAndCheck(const std::uint8_t* data, std::size_t size, RecordForm form) {
    try {
        const RegistrationRecord record = parseRegistrationRecord(data, size, form);
        for (const auto& [key, entry] : record.codeEntries) {
            static_cast<void>(fourCharCodeText(key));
        }
        checkRegistrationRecord(
            record, form == RecordForm::MacOS ? key::kCodeMacArm64 : key::kCodeLinuxX64);
    } catch (const HostError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    parseAndCheck(data, size, RecordForm::WindowsAndLinux);
    parseAndCheck(data, size, RecordForm::MacOS);
    try {
        const std::vector<std::uint8_t> file(data, data + size);
        const std::vector<std::uint8_t> record = findClassicResource(
            file, pellux::registration::kResourceType, pellux::registration::kResourceId);
        parseAndCheck(record.data(), record.size(), RecordForm::MacOS);
    } catch (const HostError&) {
    }
    return 0;
}
