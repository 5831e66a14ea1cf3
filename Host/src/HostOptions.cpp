// The host calls' names, and the checks that refuse options no host could
// present before an instance is made of them.
#include "pellux_host/HostOptions.h"

#include <string>

#include "HostInstance.h"
#include "pellux_host/HostError.h"
#include "pellux_host/World.h"

namespace pellux::host {

namespace {

// Indexed by the numeric value of HostCall, so the order here must follow the enum. The assertion
// below catches a missing or extra name, but two names in swapped places would still compile and
// mislabel both calls in messages.
const char* const kHostCallNames[] = {"add_param",
                                      "ansi.sprintf",
                                      "ansi.strcpy",
                                      "new_world",
                                      "dispose_world",
                                      "copy",
                                      "PF_UpdateParamUI",
                                      "PF Iterate8 iterate",
                                      "PF iterate16 iterate",
                                      "PF iterateFloat iterate",
                                      "PF_NewWorld",
                                      "PF_DisposeWorld",
                                      "AEGP_GetEffectLayer",
                                      "AEGP_GetLayerParentComp",
                                      "AEGP_GetItemFromComp",
                                      "AEGP_GetItemDimensions"};
static_assert(sizeof kHostCallNames / sizeof kHostCallNames[0] ==
                  static_cast<std::size_t>(HostCall::Count),
              "one name per host call");

// Accepts 1 to World::maxSide, both ends included. With zeroAllowed, 0 passes as well: compWidth()
// and compHeight() in the instance then fall back to the layer's own size. A negative value is
// refused in either case.
void requireSide(const char* what, A_long value, bool zeroAllowed) {
    if ((value < 1 && !(zeroAllowed && value == 0)) || value > World::maxSide) {
        throw HostError(std::string(what) + " is " + std::to_string(value) +
                        "; give a size from 1 to " + std::to_string(World::maxSide) + " pixels" +
                        (zeroAllowed ? " (or 0 to follow the layer)." : "."));
    }
}

// A numerator of 0 would reduce the layer to nothing, and a denominator of 0 gives no ratio at
// all, so 0/1 and 1/0 are both refused.
void requireScale(const char* what, const PF_RationalScale& scale) {
    if (scale.num <= 0 || scale.den == 0) {
        throw HostError(std::string(what) + " is " + std::to_string(scale.num) + "/" +
                        std::to_string(scale.den) +
                        "; give a positive numerator and a non-zero denominator, e.g. 1/2.");
    }
}

void requireFaultPlan(const FaultPlan& plan) {
    for (const CallFault& f : plan.calls) {
        // Count and anything above it name no call, and the per-call counters have just Count
        // slots. The two string calls are refused because a planned error could not be returned
        // through them.
        if (f.call == HostCall::Sprintf || f.call == HostCall::Strcpy ||
            f.call >= HostCall::Count) {
            throw HostError(std::string("A fault was planned for ") +
                            (f.call < HostCall::Count ? hostCallName(f.call) : "an unknown call") +
                            ", which returns no error number; plan it for another call.");
        }
        // Calls are numbered from 1, so a plan for call 0 names none, and PF_Err_NONE would make
        // the planned failure look like success.
        if (f.nth == 0 || f.error == PF_Err_NONE) {
            throw HostError(std::string("The fault planned for ") + hostCallName(f.call) +
                            " needs a call number from 1 and a non-zero error.");
        }
    }
    // The suite name itself is not checked here, only the call number and the error.
    for (const SuiteFault& f : plan.suites) {
        if (f.nth == 0 || f.error == 0) {
            throw HostError("The fault planned for suite \"" + f.suite +
                            "\" needs a call number from 1 and a non-zero error.");
        }
    }
}

}  // namespace

// A value outside the enum gives "unknown" instead of reading past the table.
const char* hostCallName(HostCall call) {
    return call < HostCall::Count ? kHostCallNames[static_cast<std::size_t>(call)] : "unknown";
}

// Stops at the first option that fails, so a caller with several bad options learns of them one at
// a time. The result is the argument itself, not a copy, and lives only as long as the caller's
// object.
const HostOptions& checkedOptions(const HostOptions& o) {
    requireSide("The layer width", o.layerWidth, false);
    requireSide("The layer height", o.layerHeight, false);
    requireSide("The composition width", o.compWidth, true);
    requireSide("The composition height", o.compHeight, true);
    requireScale("The horizontal downsample factor", o.downsampleX);
    requireScale("The vertical downsample factor", o.downsampleY);
    if (o.sourceOriginX < 0 || o.sourceOriginY < 0 || o.sourceOriginX > World::maxSide ||
        o.sourceOriginY > World::maxSide) {
        throw HostError("The source origin (" + std::to_string(o.sourceOriginX) + ", " +
                        std::to_string(o.sourceOriginY) + ") must lie from 0 to " +
                        std::to_string(World::maxSide) + " on both axes.");
    }
    requireFaultPlan(o.faults);
    return o;
}

}  // namespace pellux::host
