"""Checks PelluxStretch.aex with pefile, independently of our own code: it
exports EntryPointFunc and nothing else, needs no MinGW runtime DLL, and its
resource "PIPL" 16000 (language 1033) holds the registration record. It ships
without debug sections or symbols, which are in the debug file beside it that
its .gnu_debuglink section names, with that file's CRC-32.

usage: check_aex.py MODULE DEBUG_FILE"""

import os
import struct
import sys
import unittest
import zlib

import pefile

MODULE = None
DEBUG_FILE = None

EXPECTED_KEYS = ["kind", "name", "catg", "8664", "ePVR", "eSVR", "eVER", "eINF", "eGLO",
                 "eGL2", "eMNA", "aeFL"]


def parse_record(data):
    """Returns [(key, offset, payload)] of the little-endian property list."""
    word, list_version, count = struct.unpack_from("<HII", data, 0)
    assert (word, list_version) == (1, 0), (word, list_version)
    offset = 10
    properties = []
    for _ in range(count):
        vendor, key, _id, length = struct.unpack_from("<4s4sII", data, offset)
        # Codes are little-endian integers: their characters come reversed.
        assert vendor[::-1] == b"8BIM", vendor
        payload = data[offset + 16:offset + 16 + length]
        assert len(payload) == length, "record truncated"
        properties.append((key[::-1].decode("ascii"), offset, payload))
        offset += 16 + (length + 3) // 4 * 4
    assert offset == len(data), (offset, len(data))
    return properties


def section_names(pe):
    """Section names, long ones ("/N": offset N into the COFF string table,
    which follows the symbol table) resolved as the PE format defines."""
    header = pe.FILE_HEADER
    strings = header.PointerToSymbolTable + 18 * header.NumberOfSymbols
    data = bytes(pe.__data__)
    names = []
    for section in pe.sections:
        raw = section.Name.rstrip(b"\0")
        if raw.startswith(b"/"):
            assert header.PointerToSymbolTable != 0, "long section name without a string table"
            start = strings + int(raw[1:])
            raw = data[start:data.find(b"\0", start)]
        names.append(raw.decode("ascii"))
    return names


def sections_by_name(pe):
    return dict(zip(section_names(pe), pe.sections))


class AexModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(MODULE)

    def test_exports_entry_point_alone(self):
        names = [symbol.name for symbol in self.pe.DIRECTORY_ENTRY_EXPORT.symbols]
        self.assertEqual(names, [b"EntryPointFunc"])

    def test_imports_no_mingw_runtime(self):
        dlls = [entry.dll.decode("ascii").lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT]
        for dll in dlls:
            for runtime in ("libstdc++", "libgcc", "winpthread"):
                self.assertNotIn(runtime, dll)

    def record(self):
        for kind in self.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            if kind.name is None or str(kind.name) != "PIPL":
                continue
            for resource in kind.directory.entries:
                if resource.id != 16000:
                    continue
                for language in resource.directory.entries:
                    if language.id == 1033:
                        entry = language.data.struct
                        return self.pe.get_data(entry.OffsetToData, entry.Size)
        self.fail('no resource "PIPL" 16000 in language 1033')

    def test_record_properties(self):
        properties = parse_record(self.record())
        self.assertEqual([key for key, _, _ in properties], EXPECTED_KEYS)
        for key, offset, _ in properties:
            self.assertEqual((offset - 10) % 4, 0, key)
        values = {key: payload for key, _, payload in properties}
        self.assertEqual(struct.unpack("<I", values["eVER"])[0], 0x80001)
        self.assertEqual(struct.unpack("<I", values["eGLO"])[0], 0x6000200)
        self.assertEqual(struct.unpack("<I", values["eGL2"])[0], 0x8201400)
        # Interface 13.29: a host honours threaded rendering from 13.25 on.
        self.assertEqual(struct.unpack("<HH", values["eSVR"]), (13, 29))
        self.assertEqual(values["kind"][::-1], b"eFKT")
        self.assertEqual(values["name"], b"\x0ePellux Stretch\x00")
        self.assertEqual(values["8664"], b"EntryPointFunc\x00\x00")


class SeparateDebugInformation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(MODULE)
        cls.debug = pefile.PE(DEBUG_FILE)

    def test_module_has_no_debug_sections_or_symbols(self):
        names = section_names(self.pe)
        self.assertIn(".text", names)
        self.assertEqual([name for name in names if name.startswith(".debug")], [])
        self.assertEqual(self.pe.FILE_HEADER.NumberOfSymbols, 0)

    def test_debug_file_holds_the_debug_sections_and_symbols(self):
        names = section_names(self.debug)
        for name in (".debug_info", ".debug_abbrev", ".debug_line"):
            self.assertIn(name, names)
        self.assertGreater(self.debug.FILE_HEADER.NumberOfSymbols, 0)

    def test_debug_file_belongs_to_this_link(self):
        # Every section the module keeps sits at the same address with the
        # same size in the debug file.
        debug = sections_by_name(self.debug)
        for name, section in sections_by_name(self.pe).items():
            if name == ".gnu_debuglink":
                continue
            self.assertIn(name, debug)
            self.assertEqual((section.VirtualAddress, section.Misc_VirtualSize),
                             (debug[name].VirtualAddress, debug[name].Misc_VirtualSize), name)

    def test_debuglink_names_the_debug_file_with_its_crc(self):
        # File name, NUL, zero fill to 4, then the CRC-32 of the debug file
        # as a little-endian 32-bit integer.
        link = sections_by_name(self.pe)[".gnu_debuglink"].get_data()
        end = link.index(b"\0")
        self.assertEqual(link[:end].decode("ascii"), os.path.basename(DEBUG_FILE))
        crc_at = (end + 1 + 3) // 4 * 4
        self.assertEqual(link[end:crc_at], bytes(crc_at - end))
        with open(DEBUG_FILE, "rb") as debug_file:
            expected = zlib.crc32(debug_file.read())
        self.assertEqual(struct.unpack_from("<I", link, crc_at)[0], expected)


if __name__ == "__main__":
    MODULE = sys.argv.pop(1)
    DEBUG_FILE = sys.argv.pop(1)
    unittest.main()
