#include "RegistrationWriter.h"

#include <cstring>
#include <string>

#include "PelluxStretch_Version.h"
#include "RegistrationKeys.h"

namespace pellux::registration {
namespace {

class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian) : bigEndian_(bigEndian) {}

    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) { put(value, 2); }
    void u24(std::uint32_t value) { put(value, 3); }
    void u32(std::uint32_t value) { put(value, 4); }
    void zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void append(const std::vector<std::uint8_t>& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    void padTo4() { zeros((4 - bytes_.size() % 4) % 4); }

    std::size_t size() const { return bytes_.size(); }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    void put(std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            const int shift = bigEndian_ ? 8 * (width - 1 - i) : 8 * i;
            bytes_.push_back(std::uint8_t(value >> shift));
        }
    }

    bool bigEndian_;
    std::vector<std::uint8_t> bytes_;
};

// Builds the property list; the count in the header is patched at the end.
// The macOS form is the one the native resource compiler writes: big-endian,
// no header word, and string data lengths that leave the fill out.
class RecordWriter {
public:
    explicit RecordWriter(Platform platform)
        : macForm_(platform == Platform::MacOS), out_(macForm_) {
        if (!macForm_) {
            out_.u16(1);  // header word, Windows form only
        }
        countOffset_ = out_.size() + 4;
        out_.u32(0);  // list version
        out_.u32(0);  // property count
    }

    void fourCharCodeProperty(std::uint32_t key, std::uint32_t value) {
        ByteWriter data(macForm_);
        data.u32(value);
        property(key, data.bytes());
    }
    void u32Property(std::uint32_t key, std::uint32_t value) { fourCharCodeProperty(key, value); }
    void u16Property(std::uint32_t key, std::uint16_t value) {
        ByteWriter data(macForm_);
        data.u16(value);
        property(key, data.bytes());
    }
    void versionPairProperty(std::uint32_t key, std::uint16_t major, std::uint16_t minor) {
        ByteWriter data(macForm_);
        data.u16(major);
        data.u16(minor);
        property(key, data.bytes());
    }
    // Length byte, characters, zero fill. The Windows form counts the fill in
    // the data length; the macOS form does not, and property() adds it after
    // the counted bytes.
    void pascalStringProperty(std::uint32_t key, const std::string& text) {
        ByteWriter data(macForm_);
        data.u8(std::uint8_t(text.size()));
        data.append(std::vector<std::uint8_t>(text.begin(), text.end()));
        if (!macForm_) {
            data.padTo4();
        }
        property(key, data.bytes());
    }
    // Characters, NUL, zero fill; the fill counts in the data length.
    void cStringProperty(std::uint32_t key, const std::string& text) {
        ByteWriter data(macForm_);
        data.append(std::vector<std::uint8_t>(text.begin(), text.end()));
        data.u8(0);
        data.padTo4();
        property(key, data.bytes());
    }

    std::vector<std::uint8_t> finish() {
        ByteWriter count(macForm_);
        count.u32(count_);
        std::memcpy(out_.bytes().data() + countOffset_, count.bytes().data(), 4);
        return out_.bytes();
    }

private:
    void property(std::uint32_t key, const std::vector<std::uint8_t>& data) {
        out_.u32(kVendor);
        out_.u32(key);
        out_.u32(0);  // id
        out_.u32(std::uint32_t(data.size()));
        out_.append(data);
        out_.zeros((4 - data.size() % 4) % 4);
        ++count_;
    }

    bool macForm_;  // also big-endian
    ByteWriter out_;
    std::size_t countOffset_ = 0;
    std::uint32_t count_ = 0;
};

}  // namespace

std::vector<std::uint8_t> registrationRecord(Platform platform) {
    using namespace pellux_identity;
    RecordWriter record(platform);
    record.fourCharCodeProperty(key::kKind, kKindEffect);
    record.pascalStringProperty(key::kName, PELLUX_NAME);
    record.pascalStringProperty(key::kCategory, PELLUX_CATEGORY);
    switch (platform) {
        case Platform::Windows:
            record.cStringProperty(key::kCodeWindowsX64, PELLUX_ENTRY_POINT);
            break;
        case Platform::MacOS:
            record.pascalStringProperty(key::kCodeMacIntel64, PELLUX_ENTRY_POINT);
            record.pascalStringProperty(key::kCodeMacArm64, PELLUX_ENTRY_POINT);
            break;
        case Platform::Linux:
            record.cStringProperty(key::kCodeLinuxX64, PELLUX_ENTRY_POINT);
            break;
    }
    record.versionPairProperty(key::kPiPLVersion, kPiPLVersionMajor, kPiPLVersionMinor);
    record.versionPairProperty(key::kSpecVersion, kSpecVersionMajor, kSpecVersionMinor);
    record.u32Property(key::kEffectVersion, kVersion);
    record.u16Property(key::kInfoFlags, std::uint16_t(kInfoFlags));
    record.u32Property(key::kOutFlags, std::uint32_t(kOutFlags));
    record.u32Property(key::kOutFlags2, std::uint32_t(kOutFlags2));
    record.pascalStringProperty(key::kMatchName, PELLUX_MATCH_NAME);
    record.u32Property(key::kReservedInfo, std::uint32_t(kReservedInfo));
    return record.finish();
}

std::vector<std::uint8_t> resourceFile(const std::vector<std::uint8_t>& record) {
    // Header, then 240 reserved bytes, so the data starts at 256 as the
    // Resource Manager lays files out.
    constexpr std::uint32_t dataOffset = 256;
    const std::uint32_t dataLength = 4 + std::uint32_t(record.size());
    const std::uint32_t mapOffset = dataOffset + dataLength;
    // Map: header copy (16), next map (4), file ref (2), attributes (2),
    // type list offset (2), name list offset (2); type list: count - 1 (2),
    // one type entry (8); reference list: one entry (12).
    constexpr std::uint16_t typeListOffset = 28;
    constexpr std::uint16_t referenceListOffset = 2 + 8;  // from the type list
    constexpr std::uint32_t mapLength = typeListOffset + referenceListOffset + 12;

    ByteWriter header(true);
    header.u32(dataOffset);
    header.u32(mapOffset);
    header.u32(dataLength);
    header.u32(mapLength);

    ByteWriter file(true);
    file.append(header.bytes());
    file.zeros(dataOffset - file.size());
    file.u32(std::uint32_t(record.size()));
    file.append(record);

    file.append(header.bytes());
    file.u32(0);  // handle to the next map
    file.u16(0);  // file reference number
    file.u16(0);  // attributes
    file.u16(typeListOffset);
    file.u16(std::uint16_t(mapLength));  // empty name list at the map's end
    file.u16(0);                         // one type
    file.u32(kResourceType);
    file.u16(0);  // one resource of the type
    file.u16(referenceListOffset);
    file.u16(std::uint16_t(kResourceId));
    file.u16(0xFFFF);  // no name
    file.u8(0);        // attributes
    file.u24(0);       // offset of the resource in the data
    file.u32(0);       // handle
    return file.bytes();
}

std::vector<std::uint8_t> registrationFile(Platform platform) {
    std::vector<std::uint8_t> record = registrationRecord(platform);
    return platform == Platform::MacOS ? resourceFile(record) : record;
}

}  // namespace pellux::registration
