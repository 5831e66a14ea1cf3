/*
 * Ties three views of a command together: the word typed, the enum value and the bit used in
 * option masks. The table in commandHelps drives both the lookup by word and the lists of commands
 * in messages, so its order is the order users see. commandBit turns an entry into its bit, and a
 * command with no bit drops out of those lists.
 */
#include "Commands.h"

#include "UsageError.h"

namespace pellux::cli {

const std::vector<CommandHelp>& commandHelps() {
    // A command added here also needs its case in commandBit; without one its bit is 0, and no
    // option would apply to it. Version has no entry, as it is reached by its option spelling
    // alone.
    static const std::vector<CommandHelp> commands = {
        {Command::Render, "render", "render INPUT... -o OUTPUT [options]",
         "stretch one picture, one video, or many inputs into the folder OUTPUT; a picture "
         "sequence, named with its frame number (shot.%04d.exr or shot.####.exr), is a clip that "
         "becomes a video or a sequence of the same numbers, and a video becomes a sequence of "
         "any picture format (out.%04d.exr, out.####.tif) numbered from 0"},
        {Command::Preview, "preview", "preview INPUT [--port P] [--frame N] [options]",
         "a page on 127.0.0.1 that shows the stretch and its controls; render's options set its "
         "starting values; Ctrl-C stops it"},
        {Command::Params, "params", "params [--plugin PATH]",
         "the effect's controls, ranges and defaults"},
        {Command::Map, "map", "map --size WxH [options]",
         "CSV of the input position sampled per column"},
        {Command::Plot, "plot", "plot --size WxH [options] -o F.svg", "a picture of the mapping"},
        {Command::Info, "info", "info [--plugin PATH]", "the effect's registration and About text"},
        {Command::Plan, "plan", "plan INPUT --pieces N|--piece-frames K [--json]",
         "frame spans for render --frames, cut on keyframes where one is near; a picture "
         "sequence's named by their frame numbers"},
        {Command::Join, "join", "join PIECE... -o OUTPUT [--overwrite] [--allow-damaged]",
         "put pieces rendered with --frames back together, without encoding again"},
        {Command::Help, "help", "help [COMMAND]",
         "this help, or one command's options with their defaults (also COMMAND --help)"},
    };
    return commands;
}

unsigned commandBit(Command command) {
    switch (command) {
        case Command::Render:
            return kRender;
        case Command::Params:
            return kParams;
        case Command::Map:
            return kMap;
        case Command::Plot:
            return kPlot;
        case Command::Info:
            return kInfo;
        case Command::Preview:
            return kPreview;
        case Command::Plan:
            return kPlan;
        case Command::Join:
            return kJoin;
        case Command::Help:
        case Command::Version:
            break;
    }
    // With no bit, help and version match no mask, so commandList leaves them out even for kAll.
    return 0;
}

Command commandNamed(const std::string& word) {
    for (const CommandHelp& command : commandHelps()) {
        if (word == command.word) return command.command;
    }
    // These spellings are not in the table, so they are matched after the search has failed.
    if (word == "--help" || word == "-h") return Command::Help;
    if (word == "--version") return Command::Version;
    throw UsageError("unknown command '" + word + "'; the commands are " + commandList(kAll));
}

std::string commandList(unsigned commands, const char* conjunction) {
    std::vector<const char*> words;
    for (const CommandHelp& command : commandHelps()) {
        // Keeps the table's order, whatever the order of the bits: kStretching gives render,
        // preview, map, plot.
        if (commands & commandBit(command.command)) words.push_back(command.word);
    }
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The first word gets no separator, the last gets the conjunction and those between get a
        // comma: "a", "a and b", "a, b and c". Testing for the first word before the last keeps a
        // single word free of the conjunction.
        list += i == 0 ? "" : (i + 1 == words.size() ? std::string(" ") + conjunction + " " : ", ");
        list += words[i];
    }
    return list;
}

}  // namespace pellux::cli
