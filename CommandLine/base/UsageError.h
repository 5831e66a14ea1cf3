// Errors the user can fix: a bad option, a bad file, an output that would
// overwrite something. The message names the option or file and what to do.
#pragma once

#include <stdexcept>
#include <string>

namespace pellux::cli {

// A mistake in how the tool was called (exit status 2).
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// A failure while working on one input or output (exit status 1).
class JobError : public std::runtime_error {
public:
    explicit JobError(const std::string& message) : std::runtime_error(message) {}
};

// A failure writing an output, said without the output's name: the
// temporary file that is written means nothing to the user, so whoever
// publishes the output names it (PendingOutput::failure).
class WriteError : public JobError {
public:
    using JobError::JobError;
};

// `text`, followed by the library's or system's `reason` in parentheses
// when there is one.
inline std::string withReason(const std::string& text, const std::string& reason) {
    return reason.empty() ? text : text + " (" + reason + ")";
}

// The user pressed Ctrl-C (or the tool got SIGTERM or SIGHUP).
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("interrupted") {}
};

}  // namespace pellux::cli
