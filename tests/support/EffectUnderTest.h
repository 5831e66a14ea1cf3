// The effect under test in its two binaries, both run through our host: the
// effect linked into the test program, and the module file the build made,
// opened as a host opens it. Suites of the effect's outer layer (dispatch,
// parameters, UI state, render driver) run over both.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "HostEffect.h"
#include "PelluxStretch.h"
#include "pellux_host/PluginModule.h"

namespace plugin_test {

// The in-process module: our entry point with the registration record the
// build embeds for this platform.
const pellux::host::PluginModule& effectModule();

// The module file the build produced, with the record read from the file.
const pellux::host::PluginModule& builtModule();

struct Binary {
    const char* name;
    const pellux::host::PluginModule& (*module)();
    // Allocations of a linked-in effect are this program's, which
    // ArrayAllocations.h watches; a module's need not be.
    bool linkedIn;
};

inline constexpr Binary kLinkedIn{"LinkedIn", &effectModule, true};
inline constexpr Binary kBuiltModule{"Module", &builtModule, false};

// How GoogleTest shows the parameter of a test.
inline void PrintTo(const Binary& binary, std::ostream* os) { *os << binary.name; }

inline auto bothBinaries() { return ::testing::Values(kLinkedIn, kBuiltModule); }

inline std::string binaryName(const ::testing::TestParamInfo<Binary>& info) {
    return info.param.name;
}

// A suite run once for each binary.
class EachBinary : public ::testing::TestWithParam<Binary> {
protected:
    static const Binary& binary() { return GetParam(); }
    static const pellux::host::PluginModule& module() { return binary().module(); }
};

}  // namespace plugin_test
