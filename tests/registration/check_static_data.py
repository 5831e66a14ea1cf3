"""Reads the built effect module (ELF, or the PE debug file beside the .aex)
and fails when any of the effect's own sources put data into a writable
section: a host that renders several frames of one instance at once may
only find read-only tables in it. The toolchain's start-up files keep their
own writable words, which are not the effect's and are left alone.

usage: check_static_data.py MODULE OUR_SOURCE...

For ELF, the module's symbol table groups each object's local symbols after
a FILE symbol naming its source; the symbols the link made local (hidden
globals) follow a FILE symbol without a name, and there only the names the
toolchain itself defines may lie in writable sections. For PE, the COFF
symbol table groups every symbol after the .file record of its object.
Every static or global variable has a symbol of its own name in both; the
compiler's unnamed words (type references for exception handling, which
the loader fills in) are not variables and are not counted."""

import struct
import sys

ELF_MAGIC = b"\x7fELF"
SHF_WRITE = 0x1
SHF_ALLOC = 0x2
STT_SECTION = 3
STT_FILE = 4
# Writable sections the dynamic linker or the start-up code fills: not data
# any source of ours declares.
ELF_LINKER_SECTIONS = {".init_array", ".fini_array", ".dynamic", ".got", ".got.plt",
                       ".data.rel.ro", ".tm_clone_table"}
# What crtstuff and the linker define in .data and .bss of every module.
ELF_TOOLCHAIN_NAMES = {"__dso_handle", "__TMC_END__", "_GLOBAL_OFFSET_TABLE_", "_DYNAMIC",
                       "completed.0", "__bss_start", "_edata", "_end"}

IMAGE_SCN_MEM_WRITE = 0x80000000
C_STATIC = 3
C_FILE = 103
PE_SHORT_FILE_NAME = 14


def c_string(data, start):
    return data[start:data.index(b"\0", start)].decode("utf-8", "replace")


def elf_writable_symbols(data, ours):
    """[(source, name, section)] for every data symbol of ours in a writable
    section, and for every unattributed one that the toolchain does not
    define."""
    assert data[4] == 2 and data[5] == 1, "only 64-bit little-endian ELF is read"
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    sections = []
    for i in range(shnum):
        name, kind, flags, _addr, offset, size, link, _info, _align, entsize = struct.unpack_from(
            "<IIQQQQIIQQ", data, shoff + i * shentsize)
        sections.append((name, kind, flags, offset, size, link, entsize))
    names_offset = sections[shstrndx][3]
    section_names = [c_string(data, names_offset + s[0]) for s in sections]
    symtab = [s for s in sections if s[1] == 2]
    assert symtab, "the module has no symbol table (was it stripped?)"
    _name, _kind, _flags, offset, size, link, entsize = symtab[0]
    strings = sections[link][3]
    found = []
    sources = set()
    source = None
    for at in range(offset, offset + size, entsize):
        name, info, _other, shndx, _value, _size = struct.unpack_from("<IBBHQQ", data, at)
        symbol = c_string(data, strings + name)
        kind = info & 0xF
        if kind == STT_FILE:
            source = symbol
            sources.add(source)
            continue
        if kind == STT_SECTION or shndx == 0 or shndx >= 0xFF00:
            continue
        flags = sections[shndx][2]
        section = section_names[shndx]
        if not (flags & SHF_WRITE and flags & SHF_ALLOC) or section in ELF_LINKER_SECTIONS:
            continue
        if source in ours:
            found.append((source, symbol, section))
        elif not source and symbol not in ELF_TOOLCHAIN_NAMES and not symbol.startswith("DW.ref."):
            found.append(("(a symbol the link made local)", symbol, section))
    return found, sources


def pe_source(name, ours):
    """The source a .file record names. The linker keeps 14 characters of a
    name held in the record itself, so a name of that length stands for the
    one of ours it begins."""
    if len(name) == PE_SHORT_FILE_NAME:
        for source in ours:
            if source.startswith(name):
                return source
    return name


def pe_writable_symbols(data, ours):
    """[(source, name, section)] for every named symbol of ours in a
    writable section."""
    pe_offset, = struct.unpack_from("<I", data, 0x3C)
    assert data[pe_offset:pe_offset + 4] == b"PE\0\0", "not a PE file"
    header = pe_offset + 4
    _machine, nsections, _time, symbols, nsymbols, optional_size, _chars = struct.unpack_from(
        "<HHIIIHH", data, header)
    assert symbols != 0, "the file has no COFF symbol table (is this the debug file?)"
    strings = symbols + 18 * nsymbols

    def name_of(raw):
        if raw[:4] == b"\0\0\0\0":
            return c_string(data, strings + struct.unpack_from("<I", raw, 4)[0])
        return raw.split(b"\0")[0].decode("utf-8", "replace")

    table = header + 20 + optional_size
    writable = []
    section_names = []
    for i in range(nsections):
        raw = data[table + 40 * i:table + 40 * i + 8]
        characteristics, = struct.unpack_from("<I", data, table + 40 * i + 36)
        text = raw.rstrip(b"\0").decode("ascii")
        if text.startswith("/"):
            text = c_string(data, strings + int(text[1:]))
        section_names.append(text)
        writable.append(bool(characteristics & IMAGE_SCN_MEM_WRITE))
    found = []
    sources = set()
    source = None
    index = 0
    while index < nsymbols:
        at = symbols + 18 * index
        raw = data[at:at + 8]
        _value, number, _type, storage, aux = struct.unpack_from("<IhHBB", data, at + 8)
        if storage == C_FILE:
            source = pe_source(name_of(data[at + 18:at + 18 + 18 * aux]), ours)
            sources.add(source)
        elif source in ours and number > 0 and writable[number - 1]:
            symbol = name_of(raw)
            section = section_names[number - 1]
            # Section symbols stand for the compiler's own words (the type
            # references of exception handling); what a source declares has
            # a name of its own. The import tables are the loader's.
            if not (storage == C_STATIC and symbol.startswith(section)) and \
                    not section.startswith(".idata"):
                found.append((source, symbol, section))
        index += 1 + aux
    return found, sources


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as module:
        data = module.read()
    ours = set(sys.argv[2:])
    read = elf_writable_symbols if data[:4] == ELF_MAGIC else pe_writable_symbols
    found, sources = read(data, ours)
    # Without our sources in the symbol table the check would prove nothing.
    missing = ours - sources
    if missing:
        sys.exit("%s: the symbol table names no %s; the check cannot tell what is ours"
                 % (sys.argv[1], ", ".join(sorted(missing))))
    if found:
        for source, symbol, section in found:
            print("%s: writable static data %s in %s" % (source, symbol, section))
        sys.exit("%s: the effect keeps writable static data (above); make it const or move it "
                 "into the per-render record" % sys.argv[1])
    print("%s: no writable static data in %s" % (sys.argv[1], ", ".join(sorted(ours))))


if __name__ == "__main__":
    main()
