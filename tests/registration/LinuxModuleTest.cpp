// Linux only: the module exports EntryPointFunc and nothing else, and
// modules that lack the record, carry a broken one, lack the entry point or
// call a function no library has are refused with the reason.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pellux_host/HostError.h"
#include "pellux_host/PluginModule.h"

namespace {

using namespace pellux::host;

// Defined symbols of the dynamic symbol table with global or weak binding:
// what dlsym can find.
std::set<std::string> exportedSymbols(const char* path) {
    // libelf refuses other calls until elf_version has agreed on a version, so this comes first.
    // The checks here are EXPECT, since ASSERT returns without a value and so cannot stand in a
    // function that returns a set.
    EXPECT_NE(elf_version(EV_CURRENT), EV_NONE);
    const int fd = open(path, O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    EXPECT_NE(elf, nullptr);
    std::set<std::string> names;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        // The full symbol table (SHT_SYMTAB) is skipped too: it can list internal names that the
        // loader never looks up.
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNSYM) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        for (std::size_t i = 0; i < header.sh_size / header.sh_entsize; ++i) {
            GElf_Sym symbol;
            gelf_getsym(data, int(i), &symbol);
            const int binding = GELF_ST_BIND(symbol.st_info);
            // An undefined entry is an import of the module, not an export, and a local one cannot
            // be found from outside.
            if (symbol.st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK)) {
                // For a symbol table, sh_link is the index of the section holding its strings. The
                // set stores copies, so the names outlive elf_end.
                names.insert(elf_strptr(elf, header.sh_link, symbol.st_name));
            }
        }
    }
    elf_end(elf);
    close(fd);
    return names;
}

// Whole sets are compared, so an extra export fails the test just as a missing entry point does.
TEST(LinuxModule, ExportsTheEntryPointAlone) {
    EXPECT_EQ(exportedSymbols(PELLUX_MODULE), std::set<std::string>{"EntryPointFunc"});
}

// Our host loads modules lazily; the module must still have its own symbols
// bound at load (-z now), so that one missing is refused there, named.
TEST(LinuxModule, IsMarkedToBindItsSymbolsAtLoad) {
    ASSERT_NE(elf_version(EV_CURRENT), EV_NONE);
    const int fd = open(PELLUX_MODULE, O_RDONLY);
    ASSERT_GE(fd, 0);
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    bool bindNow = false;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_DYNAMIC) continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        for (std::size_t i = 0; i < header.sh_size / header.sh_entsize; ++i) {
            GElf_Dyn entry;
            gelf_getdyn(data, int(i), &entry);
            // A linker can record immediate binding in three ways: a tag of its own, a bit in
            // DT_FLAGS or a bit in DT_FLAGS_1. One of them is enough, and the result is carried
            // over from entry to entry.
            bindNow = bindNow || entry.d_tag == DT_BIND_NOW ||
                      (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) ||
                      (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0);
        }
    }
    EXPECT_TRUE(bindNow);
    elf_end(elf);
    close(fd);
}

TEST(LinuxModule, RecordSectionIsAllocatedAndReadOnly) {
    ASSERT_NE(elf_version(EV_CURRENT), EV_NONE);
    const int fd = open(PELLUX_MODULE, O_RDONLY);
    ASSERT_GE(fd, 0);
    Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
    std::size_t names = 0;
    // Section names are offsets (sh_name) into a string table of their own; this call finds that
    // table's index and returns 0 on success.
    ASSERT_EQ(elf_getshdrstrndx(elf, &names), 0);
    bool found = false;
    for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
         section = elf_nextscn(elf, section)) {
        GElf_Shdr header;
        gelf_getshdr(section, &header);
        if (std::string(elf_strptr(elf, names, header.sh_name)) == ".pipl") {
            found = true;
            EXPECT_EQ(header.sh_type, SHT_PROGBITS);
            // The mask drops unrelated flags. What remains must be SHF_ALLOC alone: mapped into
            // memory, neither writable nor executable.
            EXPECT_EQ(header.sh_flags & (SHF_ALLOC | SHF_WRITE | SHF_EXECINSTR), SHF_ALLOC);
            // 10 header bytes, 12 properties of 16 bytes before their data, and 92 bytes of data
            // with fill: 10 + 192 + 92 = 294.
            EXPECT_EQ(header.sh_size, 294u);
        }
    }
    EXPECT_TRUE(found);
    elf_end(elf);
    close(fd);
}

TEST(LinuxModule, BrokenModulesAreRefusedWithTheReason) {
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {PELLUX_FIXTURE_NO_RECORD, "no registration record"},
        {PELLUX_FIXTURE_BAD_RECORD, "truncated registration record"},
        {PELLUX_FIXTURE_NOT_AN_EFFECT, "not an effect ('eFKT')"},
        {PELLUX_FIXTURE_NO_ENTRY, "does not export 'EntryPointFunc'"},
        // Loaded lazily, yet refused at load rather than when first called.
        {PELLUX_FIXTURE_CALLS_MISSING, "undefined symbol: pellux_function_no_library_has"},
    };
    for (const auto& c : cases) {
        try {
            // Opening must throw. If it returns, the next line records the failure and the loop
            // still goes on to the remaining modules.
            PluginModule::open(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const HostError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// The moved-from module is read on purpose: its entry point must be null, while the new owner
// keeps the same address. Calling through the new owner shows that the module is still loaded
// after the move.
TEST(LinuxModule, MovingTransfersOwnership) {
    PluginModule first = PluginModule::open(PELLUX_MODULE);
    const PF_EntryPointFunc entry = first.entryPoint();
    PluginModule second = std::move(first);
    EXPECT_EQ(second.entryPoint(), entry);
    EXPECT_EQ(first.entryPoint(), nullptr);
    // Both structures start zeroed, so the version checked below can only come from the call. It
    // equals the record's 'eVER', 0x00080001.
    PF_InData in{};
    PF_OutData out{};
    EXPECT_EQ(second.entryPoint()(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr),
              PF_Err_NONE);
    EXPECT_EQ(out.my_version, 0x80001u);
}

}  // namespace
