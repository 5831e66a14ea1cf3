// The commands of rendering in pieces: plan and join.
#pragma once

#include "Invocation.h"

namespace pellux::cli {

int runPlan(const Invocation& inv);
int runJoin(const Invocation& inv);

}  // namespace pellux::cli
