#include "Render.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <optional>
#include <set>

#include "FileKinds.h"
#include "HostStretcher.h"
#include "Interrupt.h"
#include "MediaKind.h"
#include "MemoryBudget.h"
#include "OptionTable.h"
#include "PictureIO.h"
#include "Presets.h"
#include "Report.h"
#include "SafeOutput.h"
#include "Sequence.h"
#include "UsageError.h"
#include "VideoIO.h"
#include "pellux_host/HostError.h"

namespace pellux::cli {

namespace {

namespace fs = std::filesystem;

// One input and where its result goes.
struct Job {
    fs::path input;
    fs::path output;
};

std::vector<Job> planJobs(const Invocation& inv) {
    const fs::path& output = *inv.output;
    std::error_code error;
    const bool folder = inv.inputs.size() > 1 || fs::is_directory(output, error) ||
                        (!output.empty() && output.string().back() == '/');
    std::vector<Job> jobs;
    if (!folder) {
        jobs.push_back({inv.inputs.front(), output});
        return jobs;
    }
    // A folder named like a video or a sequence would be taken for one by
    // whoever finds it.
    const fs::path named = output.string().back() == '/' ? output.parent_path() : output;
    if (namedAsVideo(named) || SequencePattern::of(named)) {
        throw UsageError("several inputs are written into a folder, and " + output.string() +
                         " is named like a " + (namedAsVideo(named) ? "video" : "sequence") +
                         "; give a folder name without " +
                         (namedAsVideo(named) ? "a video's extension" : "a frame number") +
                         ", or render each input on its own");
    }
    if (!fs::is_directory(output, error)) {
        fs::create_directories(output, error);
        if (error) {
            throw UsageError("cannot create the output folder " + output.string() + " (" +
                             error.message() + ")");
        }
    }
    for (const fs::path& input : inv.inputs) jobs.push_back({input, output / input.filename()});
    return jobs;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// A job's message naming the output the user gave where it names the hidden
// temporary file that stands in for it until the job is done: the libraries'
// messages name the file they were handed, by its path or by its name.
std::string namingTheOutput(std::string message, const PendingOutput& pending) {
    replaceAll(message, pending.temporaryPath().string(), pending.target().string());
    replaceAll(message, pending.temporaryPath().filename().string(),
               pending.target().filename().string());
    return message;
}

// The options given that only a video takes: its encoding, and the span of
// its frames.
std::vector<std::string> videoOnlyOptions(const RenderSettings& settings) {
    std::vector<std::string> given;
    if (settings.encoding.codec) given.emplace_back("--codec");
    if (settings.encoding.crf) given.emplace_back("--crf");
    if (settings.encoding.bitrate) given.emplace_back("--bitrate");
    if (settings.encoding.preset) given.emplace_back("--encoder-preset");
    if (settings.frames) given.emplace_back("--frames");
    return given;
}

// "--crf", "--crf and --codec", "--crf, --codec and --frames".
std::string listed(const std::vector<std::string>& options) {
    std::string list;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0) list += i + 1 == options.size() ? " and " : ", ";
        list += options[i];
    }
    return list;
}

// A still picture has no codec and no frames to pick; in a batch those
// options still serve its videos, so the picture is rendered and the
// warning says what was not used.
std::optional<std::string> unusedOnAPicture(const Job& job, const RenderSettings& settings) {
    const std::vector<std::string> given = videoOnlyOptions(settings);
    if (given.empty()) return std::nullopt;
    return job.input.string() +
           " is a still picture, which has no video encoding or frames: " + listed(given) +
           (given.size() > 1 ? " were" : " was") + " not used for it";
}

// Runs `work`, the job's reading and writing, and turns what it throws into
// a JobError that names the input, and the output where a message names the
// temporary file `pending` (may be nullptr) that stands in for it.
template <class Work>
void asJob(const Job& job, const Invocation& inv, const PendingOutput* pending, Work&& work) {
    const auto naming = [pending](const std::string& message) {
        return pending != nullptr ? namingTheOutput(message, *pending) : message;
    };
    try {
        work();
    } catch (const host::HostError& error) {
        // The host's messages say what went wrong but not with which input.
        throw JobError(job.input.string() + ": " + naming(error.what()));
    } catch (const WriteError& error) {
        if (pending != nullptr) throw pending->failure(error);
        throw;
    } catch (const JobError& error) {
        throw JobError(naming(error.what()));
    } catch (const std::bad_alloc&) {
        throw JobError(job.input.string() + ": ran out of memory within the " +
                       memoryText(inv.settings.stretch.maxMemory) +
                       " that --max-memory allows; raise it or use a lower --resolution");
    }
}

// The sequence an input names: a name with a frame number placeholder,
// unless a file of that very name is there.
std::optional<SequencePattern> inputSequence(const fs::path& input) {
    std::error_code error;
    if (fs::exists(input, error)) return std::nullopt;
    return SequencePattern::of(input);
}

// A sequence output is made of pictures, which have no video encoding: the
// warning names the encoding options given, which were not used.
void warnOfUnusedEncoding(const Job& job, const RenderSettings& settings) {
    std::vector<std::string> unused = videoOnlyOptions(settings);
    unused.erase(std::remove(unused.begin(), unused.end(), "--frames"), unused.end());
    if (unused.empty()) return;
    report("warning: " + job.output.string() +
           " is a sequence of pictures, which have no video encoding: " + listed(unused) +
           (unused.size() > 1 ? " were" : " was") + " not used for it");
}

// Each picture of `sequence` stretched into the frame of `output` of the
// same number, published as it is done.
void renderSequenceFrames(const Job& job, const Sequence& sequence, const SequencePattern& output,
                          const Invocation& inv, HostStretcher& stretcher) {
    checkSequenceTarget(output, FrameRange{sequence.numbers.front(), sequence.numbers.back()},
                        inv.overwrite);
    warnOfUnusedEncoding(job, inv.settings);
    for (const std::int64_t number : sequence.numbers) {
        checkInterrupt();
        const fs::path frame = sequence.pattern.frameFile(number);
        const MediaType type = detectMediaType(frame);
        if (type.kind != MediaKind::Picture) {
            throw JobError(frame.string() + " is a video, not a picture of the sequence " +
                           sequence.pattern.name());
        }
        PendingOutput pending(output.frameFile(number), inv.overwrite, {frame});
        asJob(Job{frame, output.frameFile(number)}, inv, &pending, [&] {
            for (const std::string& warning :
                 stretchPicture(frame, type.pictureFormat, pending.temporaryPath(),
                                PictureSettings{inv.settings.stretch.depth,
                                                inv.settings.allowDamaged, inv.settings.quality},
                                stretcher)) {
                report("warning: " + namingTheOutput(warning, pending));
            }
        });
        checkInterrupt();
        pending.commit();
    }
}

// A job whose input or output is a sequence.
void renderSequenceJob(const Job& job, const std::optional<SequencePattern>& in,
                       const std::optional<SequencePattern>& out, const Invocation& inv,
                       const std::string& fingerprint, HostStretcher& stretcher) {
    std::string count;
    if (in) {
        const Sequence sequence = findSequence(*in, inv.settings.frames);
        count = std::to_string(sequence.numbers.size()) + " frames, " +
                std::to_string(sequence.numbers.front()) + "-" +
                std::to_string(sequence.numbers.back());
        if (out) {
            renderSequenceFrames(job, sequence, *out, inv, stretcher);
        } else {
            if (!namedAsVideo(job.output)) {
                throw JobError(job.output.string() + ": a sequence is written as a video (" +
                               kVideoExtensions +
                               ") or as a sequence, named with its frame number (%04d or ####)");
            }
            PendingOutput pending(job.output, inv.overwrite, inv.inputs);
            asJob(job, inv, &pending, [&] {
                const VideoOutcome outcome = stretchSequenceToVideo(
                    sequence, pending.temporaryPath(), inv.settings, fingerprint, stretcher);
                for (const std::string& warning : outcome.warnings) report("warning: " + warning);
            });
            checkInterrupt();
            pending.commit();
        }
    } else {
        if (detectMediaType(job.input).kind == MediaKind::Picture) {
            throw JobError(job.input.string() + " is a single picture; a sequence (" +
                           job.output.string() +
                           ") is written from a video or from another sequence");
        }
        warnOfUnusedEncoding(job, inv.settings);
        asJob(job, inv, nullptr, [&] {
            const VideoOutcome outcome =
                stretchVideoToSequence(job.input, *out, inv.settings, inv.overwrite, stretcher);
            for (const std::string& warning : outcome.warnings) report("warning: " + warning);
        });
    }
    std::cout << job.input.string() << " -> " << job.output.string()
              << (count.empty() ? "" : " (" + count + ")") << "\n";
}

void renderOne(const Job& job, const Invocation& inv, const std::string& fingerprint,
               HostStretcher& stretcher) {
    const std::optional<SequencePattern> in = inputSequence(job.input);
    const std::optional<SequencePattern> out = SequencePattern::of(job.output);
    if (in || out) {
        renderSequenceJob(job, in, out, inv, fingerprint, stretcher);
        return;
    }
    const MediaType type = detectMediaType(job.input);
    // Both writers choose the format by the extension.
    if (job.output.extension().empty()) {
        throw JobError(job.output.string() + " has no extension to tell the output's format; " +
                       "end it with " + kPictureExtensions + " for a picture, or " +
                       kVideoExtensions + " for a video");
    }
    PendingOutput pending(job.output, inv.overwrite, inv.inputs);
    asJob(job, inv, &pending, [&] {
        if (type.kind == MediaKind::Picture) {
            if (const auto unused = unusedOnAPicture(job, inv.settings)) {
                report("warning: " + *unused);
            }
            for (const std::string& warning :
                 stretchPicture(job.input, type.pictureFormat, pending.temporaryPath(),
                                PictureSettings{inv.settings.stretch.depth,
                                                inv.settings.allowDamaged, inv.settings.quality},
                                stretcher)) {
                report("warning: " + namingTheOutput(warning, pending));
            }
        } else {
            if (inv.settings.quality) {
                report(
                    "warning: --quality sets the quality of a JPEG output and the compression "
                    "of a PNG output; " +
                    job.input.string() + " is a video, so it was not used for it");
            }
            const VideoOutcome outcome = stretchVideo(job.input, pending.temporaryPath(),
                                                      inv.settings, fingerprint, stretcher);
            for (const std::string& warning : outcome.warnings) report("warning: " + warning);
        }
    });
    checkInterrupt();
    pending.commit();
    std::cout << job.input.string() << " -> " << job.output.string() << "\n";
}

}  // namespace

int runRender(LoadedEffect& effect, const Invocation& inv) {
    if (inv.savePreset) {
        checkOutputTarget(*inv.savePreset, inv.overwrite, inv.inputs);
        writeTextFile(*inv.savePreset,
                      presetText(inv.settings.stretch.controls, effect.controls(inv.plugin)),
                      inv.overwrite);
    }
    if (inv.inputs.empty()) return 0;
    limitProcessMemory(inv.settings.stretch.maxMemory, inv.settings.stretch.threads);
    HostStretcher stretcher(effect.module(inv.plugin), inv.settings.stretch);
    // Only pieces record it.
    const std::string fingerprint =
        inv.settings.frames ? renderFingerprint(inv, effect.controls(inv.plugin)) : std::string();
    const std::vector<Job> jobs = planJobs(inv);
    int failed = 0;
    std::set<fs::path> planned;
    for (const Job& job : jobs) {
        try {
            const fs::path normal = fs::absolute(job.output).lexically_normal();
            if (!planned.insert(normal).second) {
                throw UsageError(job.input.string() + " would be written to " +
                                 job.output.string() +
                                 " like an earlier input of the same name; render it separately");
            }
            renderOne(job, inv, fingerprint, stretcher);
        } catch (const Interrupted&) {
            throw;
        } catch (const std::exception& error) {
            report(error.what());
            ++failed;
        }
    }
    if (failed > 0 && jobs.size() > 1) {
        const std::size_t written = jobs.size() - static_cast<std::size_t>(failed);
        report(std::to_string(failed) + " of " + std::to_string(jobs.size()) + " inputs failed; " +
               (written == 0   ? std::string("nothing was written")
                : written == 1 ? std::string("the other was written")
                               : "the other " + std::to_string(written) + " were written"));
    }
    return failed > 0 ? kExitFailed : 0;
}

}  // namespace pellux::cli
