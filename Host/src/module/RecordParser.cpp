// Registration records: parsing either form of the property list, and the
// check that a record describes a loadable effect.
#include "pellux_host/Registration.h"

#include <set>

#include "pellux_host/HostError.h"

namespace pellux::host {
namespace {

namespace key = registration::key;

// Header word (Windows form only), list version, property count.
std::size_t headerSize(RecordForm form) { return (form == RecordForm::MacOS ? 0 : 2) + 4 + 4; }
// Vendor, key, id and data length, four bytes each.
constexpr std::size_t kPropertyHeaderSize = 4 * 4;

// Rounds up to a multiple of four: 5 becomes 8, while 0 and 8 stay as they are.
std::size_t paddedTo4(std::size_t size) { return (size + 3) / 4 * 4; }

[[noreturn]] void fail(const std::string& problem) {
    throw HostError("malformed registration record: " + problem +
                    "; rebuild the module so that pellux-register writes its record afresh");
}

// A cursor over bytes it does not own, which must outlive it. Every advance is preceded by need,
// so position_ never passes size_ and remaining cannot wrap around.
class Reader {
public:
    Reader(const std::uint8_t* bytes, std::size_t size, RecordForm form)
        : bytes_(bytes), size_(size), bigEndian_(form == RecordForm::MacOS) {}

    std::size_t position() const { return position_; }
    std::size_t remaining() const { return size_ - position_; }

    void need(std::size_t count, const std::string& what) const {
        // Compares with what remains instead of adding count to the position, so a huge count
        // cannot overflow the sum.
        if (remaining() < count) {
            throw HostError("truncated registration record: " + what + " needs " +
                            std::to_string(count) + " bytes at offset " +
                            std::to_string(position_) + " but only " + std::to_string(remaining()) +
                            " remain (the record is " + std::to_string(size_) +
                            " bytes); the module file is damaged or not a complete build");
        }
    }

    std::uint32_t read(int width, const std::string& what) {
        need(std::size_t(width), what);
        const std::uint32_t result = decode(bytes_ + position_, width);
        position_ += std::size_t(width);
        return result;
    }

    // Returns a pointer into the record itself, not a copy. A count of 0 is allowed and moves
    // nothing.
    const std::uint8_t* take(std::size_t count, const std::string& what) {
        need(count, what);
        const std::uint8_t* start = bytes_ + position_;
        position_ += count;
        return start;
    }

    // A property's value of `width` bytes at `at` of its data, in the record's
    // byte order; the caller has checked the data length.
    std::uint32_t value(const std::vector<std::uint8_t>& data, std::size_t at, int width) const {
        return decode(data.data() + at, width);
    }

private:
    std::uint32_t decode(const std::uint8_t* bytes, int width) const {
        std::uint32_t result = 0;
        for (int i = 0; i < width; ++i) {
            // The first byte is the highest in big-endian order and the lowest otherwise: bytes 12
            // 34 (hex) give 0x1234 in the macOS form and 0x3412 in the Windows form.
            const int shift = bigEndian_ ? 8 * (width - 1 - i) : 8 * i;
            result |= std::uint32_t(bytes[i]) << shift;
        }
        return result;
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    bool bigEndian_;
    std::size_t position_ = 0;
};

// Has to run before Reader::value, which reads from the data without a length test.
void requireLength(const RegistrationProperty& property, std::size_t length) {
    if (property.data.size() != length) {
        fail("property '" + fourCharCodeText(property.key) + "' has data length " +
             std::to_string(property.data.size()) + ", expected " + std::to_string(length));
    }
}

// A length byte and that many characters. The Windows form counts the fill
// after them in the data length, so they need only fit in it; the macOS form
// counts exactly the length byte and the characters.
std::string pascalString(const RegistrationProperty& property, RecordForm form) {
    const std::string key = fourCharCodeText(property.key);
    // The empty test comes first because there would be no length byte to read. A three-character
    // string needs at least four bytes of data.
    if (property.data.empty() || std::size_t(property.data[0]) + 1 > property.data.size()) {
        fail("the Pascal string of property '" + key + "' is longer than its data length " +
             std::to_string(property.data.size()));
    }
    if (form == RecordForm::MacOS && std::size_t(property.data[0]) + 1 != property.data.size()) {
        fail("the Pascal string of property '" + key + "' takes " +
             std::to_string(property.data[0] + 1) + " bytes but its data length is " +
             std::to_string(property.data.size()) +
             " (the macOS form counts the length byte and the characters only)");
    }
    // Skips the length byte. A length of 0 gives an empty string, which is accepted here;
    // checkRegistrationRecord later refuses it where a name is required.
    return std::string(property.data.begin() + 1, property.data.begin() + 1 + property.data[0]);
}

// The search stops at the end of the data, so an unterminated name cannot run into the next
// property. Bytes after the first NUL are ignored.
std::string cString(const RegistrationProperty& property) {
    for (std::size_t i = 0; i < property.data.size(); ++i) {
        if (property.data[i] == 0) {
            return std::string(property.data.begin(), property.data.begin() + std::ptrdiff_t(i));
        }
    }
    fail("the entry point name of code property '" + fourCharCodeText(property.key) +
         "' has no terminating NUL within its data length");
}

// The entry point name of a code property: NUL-terminated in the Windows
// form, a Pascal string in the macOS form.
std::string entryPointName(const RegistrationProperty& property, RecordForm form) {
    return form == RecordForm::MacOS ? pascalString(property, form) : cString(property);
}

// Carries one property into its typed field of the record. An unknown key is not an error: it sets
// no field, but the caller still keeps the raw property in the record's list.
void interpret(const Reader& reader, const RegistrationProperty& property, RecordForm form,
               RegistrationRecord& record) {
    const auto u32 = [&] {
        requireLength(property, 4);
        return reader.value(property.data, 0, 4);
    };
    // Two 16-bit numbers, each decoded on its own in the record's byte order: bytes 02 00 01 00 in
    // the Windows form give 2 and 1.
    const auto pair = [&] {
        requireLength(property, 4);
        return VersionPair{std::uint16_t(reader.value(property.data, 0, 2)),
                           std::uint16_t(reader.value(property.data, 2, 2))};
    };
    switch (property.key) {
        case key::kKind:
            record.kind = u32();
            break;
        case key::kName:
            record.name = pascalString(property, form);
            break;
        case key::kCategory:
            record.category = pascalString(property, form);
            break;
        case key::kMatchName:
            record.matchName = pascalString(property, form);
            break;
        case key::kPiPLVersion:
            record.piplVersion = pair();
            break;
        case key::kSpecVersion:
            record.specVersion = pair();
            break;
        case key::kEffectVersion:
            record.effectVersion = u32();
            break;
        case key::kInfoFlags:
            // Only two bytes count as data here; the two that pad them to four are fill, which the
            // caller has already consumed.
            requireLength(property, 2);
            record.infoFlags = std::uint16_t(reader.value(property.data, 0, 2));
            break;
        case key::kOutFlags:
            record.outFlags = std::int32_t(u32());
            break;
        case key::kOutFlags2:
            record.outFlags2 = std::int32_t(u32());
            break;
        case key::kReservedInfo:
            record.reservedInfo = u32();
            break;
        default:
            // Entry points of all known platforms are kept, so one record can serve several; the
            // choice is made later by key.
            if (registration::isCodeKey(property.key)) {
                record.codeEntries[property.key] = entryPointName(property, form);
            }
            break;
    }
}

}  // namespace

std::string hexText(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Digits come out lowest first and are therefore inserted at the front, so 255 gives 0xff. The
    // loop runs at least once, so 0 gives 0x0 and not a bare prefix.
    do {
        text.insert(text.begin(), digits[value % 16]);
        value /= 16;
    } while (value != 0);
    return "0x" + text;
}

// Reads the highest byte first, so 0x6b696e64 gives kind. One byte outside printable ASCII turns
// the whole code into hex, which keeps control characters out of messages. Bytes from 0x80 up fail
// one of the two tests whether char is signed or not.
std::string fourCharCodeText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            return hexText(code);
        }
        text += c;
    }
    return text;
}

// Settled when the host is compiled, so an Intel build running on an Apple silicon Mac still asks
// for the Intel entry point, which matches the code it can load.
std::uint32_t thisPlatformCodeKey() {
#if defined(_WIN32)
    return key::kCodeWindowsX64;
#elif defined(__APPLE__) && defined(__aarch64__)
    return key::kCodeMacArm64;
#elif defined(__APPLE__)
    return key::kCodeMacIntel64;
#else
    return key::kCodeLinuxX64;
#endif
}

// Reads the header, then each property in turn: its four header words, its data and the fill up to
// the next multiple of four. Each finished property is interpreted and also kept raw. The first
// violation throws, so a caller never gets a partly filled record.
RegistrationRecord parseRegistrationRecord(const std::uint8_t* bytes, std::size_t size,
                                           RecordForm form) {
    Reader reader(bytes, size, form);
    // Tests the header as a whole, 10 bytes in the Windows form and 8 in the macOS form, so a
    // short record is reported as such before any field is judged.
    reader.need(headerSize(form), "the header");
    if (form == RecordForm::WindowsAndLinux) {
        if (const std::uint32_t word = reader.read(2, "the header word"); word != 1) {
            fail("header word " + std::to_string(word) + ", expected 1" +
                 (word == 0x100 ? " (the record has the other byte order)"
                  : word == 0   ? " (a record in the macOS form has no header word)"
                                : ""));
        }
    }
    if (const std::uint32_t version = reader.read(4, "the list version"); version != 0) {
        // A header word 1 before a zero list version reads as one of these
        // in the macOS form.
        const bool headerWord = version == 0x00010000 || version == 0x01000000;
        fail("list version " + std::to_string(version) + ", expected 0" +
             (headerWord ? " (the record starts with a header word, which only the Windows "
                           "form has)"
                         : ""));
    }
    const std::uint32_t count = reader.read(4, "the property count");
    // Refuses an impossible count before the loop starts. With 64 bytes left there is room for at
    // most four property headers, so a count of 5 fails: need then asks for 80 bytes and throws.
    if (count > reader.remaining() / kPropertyHeaderSize) {
        reader.need(std::size_t(count) * kPropertyHeaderSize,
                    std::to_string(count) + " properties");
    }

    RegistrationRecord record;
    std::set<std::uint32_t> seen;
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::string what = "property " + std::to_string(index + 1);
        RegistrationProperty property;
        // Taken before the first read, so it marks the start of the property and not of its data.
        property.offset = reader.position();
        if (const std::uint32_t vendor = reader.read(4, what); vendor != registration::kVendor) {
            fail(what + " has vendor '" + fourCharCodeText(vendor) + "', expected '8BIM'");
        }
        property.key = reader.read(4, what);
        // The id must still be read to reach the length; its value is not checked.
        reader.read(4, what);  // id, 0 for every property we know
        const std::uint32_t length = reader.read(4, what);
        // The length is tested against the remaining bytes before anything is copied, so a damaged
        // length cannot cause a huge allocation or a read past the end.
        const std::uint8_t* data =
            reader.take(length, what + " ('" + fourCharCodeText(property.key) + "') data");
        property.data.assign(data, data + length);
        // A data length of 5 is followed by three fill bytes, one of 8 by none.
        const std::size_t fill = paddedTo4(length) - length;
        const std::uint8_t* fillBytes = reader.take(fill, what + " fill");
        for (std::size_t i = 0; i < fill; ++i) {
            if (fillBytes[i] != 0) {
                fail(what + " ('" + fourCharCodeText(property.key) +
                     "') is followed by non-zero fill");
            }
        }
        // Tested before interpret, so a repeated key cannot overwrite the value read first.
        if (!seen.insert(property.key).second) {
            fail("property '" + fourCharCodeText(property.key) + "' appears twice");
        }
        interpret(reader, property, form, record);
        record.properties.push_back(std::move(property));
    }
    // The announced count and the record size must agree exactly; leftover bytes would mean that
    // one of them is wrong.
    if (reader.remaining() != 0) {
        fail(std::to_string(reader.remaining()) + " bytes follow the last of the " +
             std::to_string(count) + " properties the header announces");
    }
    return record;
}

RegistrationRecord parseRegistrationRecord(const std::vector<std::uint8_t>& bytes,
                                           RecordForm form) {
    // An empty vector may pass a null pointer, but the header test throws before any byte is read.
    return parseRegistrationRecord(bytes.data(), bytes.size(), form);
}

// For records that parse well but describe no usable effect; fail reports errors in the layout
// itself.
[[noreturn]] static void reject(const std::string& problem) {
    throw HostError("the registration record " + problem +
                    "; this is not a loadable effect, or it was built without its record");
}

// Reports only the first problem found. The info flags, the second out-flags and the reserved info
// are not required.
void checkRegistrationRecord(const RegistrationRecord& record,
                             std::optional<std::uint32_t> codeKey) {
    if (!record.kind) {
        reject("has no kind ('kind')");
    }
    if (*record.kind != registration::kKindEffect) {
        reject("declares kind '" + fourCharCodeText(*record.kind) + "', not an effect ('eFKT')");
    }
    if (record.name.empty()) {
        reject("gives no name ('name')");
    }
    if (record.category.empty()) {
        reject("gives no category ('catg')");
    }
    if (record.matchName.empty()) {
        reject("gives no match name ('eMNA')");
    }
    if (!record.piplVersion) {
        reject("gives no record version ('ePVR')");
    }
    if (!record.specVersion) {
        reject("gives no effect interface version ('eSVR')");
    }
    if (!record.effectVersion) {
        reject("gives no effect version ('eVER')");
    }
    if (!record.outFlags) {
        reject("gives no global out-flags ('eGLO')");
    }
    // Without a key the entry points go unchecked, as PluginModule::inProcess needs. With one, an
    // empty name counts as missing.
    if (codeKey) {
        const auto entry = record.codeEntries.find(*codeKey);
        if (entry == record.codeEntries.end() || entry->second.empty()) {
            reject("names no entry point for this platform (code property '" +
                   fourCharCodeText(*codeKey) + "')");
        }
    }
}

}  // namespace pellux::host
