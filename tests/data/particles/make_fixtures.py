#!/usr/bin/env python3
"""Writes the particle file fixtures of this folder by hand, independently of the
particle list's writer: a list of 4 x 3 pixels with two classes and three particles, as
files of versions 1 to 5, its classifier data in both companion layouts, the expected
CSV exports and the expected feature configuration. Run it from anywhere."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
W, H, N = 4, 3, 2


def put(name, lines, enc="cp1252"):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode(enc))


def real23(v):
    """Sign slot, d.dddddddddddddd, E, sign, four exponent digits."""
    if v == 0:
        return " 0.00000000000000E+0000"
    m, e = ("%.14E" % abs(v)).split("E")
    ex = int(e)
    return ("-" if v < 0 else " ") + m + "E" + ("-" if ex < 0 else "+") + "%04d" % abs(ex)


# label images, column x holds the labels of y = 0 .. H-1
IMG = {1: [[1, 0, 0], [1, 0, 0], [0, 0, 0], [0, 0, 2]],
       2: [[0, 3, 3], [0, 0, 0], [0, 0, 0], [0, 0, 0]]}
# index: (id, flag, done, 16 parameters, aux, quantity)
PARTS = {
    1: (11, 5, 1, [2, 1, 0, 0, 0, 1, 0, 0, 0.5, 0, 1, 0, 1, 0, 0, 0], 7.5, 1.5),
    2: (7, 0, 0, [1, 1, 3, 2, 3, 3, 2, 2, 3, 2, 0, 0, 0, 0, 0, 0], 0.0, 2.5),
    3: (12, -3, 0, [2, 2, 0, 1, 0, 0, 1, 2, 0, 1.5, 0, 1, 1, 0, 90, 0.25], -2.0, 3.5),
}
FEATURES = ["#featdef 2 1",
            "1 fplFeatNum 4", "1 fplFeatName Colour", "1 fplFeatKind fkString",
            "1 fplComment shade", "1 fplPresets ", "1 fplSorted FALSE",
            "2 fplFeatNum 7", "2 fplFeatName Checked", "2 fplFeatKind fkTriState",
            "2 fplComment ", "2 fplPresets ", "2 fplSorted FALSE",
            "#featvals 2 3", "1 1 dark.red", "2 1 false", "2 2 true", "1 3 3.5", "#featend"]


def head(version, colors=True, quantities=True, features=True, keys=None):
    k = keys or {}
    out = ["#%s %d" % (k.get("version", "version"), version), "#origdata cube A",
           "#refspectra refs.scl", "#%s 4 3" % k.get("sizexy", "sizexy"), "#nclasses 2",
           "#classnames 2", "1 Grain", "2 Pore \u00e4",
           "#classids 2", "1 G1", "2 P1", "#nregions 2", "1 2", "2 1"]
    if colors:
        out += ["#classcolors 2", "0 00102030", "1 000080FF", "2 00FFEEDD"]
    if quantities:
        out += ["#quantities 1 3", "1 Mass"] + ["%d %s" % (i, real23(PARTS[i][5])) for i in (1, 2, 3)]
    if features:
        out += FEATURES
    out += ["#nameauxpar Aux"]
    return out


def params(version):
    out = ["#partparams 3"]
    for i in (1, 2, 3):
        pid, flag, done, p, aux, q = PARTS[i]
        if version <= 2:
            f = "%d %d " % (i, flag)
        elif version == 3:
            f = "%d %d %d " % (i, pid, flag)
        else:
            f = "%d %d %d %d " % (i, pid, flag, done)
        f += "".join("%d " % round(x) for x in p[:8]) + "".join(real23(x) + " " for x in p[8:])
        f += real23(aux) + " "
        if version == 1:
            f += real23(q) + " "
        out.append(f)
    return out


def images():
    out = ["#partimgdata 2"]
    for k in (1, 2):
        for x in range(W):
            out.append("".join("%d " % v for v in IMG[k][x]))
    return out


def cf_value(x, y, k):
    return k * 100 + y * 10 + x + 0.5


def ptcf(name, older):
    hdr = bytearray(4096)
    dims = (N, W, H) if older else (W, H, N)
    struct.pack_into("<iiii", hdr, 0, dims[0], dims[1], dims[2], 0)
    ident = b"$CFREF:list_v5.txt"
    hdr[16] = len(ident)
    hdr[17:17 + len(ident)] = ident
    struct.pack_into("<i", hdr, 272, 1)
    if older:
        vals = [cf_value(x, y, k) for y in range(H) for x in range(W) for k in range(1, N + 1)]
    else:
        vals = [cf_value(x, y, k) for k in range(1, N + 1) for y in range(H) for x in range(W)]
    data = struct.pack("<%dd" % len(vals), *vals)
    data += b"\0" * (4096 - len(data) % 4096)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes(hdr) + data)


put("list_v5.txt", head(5) + params(5) + images())
ptcf("list_v5.ptcf", older=False)
put("list_v5old.txt", head(5) + params(5) + images())
ptcf("list_v5old.ptcf", older=True)
put("list_v4.txt", head(4, colors=False) + params(4) + images())
put("list_v3.txt", head(3, colors=False) + params(3) + images())
categ = ["#categdef 3", "1|Colour|red;green;blue|FALSE", "2|Checked||TRUE", "3|bad",
         "#categvals 3 3", "1 2 0 4", "2 0 1 0", "3 5 1 9"]
put("list_v2.txt", head(2, colors=False, features=False,
                        keys={"version": "VERSION", "sizexy": "SizeXY"}) + categ + params(2) + images())
put("list_v1.txt", head(1, colors=False, quantities=False, features=False) + params(1) + images())

# ---- expected CSV exports of list_v5 with metadata of unit sizes 2 (x) and 3 (y), the
# x label "x [\u00b5m]", NameAuxPar "Aux", MinSize 1, MinRelevance 0, MinAuxPar -10, all
# classes, exported on 2024-03-05 14:07:09.


def csv(name, sep, scaled, comma):
    def r(txt):  # a real as text
        return txt.replace(".", ",") if comma else txt
    cu = " [\u00b5m]" if scaled else " [px]"
    L = ["Data ID:" + sep + "cube A", "Date of Export:" + sep + "2024-03-05 14:07:09",
         "Classes:" + sep + "2", "Particles on File:" + sep + "3", "", "Particle Classes:",
         sep + "Class" + sep + "Class Name" + sep + "Class ID" + sep + "No. of Particles",
         sep + "1" + sep + "Grain" + sep + "G1" + sep + "2",
         sep + "2" + sep + "Pore \u00e4" + sep + "P1" + sep + "1", "",
         "Export Filter Parameters:", sep + "Minimum Size:" + sep + "1",
         sep + "Minimum Relevance:" + sep + r("0.00000000000000"),
         sep + "Minimum Aux. Parameter:" + sep + r("-10.0000000000000"),
         sep + "Selected Classes:" + sep + "[1,2]", sep + "No. Exported Particles:" + sep + "3",
         "", "Particle Properties:"]
    hdr = ["Particle", "Size [px]", "Area [\u00b5m\u00b2]", "Class Idx", "Class Name"]
    hdr += [n + cu for n in ("XPos", "YPos", "Left Edge", "Right Edge", "Bottom Edge",
                             "Top Edge", "CenterX", "CenterY")]
    hdr += ["PC1LdX", "PC1LdY", "Length" + cu, "Width" + cu, "Aspect", "Direction [\u00b0]",
            "Relevance", "Aux", "Done", "Quantity", "Colour", "Checked"]
    L.append("".join(sep + h for h in hdr))
    # hand-computed rows in identifier order 7, 11, 12; coordinates are 1-based pixels,
    # scaled x = 2p + 10, y = 3p + 20; area = 2 * size * 3
    if scaled:
        c7 = ["18.0000000000000", "29.0000000000000", "18.0000000000000", "18.0000000000000",
              "29.0000000000000", "29.0000000000000", "18.0000000000000", "29.0000000000000"]
        c11 = ["12.0000000000000", "23.0000000000000", "12.0000000000000", "14.0000000000000",
               "23.0000000000000", "23.0000000000000", "14.0000000000000", "23.0000000000000"]
        c12 = ["12.0000000000000", "26.0000000000000", "12.0000000000000", "12.0000000000000",
               "26.0000000000000", "29.0000000000000", "12.0000000000000", "26.0000000000000"]
        lw7, lw11, lw12 = ("2.50000000000000", "2.50000000000000"), ("4.00000000000000", "3.00000000000000"), \
            ("6.00000000000000", "2.00000000000000")
        c7, c11, c12 = [r(v) for v in c7], [r(v) for v in c11], [r(v) for v in c12]
    else:
        c7 = ["4", "3", "4", "4", "3", "3", "4", "3"]
        c11 = ["1", "1", "1", "2", "1", "1", "2", "1"]
        c12 = ["1", "2", "1", "1", "2", "3", "1", "2"]
        lw7, lw11, lw12 = ("1.00000000000000", "1.00000000000000"), ("2.00000000000000", "1.00000000000000"), \
            ("2.00000000000000", "1.00000000000000")
    Z = "0.00000000000000"
    rows = [
        ["00007", "1", r("6.00000000000000"), "1", "Grain"] + c7 +
        [r(Z), r(Z), r(lw7[0]), r(lw7[1]), r("1.00000000000000"), r(Z), r(Z), r(Z), "",
         r("2.50000000000000"), '""', "true"],
        ["00011", "2", r("12.0000000000000"), "1", "Grain"] + c11 +
        [r("1.00000000000000"), r(Z), r(lw11[0]), r(lw11[1]), r("2.00000000000000"), r(Z), r(Z),
         r("7.50000000000000"), "OK", r("1.50000000000000"), r('"dark.red"'), "false"],
        ["00012", "2", r("12.0000000000000"), "2", "Pore \u00e4"] + c12 +
        [r(Z), r("1.00000000000000"), r(lw12[0]), r(lw12[1]), r("2.00000000000000"),
         r("90.0000000000000"), r("0.25000000000000"), r("-2.00000000000000"), "",
         r("3.50000000000000"), r('"3.5"'), ""],
    ]
    for row in rows:
        L.append("".join(sep + v for v in row))
    put(name, L)


csv("export_px_dot.csv", ";", scaled=False, comma=False)
csv("export_px_comma.csv", ";", scaled=False, comma=True)
csv("export_scaled_dot.csv", "\t", scaled=True, comma=False)
csv("export_scaled_comma.csv", "\t", scaled=True, comma=True)

# ---- expected feature configuration of two features
put("featcfg.xml", [
    '<?xml version="1.0"?>', "", "<!-- TRLData / SDL Component Suite -->",
    '<replist sig="SDLCSuite" vers="1200" id="VELT_DEFPARTCATS">', "<comment></comment>",
    "<numcols>6</numcols>", "<numrows>2</numrows>",
    "<commonheader>SDL Report Listview</commonheader>",
    '<colname ix="1">Cat.</colname>', '<colname ix="2">Cat. Identifier</colname>',
    '<colname ix="3">Type</colname>', '<colname ix="4">Comment</colname>',
    '<colname ix="5">Preset Values</colname>', '<colname ix="6">Sorted</colname>',
    '<cell ix="0" iy="1">1</cell>', '<cell ix="1" iy="1">007</cell>',
    '<cell ix="2" iy="1">Colour</cell>', '<cell ix="3" iy="1">string</cell>',
    '<cell ix="4" iy="1">a&lt;b &amp; c&gt;d &#228;</cell>', '<cell ix="5" iy="1">red;green</cell>',
    '<cell ix="6" iy="1">yes</cell>',
    '<cell ix="0" iy="2">2</cell>', '<cell ix="1" iy="2">012</cell>',
    '<cell ix="2" iy="2">Checked</cell>', '<cell ix="3" iy="2">tristate</cell>',
    '<cell ix="6" iy="2">no</cell>',
    "</replist>"], enc="ascii")
