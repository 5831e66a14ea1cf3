// A macOS bundle's registration record: resource 'PiPL' 16000 of its
// Contents/Resources/<bundle name>.rsrc, a classic resource file in the data
// fork, in the macOS form of the record. Reading it takes only files, so it
// is built on every system; on macOS it is how a module's record is read.
#include <fstream>
#include <iterator>

#include "module/Loader.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Registration.h"

namespace pellux::host {

// Walks the file from header to map, type list, reference list and data, and returns a copy of the
// bytes of the first entry with this type and id. A resource of length zero gives an empty vector;
// one that is absent throws, so the caller can tell the two apart.
std::vector<std::uint8_t> findClassicResource(const std::vector<std::uint8_t>& file,
                                              std::uint32_t type, std::int16_t id) {
    // Offsets are checked against the file before each read.
    const auto at = [&](std::size_t offset, int width) {
        // The size test comes first so that the unsigned subtraction cannot wrap. In a 16-byte
        // file, a 4-byte read at offset 14 leaves 2 bytes and throws.
        if (offset > file.size() || file.size() - offset < std::size_t(width)) {
            throw HostError("malformed resource file: a field at offset " + std::to_string(offset) +
                            " lies beyond its end (" + std::to_string(file.size()) +
                            " bytes); rebuild the bundle so that PelluxStretch.rsrc is complete");
        }
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            // Numbers are stored high byte first whatever the host's own order: 00 00 01 00 reads
            // as 256.
            value = value << 8 | file[offset + std::size_t(i)];
        }
        return value;
    };
    const std::size_t dataOffset = at(0, 4);
    const std::size_t mapOffset = at(4, 4);
    const std::size_t dataLength = at(8, 4);
    const std::size_t mapLength = at(12, 4);
    if (dataOffset + dataLength > file.size() || mapOffset + mapLength > file.size()) {
        throw HostError("malformed resource file: its header places data or map beyond its end (" +
                        std::to_string(file.size()) +
                        " bytes); rebuild the bundle so that PelluxStretch.rsrc is complete");
    }
    // The type list's place is stored relative to the map, not to the file.
    const std::size_t typeList = mapOffset + at(mapOffset + 24, 2);
    // Both this count and the one per type are stored less one, so a stored 0 means one entry.
    const std::size_t typeCount = at(typeList, 2) + 1;
    for (std::size_t t = 0; t < typeCount; ++t) {
        // Entries of 8 bytes follow the 2-byte count: type code, resource count less one, and the
        // offset of its references from the type list. Entry 1 thus starts at typeList + 10.
        const std::size_t entry = typeList + 2 + 8 * t;
        if (at(entry, 4) != type) {
            continue;
        }
        const std::size_t resourceCount = at(entry + 4, 2) + 1;
        const std::size_t references = typeList + at(entry + 6, 2);
        for (std::size_t r = 0; r < resourceCount; ++r) {
            const std::size_t reference = references + 12 * r;
            // Ids are signed 16-bit numbers, so the unsigned value must be narrowed before
            // comparing: 0xFFFF is id -1.
            if (std::int16_t(at(reference, 2)) != id) {
                continue;
            }
            // The three-byte data offset sits behind the id, the name offset and one attribute
            // byte, and counts from the start of the data area.
            const std::size_t data = dataOffset + at(reference + 5, 3);
            const std::size_t length = at(data, 4);
            // The four length bytes are not part of the resource. The header check put the end of
            // the data area inside the file, so passing this test also keeps the iterators below
            // within the vector.
            if (data + 4 + length > dataOffset + dataLength) {
                throw HostError("malformed resource file: resource '" + fourCharCodeText(type) +
                                "' " + std::to_string(id) +
                                " runs past the end of the resource data");
            }
            return std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(data + 4),
                                             file.begin() + std::ptrdiff_t(data + 4 + length));
        }
    }
    throw HostError("the resource file has no resource '" + fourCharCodeText(type) + "' " +
                    std::to_string(id) + "; the bundle was not built with its registration record");
}

RegistrationRecord readBundleRegistration(const std::filesystem::path& bundle) {
    const std::filesystem::path resources =
        bundle / "Contents" / "Resources" / (bundle.stem().u8string() + ".rsrc");
    std::ifstream in(resources, std::ios::binary);
    if (!in) {
        throw HostError("'" + bundle.u8string() + "' has no readable '" + resources.u8string() +
                        "'; pass a .plugin bundle built with its registration record");
    }
    // Stream buffer iterators take every byte as it is, whereas formatted reading would skip those
    // that look like white space.
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    return parseRegistrationRecord(
        findClassicResource(file, registration::kResourceType, registration::kResourceId),
        RecordForm::MacOS);
}

#if defined(__APPLE__)
RegistrationRecord readModuleRegistration(const std::filesystem::path& modulePath) {
    detail::requireModuleFile(modulePath);
    return readBundleRegistration(modulePath);
}
#endif

}  // namespace pellux::host
