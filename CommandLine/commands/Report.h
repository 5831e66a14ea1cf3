// How the program tells the user what went wrong, and its exit statuses.
#pragma once

#include <string>

namespace pellux::cli {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Writes "pellux-stretch: MESSAGE" to standard error on one line: the
// libraries' texts can hold line breaks.
void report(const std::string& message);

}  // namespace pellux::cli
