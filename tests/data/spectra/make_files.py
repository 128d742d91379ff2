#!/usr/bin/env python3
# Writes the hand-made collection files of the spectra tests (Windows-1252, CR LF). The
# golden file spells out, field by field, what a small version-3 collection looks like.
def put(name, lines):
    with open(name, "wb") as f:
        f.write("".join(l + "\r\n" for l in lines).encode("cp1252"))

def calib_real(v):
    return "%.7E" % v  # d.dddddddE+xx, no leading blank

def spec_real(v):
    return "%12.5E" % v  # blank or "-", d.dddddE+xx

golden = ["#iscVersion 3", "#iscVeltFName C:\\data\\cube ä.velt", "#iscNItems 2", "#iscCalib 2"]
ident = [0.0, 1.0, 0.0, 1.0, 0, 0, 0, 0, 0]  # shift, factor, offset, c1..c6
golden.append("1 2 1 irspec N 0 " + " ".join(calib_real(v) for v in ident + ident))
golden.append("3 3 2 raman R 1 " + " ".join(calib_real(v) for v in
              [0.5, 2.0, -12.5, 1.0, 0.25, 0, 0, 0, 0] + ident))
golden.append("#iscClassIds 128")
for c in range(128):
    name = " leaf" if c == 1 else "Cl-%03d" % c
    golden.append("%d %s$CLID:UCLID%03d" % (c, name, c))
golden.append("#iscFlagNames 16")
for f in range(16):
    golden.append("%d=%s" % (f, "checked" if f == 3 else "(undefined)"))
golden.append("#iscCatDefs 2")
golden.append("4=Colour|string|main colour|red;green|TRUE")
golden.append("7=Round|tristate|||FALSE")
golden += ["", "#iscItemIx 0", "#iscItemId 1", "#iscPosX 5", "#iscPosY 6", "#iscPosT 1",
           "#iscClassNr 1", "#iscCaption Fläche", "#iscCategs <4=red&lt;ish>",
           "#iscFlags 80000008", "#iscTimeStamp 2024-05-06 07:08:09",
           "#iscCItemType ciPolygon", "#iscBoundary 2", "3 4", "-3 0", "#iscSpectrum 3"]
golden += [spec_real(a) + " " + spec_real(b) for a, b in [(1500, 0.5), (-0.25, 0), (1e-3, 12345.67)]]
golden += ["#iscEndOfItem 0"]
golden += ["", "#iscItemIx 1", "#iscItemId 2", "#iscPosX 0", "#iscPosY 0", "#iscPosT 2",
           "#iscClassNr 0", "#iscCaption ", "#iscCategs ", "#iscFlags 00000000",
           "#iscTimeStamp 2024-12-31 23:59:59", "#iscCItemType ciClustMean", "#iscRadius 40",
           "#iscSpectrum 1", spec_real(7) + " " + spec_real(1), "#iscEndOfItem 0"]
put("golden_v3.scl", golden)

# Version 1: one real per spectrum line, no identifiers, keys in mixed case.
put("version1.scl", [
    "#iscVersion 1", "#iscVeltFName old.velt", "#ISCNITEMS 2",
    "", "#iscItemIx 0", "#ISCPOSX 12", "#iscposy 13", "#iscCItemType CIPIXEL",
    "#iscSpectrum 3", "1.5", "-2.0E+01", "3", "#iscEndOfItem 0",
    "", "#iscItemIx 1", "#iscPosX 1", "#iscCItemType ciCircArea", "#iscRadius 4",
    "#iscColor 255", "#iscSpectrum 2", "  4.00000E+00", "5e-1", "#iscEndOfItem 0"])

# Version 2: two reals per line; stored identifiers are replaced by positions.
put("version2.scl", [
    "#iscVersion 2", "#iscNItems 3",
    "", "#iscItemIx 0", "#iscItemId 40", "#iscSpectrum 2", " 1.00000E+00  1.00000E-01",
    " 2.00000E+00  2.00000E-01", "#iscEndOfItem 0",
    "", "#iscItemIx 1", "#iscItemId 41", "#iscSpectrum 1", "3 0.3", "#iscEndOfItem 0",
    "", "#iscItemIx 2", "#iscItemId 17", "#iscSpectrum 0", "#iscEndOfItem 0"])

# Sections the writer never produces: a class table without identifiers, flag lines
# without "=", with a second "=", out of range or too many, category definitions with
# missing fields, an unknown item type, an asterisk field and a calibration line of the
# type whose keyword has a blank.
put("odd_sections.scl", [
    "#iscVersion 3",
    "#iscCalib 2",
    "1 2 1 invalid ct R 2 " + " ".join(calib_real(v) for v in [0.5, 2.0, -12.5, 1, 0, 0, 0, 0, 0.125] + ident),
    "3 3 1 nosuchtype N 0 1.0 ********** 3",
    "#iscClassIds 3", "0 first", "1 second class", "2 third$CLID:ID3",
    "#iscFlagNames 20", "zero", "1=one=extra", "99=outside", "-1=negative", "one more",
    "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19",
    "#iscCatDefs 4", "2=Size|double", "no equals sign", "9=Kind|nokind|c|p|yes", "3=Only",
    "", "#iscItemIx 0", "#iscItemId 5", "#iscCItemType ciBlob", "#iscSpectrum 2",
    "************ -1.00000E+00", " 2.00000E+00 ************", "#iscEndOfItem 0"])
