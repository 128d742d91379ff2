#!/usr/bin/env python3
"""Writes the hand-made metadata fixtures of tests/core/test_veltfile.cpp.

The lines are typed here as literal text, independently of the metadata writer; the
writer must reproduce golden.velt byte for byte after loading it. Files are
Windows-1252 with CR LF line ends.
"""

IDENT = " 1.0000000E+00  0.0000000E+00"

golden = [
    r"\version 4",
    r"\datetime 2023-11-02 08:15:30",
    r"\sizex 4",
    r"\sizey 3",
    r"\sizel 14",
    r"\sizet 1",
    r"\description 1",
    "<html><body><p>2023-11-02 08:15:30: Cube imported<ul><li>gain 2<li>dark frame</ul></p></body></html>",
    "\\author J\u00fcrgen M\u00fcller",
    r"\filetype 2",
    r"\tilepos 3 -1",
    r"\layertecdat 2",
    "0 1 2 3 4 5 6 7 8 9 ",
    "10 11 12 -13 ",
    r"\sampleid S-17",
    r"\axidx East-West",
    r"\axidy North-South",
    r"\axidl Wavelength",
    r"\axidt Time Slots",
    r"\datacrc 1A2B3C4D",
    r"\propsx 1",
    "1;4:: 2.5000000E-01  1.0000000E+01; 4.0000000E+00 -4.0000000E+01:N::",
    r"\propsy 2",
    "1::" + IDENT + ";" + IDENT + ":N::top",
    "2;3::" + IDENT + ";" + IDENT + ":R::",
    r"\propsl 3",
    "1;10:irspec:" + IDENT + ";" + IDENT + ":N:1:IR Spectrum",
    "11;13:raman;1:CP 5.000000E-01 1.000000E+00 3.900000E+02 1.000000E+01 -2.500000E-01 "
    "0.000000E+00 0.000000E+00 0.000000E+00 0.000000E+00;CP 0.000000E+00 1.000000E-01 "
    "-3.900000E+01 1.000000E+00 0.000000E+00 0.000000E+00 0.000000E+00 0.000000E+00 "
    "1.234568E-12:R:2:Raman",
    "14:pixmask:" + IDENT + ";" + IDENT + ":N:3:Bad pixels",
    r"\propst 1",
    "1:: 1.2345679E+03 -5.0000000E-01; 8.1000000E-04  4.0500000E-04:N::first slot",
    r"\maskids 2",
    "1:Bad pixels",
    "32:Region A",
    r"\pixattnames 2",
    "1:grain",
    "127:pore",
    r"\pixattribs 4 3",
    r"\linkedfiles 2",
    "3:spectra.txt",
    "10:/data/other.velt",
    r"\photos 3",
    "1;1;photo_a.jpg;[10.500,20.250,0,0] [20.500,20.250,100,0] [10.500,30.250,0,100] ",
    "1;2;photo_b.jpg;[0.12346,1234567,5,6] [-3.5000,1.2340E-02,7,80] [1.0000E+07,0.0000,90,10] ",
    "2;3;photo_c.jpg;[1.0000,2.0000,3,4] ",
]

pcmp = ["1", "pixel attribute map", "4 3", "0 1 256 0 ", "127 0 0 65536 ", "0 0 0 16777216 "]

# Version 1: no "version" line, the label in field 4, no inverse texts; layer groups
# come from the range lines in file order (a single-index line is group 1).
v1 = [
    r"\sizex 2",
    r"\sizey 2",
    r"\sizel 12",
    r"\sizet 1",
    "a line outside any section is skipped",
    r"\propsx 1",
    "1;2:: 2.0000000E+00  1.0000000E+00:N:east",
    r"\propsl 4",
    "1;4:irspec: 1.0000000E+00  0.0000000E+00:N:IR",
    "5;8:BADPIXMASK: 1.0000000E+00  0.0000000E+00:N:masks",
    "9:raman: 1.0000000E+00  0.0000000E+00:n:single",
    "10;12:uvvis;2: 5.0000000E-01  1.0000000E+02:R:UV",
]


def write(name, lines):
    with open(name, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp1252"))


write("golden.velt", golden)
write("golden.pcmp", pcmp)
write("v1_noversion.velt", v1)
for n in ("photo_a.jpg", "photo_b.jpg", "photo_c.jpg"):
    with open(n, "wb") as f:
        f.write(b"\xff\xd8\xff\xd9")  # an empty JPEG: start and end markers only
