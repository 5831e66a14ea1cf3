/*
 * Supplies the two plugin modules that tests run, one around the linked-in entry point and one
 * opened from a module file. Each is a function-local static, made on the first call and shared by
 * reference afterwards.
 */
#include "EffectUnderTest.h"

#include "RegistrationWriter.h"
#include "pellux_host/Registration.h"

namespace plugin_test {

const pellux::host::PluginModule& effectModule() {
#if defined(_WIN32)
    constexpr auto platform = pellux::registration::Platform::Windows;
#else
    constexpr auto platform = pellux::registration::Platform::Linux;
#endif
    // The generated record passes through the host's own parser.
    static const pellux::host::PluginModule module = pellux::host::PluginModule::inProcess(
        &EntryPointFunc,
        pellux::host::parseRegistrationRecord(pellux::registration::registrationRecord(platform),
                                              pellux::host::RecordForm::WindowsAndLinux));
    return module;
}

const pellux::host::PluginModule& builtModule() {
    static const pellux::host::PluginModule module =
        pellux::host::PluginModule::open(PELLUX_STRETCH_MODULE);
    return module;
}

}  // namespace plugin_test
