/*
 * Prints a plan of spans to standard output, or joins pieces and reports the warnings once
 * joinPieces has returned.
 */
#include "ClusterCommands.h"

#include <filesystem>
#include <iostream>

#include "Join.h"
#include "Plan.h"
#include "Report.h"

namespace pellux::cli {

int runPlan(const Invocation& inv) {
    const PlanRequest request{inv.pieces.value_or(0), inv.pieceFrames.value_or(0)};
    std::error_code error;
    // An existing file is read as a video even if its name looks like a sequence pattern. A
    // missing one that is no pattern either goes on to FrameIndex::read.
    if (!std::filesystem::exists(inv.inputs.front(), error)) {
        if (const auto pattern = SequencePattern::of(inv.inputs.front())) {
            std::cout << planSequenceText(findSequence(*pattern, std::nullopt), request, inv.json);
            return 0;
        }
    }
    const FrameIndex index = FrameIndex::read(inv.inputs.front());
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
