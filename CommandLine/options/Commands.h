// The commands: their words, what the help says of each, and the sets of
// commands an option applies to.
#pragma once

#include <string>
#include <vector>

#include "Invocation.h"

namespace pellux::cli {

// Which commands accept an option, one bit each.
enum : unsigned {
    kRender = 1u << 0,
    kParams = 1u << 1,
    kMap = 1u << 2,
    kPlot = 1u << 3,
    kInfo = 1u << 4,
    kPreview = 1u << 5,
    kPlan = 1u << 6,
    kJoin = 1u << 7,
    kRendering = kRender | kPreview,
    kStretching = kRender | kMap | kPlot | kPreview,
    // the commands that load the effect
    kEffect = kRender | kParams | kMap | kPlot | kInfo | kPreview,
    kAll = kEffect | kPlan | kJoin,
    kTakesFiles = kRender | kPreview | kPlan | kJoin,
};

// A command as the help shows it.
struct CommandHelp {
    Command command;
    const char* word;
    const char* synopsis;  // after the program's name
    const char* text;
};

// Every command the help lists, in its order.
const std::vector<CommandHelp>& commandHelps();

// The bit of a command that takes options; 0 for help and --version.
unsigned commandBit(Command command);

// The command a word names (also --help, -h and --version); throws
// UsageError listing the commands.
Command commandNamed(const std::string& word);

// The words of `commands` in the help's order: "render, preview, plan and
// join", with `conjunction` ("and", "or") before the last.
std::string commandList(unsigned commands, const char* conjunction = "and");

}  // namespace pellux::cli
