// Helpers shared by the suites that run an effect through our host.
#pragma once

#include <cstring>
#include <string>

#include "HostEffect.h"
#include "pellux_host/EffectHost.h"

namespace test_support {

// The error number of a command run through one of the host's typed
// commands, or 0 when it succeeded. The CommandError's message (with the
// effect's own text) goes to `message` when given.
template <typename Command>
PF_Err commandError(Command&& command, std::string* message = nullptr) {
    try {
        command();
    } catch (const pellux::host::CommandError& error) {
        if (message != nullptr) *message = error.what();
        return error.code();
    }
    return PF_Err_NONE;
}

// An out-data record filled with a byte pattern, so that a test sees which
// fields a command wrote.
inline PF_OutData patternedOutData() {
    PF_OutData out;
    std::memset(&out, 0xA5, sizeof out);
    return out;
}

}  // namespace test_support
