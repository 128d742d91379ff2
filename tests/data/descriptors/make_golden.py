#!/usr/bin/env python3
"""Writes the descriptor-set fixtures of this folder by hand, independent of the writer."""
import struct

def text(name, lines, eol=b"\r\n"):
    with open(name, "wb") as f:
        f.write(b"".join(l.encode("cp1252") + eol for l in lines))

text("set_v18.txt", [
    "18 4",
    "DC0001|18|smArea|blLinear| 1.500000000E+03| 1.700000000E+03|4|1|irspec;0|Band \u00e4|Gray",
    "DC0002|18|smPkRatio|blP1Level| 1.600000000E+03| 2.900000000E+03| 1.550000000E+03|6|2|raman;1|Ratio|jet",
    "DC0003|18|smVirtSpdc|blNone|dc1/DC0002|0|irspec;0|Quot|Gray",
    "DC0004|18|smIntGridFilt|blNone|1[ 1.500000000E+03; 1.700000000E+03; 1.490000000E+03;"
    " 1.710000000E+03;0;2;1;2;1;]|4|0|irspec;0|Grid|Gray",
])
# Layout 13: template correlation without a neighbour field; an undefined and a short line.
text("set_v13.txt", [
    "13 4",
    "DC0001|13|smCorrTempl|blNone| 1.600000000E+03| 1.500000000E+03| 1.700000000E+03|2|irspec;0|Tmpl|Gray",
    "DC0002|13|smPeak|blNone| 1.650000000E+03|3|0|irspec;0|Peak|Gray",
    "DC0003|13|smUndefined|blNone| 0.000000000E+00|4|0|undefined;0||",
    "too|short",
])
# Oldest layout without versions, LF line ends.
text("set_oldest.txt", [
    "12 2",
    "DC0001|smPeak|1600|1500|1700|blLinear|3|1|irspec|Old|Gray",
    "dc2|smArea|1500|1400|1800|blNone|4|0",
], eol=b"\n")
text("set_undefined.txt", [
    "18 2",
    "DC0001|18|smUndefined|blNone| 0.000000000E+00|4|0|undefined;0||",
    "DC0002|18|smUndefined|blNone| 0.000000000E+00|4|0|undefined;0||",
])

def short(s, size):
    b = s.encode("cp1252")
    return bytes([len(b)]) + b.ljust(size, b"\0")

def record(mode, group, name, cap, cmap, a1, b1, b2, bl, nb, cap_len=None):
    r = bytes([12, mode]) + b"\0\0" + struct.pack("<i", group) + b"\0"
    r += short(name, 16)
    c = short(cap, 16)
    if cap_len is not None:
        c = bytes([cap_len]) + c[1:]
    r += c + short(cmap, 60)
    r += struct.pack("<ddd", a1, b1, b2) + bytes([bl]) + b"\0\0\0" + struct.pack("<i", nb)
    assert len(r) == 136
    return r

with open("set_v12.bin", "wb") as f:
    f.write(record(1, 2, "DC0001", "Peak", "Gray", 1600.0, 1500.0, 1700.0, 1, 6))
    f.write(record(0, 0, "", "", "", 0, 0, 0, 0, 0))            # unused
    f.write(record(2, 1, "DC0003", "ABCDEFGHIJKLMNOP", "jet", 0, 1400.0, 1800.0, 0, 4,
                   cap_len=200))                                # length byte beyond the field
    f.write(record(99, 1, "DC0004", "Bad", "", 0, 0, 0, 0, 4))  # mode beyond the enumeration
    f.write(b"\x0c\x01partial")                                 # trailing part of a record
