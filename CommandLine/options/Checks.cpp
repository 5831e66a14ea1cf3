/*
 * Judges how options combine once they have been read, and throws UsageError with the remedy in
 * its message. fixFrame comes first because it rewrites the settings: a given size becomes a
 * composition frame with the Auto format, a pair the later checks accept. checkInvocation changes
 * nothing; it applies the rules of plan and join, then those of the stretching commands, and stops
 * at the first broken one. warnOfIdleColormap adds to the invocation's warnings instead of
 * throwing.
 */
#include "Checks.h"

#include "CodecOptions.h"
#include "Commands.h"
#include "UsageError.h"

namespace pellux::cli {

namespace {

// plan and join: what they read and write.
void checkPieceCommand(const Invocation& inv) {
    switch (inv.command) {
        case Command::Plan:
            if (inv.inputs.size() != 1) {
                throw UsageError("plan reads one video: pellux-stretch plan INPUT --pieces N");
            }
            // Equal means both are given or neither is; exactly one has to be there.
            if (inv.pieces.has_value() == inv.pieceFrames.has_value()) {
                throw UsageError(
                    "plan needs how to cut: give either --pieces N or --piece-frames K");
            }
            break;
        case Command::Join:
            if (inv.inputs.empty() || !inv.output) {
                throw UsageError(
                    "join needs the pieces and an output: pellux-stretch join PIECE... -o OUTPUT");
            }
            break;
        default:
            break;
    }
}

// Expects the format to be settled already, by an option, a preset, fixFrame or the tool's
// default. The rules on format, composition frame and encoding run before the command's own, so a
// conflict is reported ahead of a missing input.
void checkStretchCommand(const Invocation& inv) {
    const StretchSettings& stretch = inv.settings.stretch;
    const auto format = valueOf(stretch.controls, STRETCH_OUTPUT_FORMAT);
    // Tests whether an aspect is present, not its value, so an aspect of 0 counts too. An unset
    // format compares unequal to any number and is refused here as well.
    if (valueOf(stretch.controls, STRETCH_CUSTOM_ASPECT) && format != double(FORMAT_CUSTOM)) {
        throw UsageError("--aspect sets the ratio of --format custom; add --format custom");
    }
    if (format == double(FORMAT_AUTO) && !stretch.comp) {
        throw UsageError(
            "--format auto takes the ratio of the composition frame; give that frame with "
            "--comp WIDTHxHEIGHT");
    }
    // With the check above, this makes the Auto format and the composition frame go together:
    // neither passes without the other.
    if (stretch.comp && format != double(FORMAT_AUTO)) {
        throw UsageError(
            "--comp gives the composition frame of --format auto; add --format auto "
            "or leave --comp out");
    }
    checkEncodingOptions(inv.settings.encoding);
    switch (inv.command) {
        case Command::Render:
            // A render without inputs passes when it saves a preset, and then needs no output
            // either.
            if (inv.inputs.empty() && !inv.savePreset) {
                throw UsageError(
                    "render needs at least one input: pellux-stretch render INPUT... "
                    "-o OUTPUT");
            }
            if (!inv.inputs.empty() && !inv.output) {
                throw UsageError(
                    "render needs an output: add -o OUTPUT (a file, or a folder for "
                    "several inputs)");
            }
            break;
        case Command::Preview:
            if (inv.inputs.size() != 1) {
                throw UsageError("preview shows one input: pellux-stretch preview INPUT [options]");
            }
            break;
        case Command::Map:
        case Command::Plot:
            if (!stretch.size) {
                throw UsageError("the mapping needs the input size: add --size WIDTHxHEIGHT");
            }
            if (inv.command == Command::Plot && !inv.output) {
                throw UsageError("plot writes an SVG picture: add -o FILE.svg");
            }
            break;
        default:
            break;
    }
}

}  // namespace

void fixFrame(Invocation& inv, const ControlValues& given) {
    StretchSettings& stretch = inv.settings.stretch;
    const char* fixing = stretch.size ? "--size" : stretch.width ? "--width" : nullptr;
    if (fixing == nullptr) return;
    if (stretch.size && stretch.width) {
        throw UsageError("--size and --width both fix the output frame; give one of them");
    }
    // Looks in `given`, the values from the command line, and not in the merged controls. A format
    // that came from a preset is therefore no conflict, and --size overwrites it below.
    if (given.count(STRETCH_OUTPUT_FORMAT) != 0 || stretch.comp) {
        throw UsageError(std::string(fixing) +
                         " fixes the output frame itself; leave --format and --comp out");
    }
    if (stretch.size) {
        // Both are set together to satisfy checkStretchCommand: --size 1920x1080 leaves a
        // 1920x1080 composition frame and the Auto format. With --width alone, neither is touched
        // here.
        stretch.comp = stretch.size;
        stretch.controls[STRETCH_OUTPUT_FORMAT] = FORMAT_AUTO;
    }
}

void checkInvocation(const Invocation& inv) {
    checkPieceCommand(inv);
    if ((commandBit(inv.command) & kStretching) != 0) checkStretchCommand(inv);
}

// The colour map recolours by the hue, saturation and lightness it is given;
// with all three at 0 it leaves every pixel as it was. A colour map turned on
// was set by an option or a preset, so the effect's controls are loaded.
void warnOfIdleColormap(Parsing& parsing) {
    Invocation& inv = parsing.invocation;
    const ControlValues& values = inv.settings.stretch.controls;
    // An unset switch counts as off.
    if (valueOf(values, STRETCH_COLORMAP_ENABLE).value_or(0) == 0) return;
    for (const char* key : {"hue", "saturation", "lightness"}) {
        const Control& control = *parsing.controls().find(key);
        // A control left unset is judged by the effect's own default, so a default other than 0
        // also means that the map has something to do.
        if (valueOf(values, control.option->param).value_or(control.dephault) != 0) return;
    }
    inv.warnings.push_back(
        "--colormap changes nothing while --hue, --saturation and --lightness are all 0; give "
        "one of them to colour the stretched pixels");
}

}  // namespace pellux::cli
