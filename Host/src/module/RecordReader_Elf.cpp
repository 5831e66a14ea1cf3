// Linux: the registration record is the ".pipl" section of the shared
// library, read with libelf so that none of the module's code runs.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "module/Loader.h"
#include "pellux_host/HostError.h"
#include "pellux_host/Registration.h"

namespace pellux::host {
namespace {

// Closes the descriptor on each way out, the throws included. It is created only once open has
// succeeded, so it never holds a negative descriptor.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// unique_ptr does not call its deleter for a null pointer, so a failed elf_begin needs no special
// handling.
struct ElfEnder {
    void operator()(Elf* elf) const { elf_end(elf); }
};

}  // namespace

// Finds the section by name through the section header table; the first one called .pipl decides
// the result, either parsed or refused.
RegistrationRecord readModuleRegistration(const std::filesystem::path& modulePath) {
    detail::requireModuleFile(modulePath);
    const std::string name = modulePath.u8string();
    // libelf requires this version handshake before elf_begin.
    if (elf_version(EV_CURRENT) == EV_NONE) {
        throw HostError(std::string("libelf cannot be initialised: ") + elf_errmsg(-1) +
                        "; install a libelf that matches the one this host was built with");
    }
    const int fd = ::open(modulePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw HostError("cannot open plug-in module '" + name + "': " + std::strerror(errno) +
                        "; check that it is readable");
    }
    // Declared before the ELF handle and therefore destroyed after it: elf_end runs while the
    // descriptor is still open. Keep this order.
    const FileCloser closer{fd};
    const std::unique_ptr<Elf, ElfEnder> elf(elf_begin(fd, ELF_C_READ, nullptr));
    GElf_Ehdr header;
    // The null test must stay first, as the later calls use the handle. The kind test turns away
    // archives, which libelf also opens, and the gelf call reads 32-bit and 64-bit headers alike.
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF || gelf_getehdr(elf.get(), &header) == nullptr) {
        throw HostError("'" + name +
                        "' is not a plug-in module (not an ELF file); pass the PelluxStretch.so "
                        "built for Linux");
    }
    if (header.e_type != ET_DYN) {
        throw HostError("'" + name +
                        "' is not a plug-in module (an ELF file, but not a shared library); "
                        "pass the PelluxStretch.so built for Linux");
    }
    // Section headers hold their names as offsets into a string table; this is the index of that
    // table's section, needed by elf_strptr below.
    std::size_t namesIndex = 0;
    if (elf_getshdrstrndx(elf.get(), &namesIndex) != 0) {
        throw HostError("'" + name + "' has no readable section names (" + elf_errmsg(-1) +
                        "); the file is damaged, rebuild it");
    }
    for (Elf_Scn* section = elf_nextscn(elf.get(), nullptr); section != nullptr;
         section = elf_nextscn(elf.get(), section)) {
        GElf_Shdr sectionHeader;
        if (gelf_getshdr(section, &sectionHeader) == nullptr) {
            continue;
        }
        const char* sectionName = elf_strptr(elf.get(), namesIndex, sectionHeader.sh_name);
        if (sectionName == nullptr || std::strcmp(sectionName, ".pipl") != 0) {
            continue;
        }
        // A section of type SHT_NOBITS, for instance, has a size but occupies no bytes in the
        // file.
        if (sectionHeader.sh_type != SHT_PROGBITS) {
            throw HostError("the .pipl section of '" + name +
                            "' holds no data; rebuild the module with its registration record");
        }
        std::vector<std::uint8_t> bytes;
        // libelf may hand out a section in several blocks, each call taking the previous one. They
        // are joined in order, so blocks of 100 and 20 bytes give 120. The raw form leaves the
        // bytes as they are in the file, and the copy is needed because the blocks belong to the
        // handle.
        for (Elf_Data* data = elf_rawdata(section, nullptr); data != nullptr;
             data = elf_rawdata(section, data)) {
            const auto* start = static_cast<const std::uint8_t*>(data->d_buf);
            bytes.insert(bytes.end(), start, start + data->d_size);
        }
        return parseRegistrationRecord(bytes, RecordForm::WindowsAndLinux);
    }
    throw HostError("'" + name +
                    "' carries no registration record (no .pipl section); it is not an effect "
                    "module, or it was linked without PelluxStretch_PiPL.S");
}

}  // namespace pellux::host
