// The checks of an invocation as a whole, once every option is read: what
// each command needs, and the options that exclude or need each other.
#pragma once

#include "OptionTable.h"

namespace pellux::cli {

// --size and --width fix the output frame themselves: the composition frame
// in the Auto format, of the size given or of the width at each input's
// height. They leave no room for --format or --comp.
void fixFrame(Invocation& inv, const ControlValues& given);

// Throws UsageError naming what is missing or what does not go together.
void checkInvocation(const Invocation& inv);

// Adds a warning where the colour map is on but changes nothing.
void warnOfIdleColormap(Parsing& parsing);

}  // namespace pellux::cli
