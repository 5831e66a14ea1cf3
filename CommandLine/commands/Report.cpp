/*
 * Joins a message's lines with semicolons and writes the result to standard error.
 */
#include "Report.h"

#include <iostream>

namespace pellux::cli {

void report(const std::string& message) {
    std::string line;
    for (char c : message) {
        if (c == '\n') {
            // A trailing space, such as the last separator's, blocks another, so "a\n\nb" gives
            // "a; b".
            if (!line.empty() && line.back() != ' ') line += "; ";
        } else {
            line += c;
        }
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
    std::cerr << "pellux-stretch: " << line << "\n";
}

}  // namespace pellux::cli
