#include "ClusterCommands.h"

#include <iostream>

#include "Join.h"
#include "Plan.h"
#include "Report.h"

namespace pellux::cli {

int runPlan(const Invocation& inv) {
    const FrameIndex index = FrameIndex::read(inv.inputs.front());
    const PlanRequest request{inv.pieces.value_or(0), inv.pieceFrames.value_or(0)};
    std::cout << planText(index, planSpans(index, request), inv.json);
    return 0;
}

int runJoin(const Invocation& inv) {
    for (const std::string& warning :
         joinPieces(inv.inputs, *inv.output, inv.overwrite, inv.settings.allowDamaged)) {
        report("warning: " + warning);
    }
    return 0;
}

}  // namespace pellux::cli
