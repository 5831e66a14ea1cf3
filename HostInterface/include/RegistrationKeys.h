// The vocabulary of the effect registration record (the host's PiPL): the
// four-character codes of its vendor, property keys and kind, where modules
// keep the record, and the names host resource sources give the properties.
// Shared by the tool that writes records and by our host, which reads them;
// the standard library alone, so that the tool needs nothing else.
#pragma once

#include <cstdint>

namespace pellux::registration {

// A four-character code as the integer hosts compare: 'kind' is 0x6B696E64.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) |
           (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// The vendor code every property carries.
inline constexpr std::uint32_t kVendor = fourCharCode("8BIM");

// The value of the 'kind' property for an effect plug-in.
inline constexpr std::uint32_t kKindEffect = fourCharCode("eFKT");

// The record is resource 16000: of type 'PiPL' in a macOS bundle's resource
// file, of the type named "PIPL" among a Windows module's resources.
inline constexpr std::uint32_t kResourceType = fourCharCode("PiPL");
inline constexpr char kWindowsResourceType[] = "PIPL";
inline constexpr std::int16_t kResourceId = 16000;

namespace key {

inline constexpr std::uint32_t kKind = fourCharCode("kind");
inline constexpr std::uint32_t kName = fourCharCode("name");
inline constexpr std::uint32_t kCategory = fourCharCode("catg");
// Code properties name the entry point for one platform.
inline constexpr std::uint32_t kCodeWindowsX64 = fourCharCode("8664");
inline constexpr std::uint32_t kCodeMacIntel64 = fourCharCode("mi64");
inline constexpr std::uint32_t kCodeMacArm64 = fourCharCode("ma64");
inline constexpr std::uint32_t kCodeLinuxX64 = fourCharCode("lx64");
inline constexpr std::uint32_t kPiPLVersion = fourCharCode("ePVR");
inline constexpr std::uint32_t kSpecVersion = fourCharCode("eSVR");
inline constexpr std::uint32_t kEffectVersion = fourCharCode("eVER");
inline constexpr std::uint32_t kInfoFlags = fourCharCode("eINF");
inline constexpr std::uint32_t kOutFlags = fourCharCode("eGLO");
inline constexpr std::uint32_t kOutFlags2 = fourCharCode("eGL2");
inline constexpr std::uint32_t kMatchName = fourCharCode("eMNA");
inline constexpr std::uint32_t kReservedInfo = fourCharCode("aeFL");

}  // namespace key

struct PropertyName {
    std::uint32_t key;
    const char* name;
};

// Every property key above with the name a host resource source gives it.
inline constexpr PropertyName kPropertyNames[] = {
    {key::kKind, "Kind"},
    {key::kName, "Name"},
    {key::kCategory, "Category"},
    {key::kCodeWindowsX64, "CodeWin64X86"},
    {key::kCodeMacIntel64, "CodeMacIntel64"},
    {key::kCodeMacArm64, "CodeMacARM64"},
    {key::kCodeLinuxX64, "CodeLinuxX64"},
    {key::kPiPLVersion, "AE_PiPL_Version"},
    {key::kSpecVersion, "AE_Effect_Spec_Version"},
    {key::kEffectVersion, "AE_Effect_Version"},
    {key::kInfoFlags, "AE_Effect_Info_Flags"},
    {key::kOutFlags, "AE_Effect_Global_OutFlags"},
    {key::kOutFlags2, "AE_Effect_Global_OutFlags_2"},
    {key::kMatchName, "AE_Effect_Match_Name"},
    {key::kReservedInfo, "AE_Reserved_Info"},
};

// The resource source name of `property`, or null for a key not listed above.
constexpr const char* propertyName(std::uint32_t property) {
    for (const PropertyName& entry : kPropertyNames) {
        if (entry.key == property) return entry.name;
    }
    return nullptr;
}

// Whether `property` is one of the code properties.
constexpr bool isCodeKey(std::uint32_t property) {
    return property == key::kCodeWindowsX64 || property == key::kCodeMacIntel64 ||
           property == key::kCodeMacArm64 || property == key::kCodeLinuxX64;
}

}  // namespace pellux::registration
