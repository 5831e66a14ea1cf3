// macOS: the registration record is resource 'PiPL' 16000 of the bundle's
// Contents/Resources/<bundle name>.rsrc, a resource file in the data fork,
// in the macOS form of the record.
#include "module/Loader.h"
#include "pellux_host/Registration.h"

namespace pellux::host {

RegistrationRecord readModuleRegistration(const std::filesystem::path& modulePath) {
    detail::requireModuleFile(modulePath);
    return readBundleRegistration(modulePath);
}

}  // namespace pellux::host
