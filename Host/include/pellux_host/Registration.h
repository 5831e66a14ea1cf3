// The effect registration record (the host's PiPL): a list of tagged
// properties that tells a host what a module is, what it is called, where
// its entry point is and which version and flags it has, before any of its
// code runs.
//
// It comes in two forms. Both list, per property: vendor '8BIM', key, id 0,
// 32-bit data length, the data, zero bytes up to the next multiple of 4.
// Four-character codes are 32-bit integers in the form's byte order; their
// vocabulary is in RegistrationKeys.h.
//
// Windows and Linux: little-endian, so the characters of a code appear
// reversed. A 16-bit header word 1, 32-bit list version 0 and 32-bit
// property count come first, which leaves the first property at offset 10;
// every later property starts a multiple of 4 bytes after it. The data
// length of a Pascal string counts its fill, and a code property holds the
// entry point's name NUL-terminated, its fill counted too ("EntryPointFunc"
// has data length 16).
//
// macOS, as the native resource compiler writes it: big-endian, the 32-bit
// list version 0 and property count alone (no header word), so the first
// property is at offset 8 and every property at a multiple of 4. A code
// property holds the entry point's name as a Pascal string, and the data
// length of every string counts the length byte and the characters only,
// the fill following outside it ("EntryPointFunc" has data length 15).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RegistrationKeys.h"

namespace pellux::host {

// "0x6b696e64" for 0x6B696E64: lower-case digits, no leading zeros.
std::string hexText(std::uint64_t value);

// "kind" for 0x6B696E64, or its hexText when a byte is not a printable
// character; used in messages.
std::string fourCharCodeText(std::uint32_t code);

// The code property our host needs on the platform it was built for.
std::uint32_t thisPlatformCodeKey();

// The form of a record: the Windows one (also used on Linux) or the macOS
// one, as described at the top of this file.
enum class RecordForm { WindowsAndLinux, MacOS };

struct RegistrationProperty {
    std::uint32_t key = 0;
    // Position of the property's vendor code from the start of the record.
    std::size_t offset = 0;
    // Exactly `data length` bytes; the fill that follows is not included.
    std::vector<std::uint8_t> data;
};

struct VersionPair {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
};

struct RegistrationRecord {
    // Every property, in file order, the ones not interpreted below included.
    std::vector<RegistrationProperty> properties;

    std::optional<std::uint32_t> kind;                 // 'kind'
    std::string name;                                  // 'name'
    std::string category;                              // 'catg'
    std::string matchName;                             // 'eMNA'
    std::map<std::uint32_t, std::string> codeEntries;  // code key -> entry point name
    std::optional<VersionPair> piplVersion;            // 'ePVR'
    std::optional<VersionPair> specVersion;            // 'eSVR'
    std::optional<std::uint32_t> effectVersion;        // 'eVER'
    std::optional<std::uint16_t> infoFlags;            // 'eINF'
    std::optional<std::int32_t> outFlags;              // 'eGLO'
    std::optional<std::int32_t> outFlags2;             // 'eGL2'
    std::optional<std::uint32_t> reservedInfo;         // 'aeFL'
};

// Parses a record of the given form; throws HostError if it is truncated or
// malformed (wrong header, vendor, data length for a known key, a string
// that does not fit its data length as the form counts it, non-zero fill, a
// key given twice, bytes after the last property).
RegistrationRecord parseRegistrationRecord(const std::uint8_t* bytes, std::size_t size,
                                           RecordForm form);
RegistrationRecord parseRegistrationRecord(const std::vector<std::uint8_t>& bytes, RecordForm form);

// What must hold before any of the module's code runs: kind 'eFKT', a name,
// a category and a match name, the record ('ePVR'), interface ('eSVR') and effect versions, the
// global out-flags, and, when `codeKey` is given, a code property with that key naming a non-empty
// entry point. Throws HostError naming what is missing.
void checkRegistrationRecord(const RegistrationRecord& record,
                             std::optional<std::uint32_t> codeKey = thisPlatformCodeKey());

// The data of resource (`type`, `id`) in a classic resource file held in a
// data fork (the form of Contents/Resources/*.rsrc in a macOS bundle).
// Throws HostError if the file is malformed or has no such resource.
std::vector<std::uint8_t> findClassicResource(const std::vector<std::uint8_t>& file,
                                              std::uint32_t type, std::int16_t id);

// The record of a macOS bundle: resource 'PiPL' 16000 of
// `bundle`/Contents/Resources/<bundle name without extension>.rsrc, in the
// macOS form. Works on any system, as it only reads files. Throws HostError
// if the file is missing or malformed or holds no (or a malformed) record.
RegistrationRecord readBundleRegistration(const std::filesystem::path& bundle);

// Reads the record from a module file without loading or running it: the
// ".pipl" ELF section on Linux, the "PIPL" resource 16000 (language 1033) on
// Windows, the 'PiPL' resource 16000 of Contents/Resources/<name>.rsrc in a
// macOS bundle. Throws HostError if the file is missing, is not a module or
// carries no (or a malformed) record.
RegistrationRecord readModuleRegistration(const std::filesystem::path& modulePath);

}  // namespace pellux::host
