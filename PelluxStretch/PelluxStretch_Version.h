// The effect's identity, shared by the plug-in (About, GlobalSetup) and by
// the tool that writes the registration record, so that the version and the
// out-flags the host reads before loading the code always equal what the
// code reports once loaded.
#pragma once

#include "HostEffect.h"

#define PELLUX_NAME "Pellux Stretch"
#define PELLUX_MATCH_NAME "Pellux Stretch"
#define PELLUX_CATEGORY "Brenmoor"
#define PELLUX_ENTRY_POINT "EntryPointFunc"

#define PELLUX_MAJOR_VERSION 1
#define PELLUX_MINOR_VERSION 0
#define PELLUX_BUG_VERSION 0
#define PELLUX_STAGE_VERSION PF_Stage_DEVELOP
#define PELLUX_BUILD_VERSION 1

namespace pellux_identity {

constexpr A_u_long kVersion =
    PF_VERSION(PELLUX_MAJOR_VERSION, PELLUX_MINOR_VERSION, PELLUX_BUG_VERSION, PELLUX_STAGE_VERSION,
               PELLUX_BUILD_VERSION);

// The output may be larger than the input, 16 bits per channel are
// rendered, and the host asks for UI updates. Not pixel-independent: every
// output pixel is sampled from elsewhere in the input.
constexpr A_long kOutFlags =
    PF_OutFlag_I_EXPAND_BUFFER | PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_SEND_UPDATE_PARAMS_UI;
// Frames may be rendered on several threads at once: the effect keeps no
// writable static data, keeps no global or sequence data, and takes no lock.
// Smart rendering, which is how a host hands 32-bit float pixels; Auto's
// composition size is mixed into the key of the cached frame.
constexpr A_long kOutFlags2 = PF_OutFlag2_SUPPORTS_THREADED_RENDERING |
                              PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                              PF_OutFlag2_I_MIX_GUID_DEPENDENCIES;

// Registration record versions: the record format, and the effect interface
// whose layout the effect follows (a host honours threaded rendering only
// from 13.25 on).
constexpr A_short kPiPLVersionMajor = 2;
constexpr A_short kPiPLVersionMinor = 0;
constexpr A_short kSpecVersionMajor = 13;
constexpr A_short kSpecVersionMinor = 29;
constexpr A_short kInfoFlags = 0;
constexpr A_long kReservedInfo = 0;

static_assert(kVersion == 0x80001, "packed version of 1.0 build 1");
static_assert(kOutFlags == 0x6000200, "global out-flags");
static_assert(kOutFlags2 == 0x8201400, "global out-flags 2");

}  // namespace pellux_identity
