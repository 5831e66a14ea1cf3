// The one exception type our host throws: a message for the person running
// it, saying what went wrong and what to do about it.
#pragma once

#include <stdexcept>
#include <string>

namespace pellux::host {

class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace pellux::host
