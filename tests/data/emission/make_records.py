#!/usr/bin/env python3
"""Writes the small emission-line database files of the tests with Python's struct module,
independently of the database writer: 26-byte little-endian records
(double wavelength, line-mode byte, int32 intensity, element, atomic weight, charge,
common byte)."""
import struct

def rec(wl, mode, inten, elem, atw, charge, common):
    return struct.pack('<dBiiiiB', wl, mode, inten, elem, atw, charge, common)

lines = [rec(248.3271, 0, 500, 26, 56, 0, 1),   # Fe I, common
         rec(396.152, 2, 1000, 13, 27, 0, 0)]   # Al I, complex, not common
open('two_lines.bin', 'wb').write(b''.join(lines))
# One record and a stray byte: loads as one line.
open('one_line_27_bytes.bin', 'wb').write(lines[0] + b'\x7f')
# Second record with element 104: the loader rejects the file.
open('invalid_element.bin', 'wb').write(lines[0] + rec(500.0, 0, 10, 104, 0, 0, 0))
# A line with element 0 (accepted by AddLine, not by the loader).
open('element_zero.bin', 'wb').write(rec(300.0, 0, 10, 0, 0, 0, 0))
# A common byte of 2 counts as true.
open('common_byte_2.bin', 'wb').write(rec(300.0, 1, 10, 20, 40, 1, 2))
