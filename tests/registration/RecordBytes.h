// The registration records as the byte layout defines them, written out
// field by field. Four-character codes are 32-bit integers in the record's
// byte order: reversed ("MIB8" for '8BIM') in the little-endian forms,
// natural in the big-endian macOS one.
#pragma once

#include <cstdint>
#include <vector>

namespace registration_bytes {

// Windows: 12 properties, little-endian, code property '8664'.
inline const std::vector<std::uint8_t> kWindowsRecord = {
    // header word 1, list version 0, property count 12
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
    // 'kind' (offset 10): vendor, key, id 0, length 4, 'eFKT'
    'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'T', 'K', 'F', 'e',
    // 'name' (30): length 16 = length byte, 14 characters, 1 fill
    'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 16, 0, 0, 0, 14, 'P', 'e', 'l', 'l', 'u',
    'x', ' ', 'S', 't', 'r', 'e', 't', 'c', 'h', 0,
    // 'catg' (62): length 12 = length byte, 8 characters, 3 fill
    'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 12, 0, 0, 0, 8, 'B', 'r', 'e', 'n', 'm',
    'o', 'o', 'r', 0, 0, 0,
    // '8664' (90): length 16 = 14 characters, NUL, 1 fill
    'M', 'I', 'B', '8', '4', '6', '6', '8', 0, 0, 0, 0, 16, 0, 0, 0, 'E', 'n', 't', 'r', 'y', 'P',
    'o', 'i', 'n', 't', 'F', 'u', 'n', 'c', 0, 0,
    // 'ePVR' (122): 16-bit major 2, minor 0
    'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
    // 'eSVR' (142): 16-bit major 13, minor 29
    'M', 'I', 'B', '8', 'R', 'V', 'S', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 13, 0, 29, 0,
    // 'eVER' (162): 0x00080001
    'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x01, 0x00, 0x08, 0x00,
    // 'eINF' (182): length 2, 16-bit 0, then 2 fill
    'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
    // 'eGLO' (202): 0x06000200
    'M', 'I', 'B', '8', 'O', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x00, 0x02, 0x00, 0x06,
    // 'eGL2' (222): 0x08201400: threaded rendering (bit 27), GUID mix-in (21),
    // float colour (12), smart rendering (10)
    'M', 'I', 'B', '8', '2', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x00, 0x14, 0x20, 0x08,
    // 'eMNA' (242): length 16, Pascal string as for 'name'
    'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0, 0, 0, 0, 16, 0, 0, 0, 14, 'P', 'e', 'l', 'l', 'u',
    'x', ' ', 'S', 't', 'r', 'e', 't', 'c', 'h', 0,
    // 'aeFL' (274): 0; the record ends at 294
    'M', 'I', 'B', '8', 'L', 'F', 'e', 'a', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};

// macOS, as the native resource compiler writes it: 13 properties,
// big-endian, no header word, code properties 'mi64' and 'ma64' in place of
// '8664', each a Pascal string. Data lengths of strings count the length
// byte and the characters; the fill to 4 follows outside them.
inline const std::vector<std::uint8_t> kMacRecord = {
    // list version 0, property count 13
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D,
    // 'kind' (offset 8): vendor, key, id 0, length 4, 'eFKT'
    '8', 'B', 'I', 'M', 'k', 'i', 'n', 'd', 0, 0, 0, 0, 0, 0, 0, 4, 'e', 'F', 'K', 'T',
    // 'name' (28): length 15 = length byte, 14 characters; then 1 fill
    '8', 'B', 'I', 'M', 'n', 'a', 'm', 'e', 0, 0, 0, 0, 0, 0, 0, 15, 14, 'P', 'e', 'l', 'l', 'u',
    'x', ' ', 'S', 't', 'r', 'e', 't', 'c', 'h', 0,
    // 'catg' (60): length 9 = length byte, 8 characters; then 3 fill
    '8', 'B', 'I', 'M', 'c', 'a', 't', 'g', 0, 0, 0, 0, 0, 0, 0, 9, 8, 'B', 'r', 'e', 'n', 'm', 'o',
    'o', 'r', 0, 0, 0,
    // 'mi64' (88): length 15 = length byte, "EntryPointFunc"; then 1 fill
    '8', 'B', 'I', 'M', 'm', 'i', '6', '4', 0, 0, 0, 0, 0, 0, 0, 15, 14, 'E', 'n', 't', 'r', 'y',
    'P', 'o', 'i', 'n', 't', 'F', 'u', 'n', 'c', 0,
    // 'ma64' (120): the same
    '8', 'B', 'I', 'M', 'm', 'a', '6', '4', 0, 0, 0, 0, 0, 0, 0, 15, 14, 'E', 'n', 't', 'r', 'y',
    'P', 'o', 'i', 'n', 't', 'F', 'u', 'n', 'c', 0,
    // 'ePVR' (152): 16-bit major 2, minor 0
    '8', 'B', 'I', 'M', 'e', 'P', 'V', 'R', 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 0,
    // 'eSVR' (172): 16-bit major 13, minor 29
    '8', 'B', 'I', 'M', 'e', 'S', 'V', 'R', 0, 0, 0, 0, 0, 0, 0, 4, 0, 13, 0, 29,
    // 'eVER' (192): 0x00080001
    '8', 'B', 'I', 'M', 'e', 'V', 'E', 'R', 0, 0, 0, 0, 0, 0, 0, 4, 0x00, 0x08, 0x00, 0x01,
    // 'eINF' (212): length 2, 16-bit 0, then 2 fill
    '8', 'B', 'I', 'M', 'e', 'I', 'N', 'F', 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0,
    // 'eGLO' (232): 0x06000200
    '8', 'B', 'I', 'M', 'e', 'G', 'L', 'O', 0, 0, 0, 0, 0, 0, 0, 4, 0x06, 0x00, 0x02, 0x00,
    // 'eGL2' (252): 0x08201400, as above
    '8', 'B', 'I', 'M', 'e', 'G', 'L', '2', 0, 0, 0, 0, 0, 0, 0, 4, 0x08, 0x20, 0x14, 0x00,
    // 'eMNA' (272): length 15, Pascal string as for 'name'
    '8', 'B', 'I', 'M', 'e', 'M', 'N', 'A', 0, 0, 0, 0, 0, 0, 0, 15, 14, 'P', 'e', 'l', 'l', 'u',
    'x', ' ', 'S', 't', 'r', 'e', 't', 'c', 'h', 0,
    // 'aeFL' (304): 0; the record ends at 324
    '8', 'B', 'I', 'M', 'a', 'e', 'F', 'L', 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0};

// The macOS resource file: header, 240 reserved bytes, the data (a 32-bit
// length, then the 324-byte record), the map (50 bytes).
inline std::vector<std::uint8_t> macResourceFile() {
    const std::vector<std::uint8_t> header = {
        0x00, 0x00, 0x01, 0x00,  // data at 256
        0x00, 0x00, 0x02, 0x48,  // map at 584 = 256 + 4 + 324
        0x00, 0x00, 0x01, 0x48,  // data length 328
        0x00, 0x00, 0x00, 0x32,  // map length 50
    };
    std::vector<std::uint8_t> file = header;
    file.resize(256, 0);
    file.insert(file.end(), {0x00, 0x00, 0x01, 0x44});  // resource length 324
    file.insert(file.end(), kMacRecord.begin(), kMacRecord.end());
    file.insert(file.end(), header.begin(), header.end());  // map: copy of the header
    file.insert(file.end(), {
                                0x00, 0x00, 0x00, 0x00,  // next map
                                0x00, 0x00,              // file reference
                                0x00, 0x00,              // attributes
                                0x00, 0x1C,              // type list at map + 28
                                0x00, 0x32,              // name list at map + 50 (empty)
                                0x00, 0x00,              // one type
                                'P',  'i',  'P',  'L',   // type
                                0x00, 0x00,              // one resource
                                0x00, 0x0A,              // references at type list + 10
                                0x3E, 0x80,              // id 16000
                                0xFF, 0xFF,              // no name
                                0x00,                    // attributes
                                0x00, 0x00, 0x00,        // at data offset 0
                                0x00, 0x00, 0x00, 0x00,  // handle
                            });
    return file;
}

// Keys and data lengths of the properties, in file order.
struct PropertyShape {
    char key[5];
    std::uint32_t length;
};

inline const std::vector<PropertyShape> kWindowsShape = {
    {"kind", 4}, {"name", 16}, {"catg", 12}, {"8664", 16}, {"ePVR", 4},  {"eSVR", 4},
    {"eVER", 4}, {"eINF", 2},  {"eGLO", 4},  {"eGL2", 4},  {"eMNA", 16}, {"aeFL", 4}};

inline const std::vector<PropertyShape> kLinuxShape = {
    {"kind", 4}, {"name", 16}, {"catg", 12}, {"lx64", 16}, {"ePVR", 4},  {"eSVR", 4},
    {"eVER", 4}, {"eINF", 2},  {"eGLO", 4},  {"eGL2", 4},  {"eMNA", 16}, {"aeFL", 4}};

inline const std::vector<PropertyShape> kMacShape = {
    {"kind", 4}, {"name", 15}, {"catg", 9}, {"mi64", 15}, {"ma64", 15}, {"ePVR", 4}, {"eSVR", 4},
    {"eVER", 4}, {"eINF", 2},  {"eGLO", 4}, {"eGL2", 4},  {"eMNA", 15}, {"aeFL", 4}};

}  // namespace registration_bytes
