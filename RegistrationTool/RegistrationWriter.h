// Writes the effect's registration record from its identity in
// PelluxStretch_Version.h, in the form each platform's hosts read.
#pragma once

#include <cstdint>
#include <vector>

namespace pellux::registration {

enum class Platform { Windows, MacOS, Linux };

// The property list itself. Windows: little-endian, a 16-bit header word 1,
// 12 properties, code property '8664' holding "EntryPointFunc"
// NUL-terminated and zero-filled to 16 bytes, the fill counted in the data
// length as it is for the Pascal strings. Linux: the same with 'lx64' in
// place of '8664'. macOS, as the native resource compiler writes it:
// big-endian, no header word, 13 properties with 'mi64' (Intel) and 'ma64'
// (Apple silicon) in place of '8664', each holding "EntryPointFunc" as a
// Pascal string; string data lengths count the length byte and characters,
// the fill to 4 following outside them.
std::vector<std::uint8_t> registrationRecord(Platform platform);

// A classic resource file in a data fork holding `record` as resource
// 'PiPL' 16000, for Contents/Resources/ of a macOS bundle.
std::vector<std::uint8_t> resourceFile(const std::vector<std::uint8_t>& record);

// What the build embeds: the record for Windows and Linux, the resource file
// holding the record for macOS.
std::vector<std::uint8_t> registrationFile(Platform platform);

}  // namespace pellux::registration
