// The exceptions our host throws: a message for the person running it,
// saying what went wrong and what to do about it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "HostEffect.h"

namespace pellux::host {

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// An answer to frame setup with an output buffer no host makes: a side
// below 1 or above World::maxSide.
class FrameSizeError : public HostError {
public:
    FrameSizeError(const std::string& message, A_long width, A_long height)
        : HostError(message), width_(width), height_(height) {}

    A_long width() const { return width_; }
    A_long height() const { return height_; }

private:
    A_long width_;
    A_long height_;
};

// An effect command that returned an error number. The message names the
// command, the number and, when the effect placed one, the effect's own text.
class CommandError : public HostError {
public:
    CommandError(const std::string& message, PF_Cmd command, PF_Err code,
                 std::string effectMessage = {})
        : HostError(message),
          command_(command),
          code_(code),
          effectMessage_(std::move(effectMessage)) {}

    PF_Cmd command() const { return command_; }
    PF_Err code() const { return code_; }
    // The message the effect asked the host to show (return_msg), empty
    // where it gave none.
    const std::string& effectMessage() const { return effectMessage_; }

private:
    PF_Cmd command_;
    PF_Err code_;
    std::string effectMessage_;
};

}  // namespace pellux::host
