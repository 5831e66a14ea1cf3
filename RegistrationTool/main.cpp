// pellux-register: writes the effect's registration record for one platform
// into a file that the build embeds in (or ships beside) the module.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "RegistrationWriter.h"

using pellux::registration::Platform;

// Checks both arguments before opening the output, so a usage error leaves an existing file as it
// was. The bytes are then built whole in memory and written in one call. The exit status separates
// the failures: 2 for wrong arguments, 1 for a failed write.
int main(int argc, char** argv) {
    const char* const usage =
        "usage: pellux-register windows|linux|macos OUTPUT\n"
        "  windows  little-endian record for the PIPL resource of PelluxStretch.aex\n"
        "  linux    little-endian record for the .pipl section of PelluxStretch.so\n"
        "  macos    resource file with the big-endian 'PiPL' resource 16000\n";
    if (argc != 3) {
        std::cerr << usage;
        return 2;
    }
    // Has no initial value: each branch below either sets it or returns.
    Platform platform;
    if (std::strcmp(argv[1], "windows") == 0) {
        platform = Platform::Windows;
    } else if (std::strcmp(argv[1], "linux") == 0) {
        platform = Platform::Linux;
    } else if (std::strcmp(argv[1], "macos") == 0) {
        platform = Platform::MacOS;
    } else {
        std::cerr << "pellux-register: unknown platform '" << argv[1] << "'\n" << usage;
        return 2;
    }

    const std::vector<std::uint8_t> bytes = pellux::registration::registrationFile(platform);
    // Binary mode keeps Windows from expanding each 0x0A byte to CR LF, which would shift the
    // lengths and offsets in the record.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the test below also catches errors that surface only then,
    // such as a full disk. A failed open shows there too.
    out.close();
    if (!out) {
        std::cerr << "pellux-register: cannot write '" << argv[2]
                  << "': check that its folder exists and is writable\n";
        // Keeps a partly written record from being picked up by a later build step.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
