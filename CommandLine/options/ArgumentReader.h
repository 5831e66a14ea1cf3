// The arguments after the command word, read one at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pellux::cli {

struct Argument {
    bool option = false;  // an option, else an operand (an input)
    std::string text;     // the option's name, or the operand
    std::optional<std::string> value;
};

// An option takes the next argument as its value when it has none after
// '=' and `takesValue` says it takes one; it is asked as the option is met.
// After "--" every argument is an operand.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

    std::optional<Argument> next(const std::function<bool(const std::string& name)>& takesValue);

private:
    const std::vector<std::string>& args_;
    std::size_t next_ = 1;
    bool optionsEnded_ = false;
};

}  // namespace pellux::cli
