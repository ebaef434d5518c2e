"""The generator stops on a description that would give a misread resource,
and lays out what it is given as the bytes rules say."""

import copy
import unittest

import resgen

MINIMAL = {
    "resourceId": 17000,
    "language": 1033,
    "propertyList": {
        "header": 1, "version": 0, "vendor": "VRNX", "id": 0,
        "properties": [{"key": "kind", "data": [{"code": "VRNA"}]}],
    },
    "terminology": {
        "header": 1, "majorVersion": 1, "minorVersion": 0, "language": 0, "script": 0, "suites": [],
    },
}


def with_property(**prop):
    desc = copy.deepcopy(MINIMAL)
    desc["propertyList"]["properties"] = [prop]
    return desc


class Refusals(unittest.TestCase):
    def assertRefused(self, desc, message):
        with self.assertRaises(resgen.DescriptionError) as caught:
            resgen.build(desc)
        self.assertIn(message, str(caught.exception))

    def test_data_longer_than_its_declared_size(self):
        self.assertRefused(with_property(key="znam", size=8, data=[{"pstring": "123456789"}]),
                           "more than its size 8")

    def test_declared_size_off_the_four_byte_grid(self):
        self.assertRefused(with_property(key="hstm", size=18, data=[{"int32": 0}]), "not a multiple of 4")

    def test_code_of_other_than_four_characters(self):
        self.assertRefused(with_property(key="kind", data=[{"code": "VRN"}]), "four characters")
        self.assertRefused(with_property(key="kinds", data=[{"code": "VRNA"}]), "four characters")

    def test_string_beyond_its_length_byte(self):
        self.assertRefused(with_property(key="name", data=[{"pstring": "x" * 256}]), "at most 255")

    def test_numbers_that_do_not_fit(self):
        self.assertRefused(with_property(key="hstm", data=[{"int16": 70000}]), "does not fit 16 bits")
        self.assertRefused(with_property(key="vers", data=[{"int32": "0x1ffffffff"}]), "does not fit 32 bits")

    def test_misspelled_entries_and_repeated_keys(self):
        self.assertRefused(with_property(key="kind", dat=[]), "unknown entries")
        desc = copy.deepcopy(MINIMAL)
        desc["propertyList"]["properties"] *= 2
        self.assertRefused(desc, "appears twice")


class Layout(unittest.TestCase):
    def test_padding_codes_and_resource_script(self):
        desc = with_property(key="name", data=[{"pstring": "ab"}, {"code": "VRNA"}])
        resource_id, language, pipl, aete = resgen.build(desc)
        self.assertEqual(pipl, b"\x01\x00" + b"\0" * 4 + b"\x01\0\0\0"
                         + b"XNRV" + b"eman" + b"\0" * 4 + b"\x08\0\0\0"
                         + b"\x02ab" + b"ANRV" + b"\0")
        self.assertEqual(aete, b"\x01\x00\x01\x00\0\0\0\0\0\0")
        script = resgen.resource_script(resource_id, language, "x.json")
        self.assertIn("LANGUAGE 9, 1\n", script)
        self.assertIn('17000 PIPL "pipl.bin"\n', script)
        self.assertIn('17000 AETE "aete.bin"\n', script)


if __name__ == "__main__":
    unittest.main()
