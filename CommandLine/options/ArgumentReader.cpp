/*
 * Steps a cursor through the list from index 1, past an option's value as well as its name, until
 * the empty result tells the caller's loop to stop.
 */
#include "ArgumentReader.h"

namespace pellux::cli {

std::optional<Argument> ArgumentReader::next(
    const std::function<bool(const std::string& name)>& takesValue) {
    while (next_ < args_.size()) {
        const std::string& arg = args_[next_++];
        if (optionsEnded_ || arg.size() < 2 || arg[0] != '-') return Argument{false, arg, {}};
        if (arg == "--") {
            optionsEnded_ = true;
            continue;
        }
        Argument option{true, arg, {}};
        // Splits at the first '=': "--a=b=c" gives "--a" and "b=c", while "-o=x" stays whole as a
        // name.
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            option.text = arg.substr(0, eq);
            option.value = arg.substr(eq + 1);
        } else if (next_ < args_.size() && takesValue(arg)) {
            option.value = args_[next_++];
        }
        return option;
    }
    return std::nullopt;
}

}  // namespace pellux::cli
