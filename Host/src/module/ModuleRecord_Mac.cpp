// macOS: the registration record is resource 'PiPL' 16000 of the bundle's
// Contents/Resources/<bundle name>.rsrc, a resource file in the data fork.
#include <fstream>
#include <iterator>

#include "module/ModuleSystem.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Registration.h"

namespace pellux::host {

RegistrationRecord readModuleRegistration(const std::filesystem::path& modulePath) {
    detail::requireModuleFile(modulePath);
    const std::filesystem::path resources =
        modulePath / "Contents" / "Resources" / (modulePath.stem().u8string() + ".rsrc");
    std::ifstream in(resources, std::ios::binary);
    if (!in) {
        throw HostError("'" + modulePath.u8string() + "' has no readable '" + resources.u8string() +
                        "'; pass a .plugin bundle built with its registration record");
    }
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    return parseRegistrationRecord(findClassicResource(file, fourCharCode("PiPL"), 16000),
                                   ByteOrder::BigEndian);
}

}  // namespace pellux::host
