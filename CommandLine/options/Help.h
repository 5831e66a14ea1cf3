// The help printed by `pellux-stretch help` and --help.
#pragma once

#include <optional>
#include <string>

#include "Controls.h"
#include "Invocation.h"

namespace pellux::cli {

// The help of every command, or for one command (`help COMMAND` and
// `COMMAND --help`): the commands, and every option (of that command) with
// its values and its default, as that command reads it. A control's range
// and default are the effect's, from `controls`; without them (null) a
// closing line gives `unloaded`, why the module could not be loaded.
std::string helpText(std::optional<Command> command, const EffectControls* controls,
                     const std::string& unloaded);

// The tool's default format, and the effect's own where `controls` show it
// differs: "16:9 (the effect's own default is auto, which needs --comp)".
std::string formatDefault(const EffectControls* controls);

}  // namespace pellux::cli
