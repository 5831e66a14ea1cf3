"""Checks PelluxStretch.aex with pefile, independently of our own code: it
exports EntryPointFunc and nothing else, needs no MinGW runtime DLL, and its
resource "PIPL" 16000 (language 1033) holds the registration record."""

import struct
import sys
import unittest

import pefile

MODULE = None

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
        self.assertEqual(struct.unpack("<I", values["eGLO"])[0], 0x6000600)
        self.assertEqual(struct.unpack("<I", values["eGL2"])[0], 0)
        self.assertEqual(values["kind"][::-1], b"eFKT")
        self.assertEqual(values["name"], b"\x0ePellux Stretch\x00")
        self.assertEqual(values["8664"], b"EntryPointFunc\x00\x00")


if __name__ == "__main__":
    MODULE = sys.argv.pop(1)
    unittest.main()
