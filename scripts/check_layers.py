#!/usr/bin/python3
"""Checks that every #include of the project's own sources stays within the layers the
libraries are built in, and that Qt and GDAL headers appear only where they may: GDAL's in
raster alone (programs reach GDAL through the raster unit, which velt loads as a module on
first need).

Layers, lowest first: platform (platform/gui is its Qt side) <- core <- the data units
spectra, descriptors, particles, emission (never each other) <- raster <- formats <- analysis
<- uitext <- startup <- dialogs <- the programs. Tests, benchmarks and fuzz targets may include
anything. Usage: check_layers.py [SOURCE_DIR]; exit status 1 with one line per breach.
"""
import os
import re
import sys

DATA_UNITS = {"spectra", "descriptors", "particles", "emission"}
BASE = {"platform", "core"}
ALLOWED = {
    "platform": {"platform"},
    "platform/gui": {"platform", "platform/gui"},
    "core": BASE,
}
for unit in DATA_UNITS:
    ALLOWED[unit] = BASE | {unit}
ALLOWED["raster"] = BASE | {"spectra", "raster"}
ALLOWED["formats"] = BASE | DATA_UNITS | {"raster", "formats"}
ALLOWED["analysis"] = ALLOWED["formats"] | {"analysis"}
ALLOWED["uitext"] = ALLOWED["formats"] | {"platform/gui", "uitext"}
ALLOWED["startup"] = ALLOWED["uitext"] | {"startup"}
ALLOWED["dialogs"] = ALLOWED["startup"] | {"dialogs"}
ALLOWED["startvelt"] = ALLOWED["dialogs"]  # the start-up program's own files
ALLOWED["workbench"] = ALLOWED["dialogs"] | {"analysis", "workbench"}
ALLOWED["cli"] = BASE | DATA_UNITS | {"raster", "formats", "analysis", "cli"}
ALLOWED["python"] = BASE | DATA_UNITS | {"raster", "formats", "analysis", "python"}
ALLOWED["tools"] = ALLOWED["dialogs"] | {"tools"}

# Single headers a layer may use from above it; they follow the rules on Qt of that layer.
EXTRA_HEADERS = {"cli": {"startup/branding_digest.h"}}
# Layers whose own includes must not name Qt or GDAL headers.
NO_QT = BASE | DATA_UNITS | {"raster", "formats", "analysis", "cli", "python"}
GDAL_LAYERS = {"raster"}

FOLDERS = set(ALLOWED) - {"startvelt"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z]*$|^Qt[A-Za-z]*/")
GDAL_HEADER = re.compile(r"^(gdal|cpl_|ogr)[A-Za-z0-9_]*\.h$")


def layer_of_file(rel):
    """The layer of a source file given relative to the source root, or None."""
    parts = rel.split("/")
    if parts[0] == "platform" and len(parts) > 2 and parts[1] == "gui":
        return "platform/gui"
    if parts[0] == "startup" and re.match(r"(startvelt|mainfrm)[^/]*$", parts[-1]):
        return "startvelt"
    return parts[0] if parts[0] in FOLDERS else None


def layer_of_include(path):
    """The layer an include path names, or None for a header outside the project."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "platform" and parts[1] == "gui":
        return "platform/gui"
    return parts[0] if parts[0] in FOLDERS else None


def breaches(root):
    found = []
    for top in sorted(FOLDERS - {"platform/gui"}):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                layer = layer_of_file(rel)
                if layer is None:
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        inc = m.group(2)
                        where = "%s:%d: " % (rel, number)
                        if QT_HEADER.match(inc) and layer in NO_QT:
                            found.append(where + "Qt header <%s> in %s" % (inc, layer))
                        if GDAL_HEADER.match(inc) and layer not in GDAL_LAYERS:
                            found.append(where + "GDAL header %s in %s" % (inc, layer))
                        target = layer_of_include(inc)
                        if target is None or target in ALLOWED[layer]:
                            continue
                        if inc in EXTRA_HEADERS.get(layer, set()):
                            continue
                        found.append(where + "%s includes %s (layer %s)" % (layer, inc, target))
    for layer, headers in sorted(EXTRA_HEADERS.items()):
        if layer not in NO_QT:
            continue
        for header in sorted(headers):
            path = os.path.join(root, header)
            if not os.path.exists(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and QT_HEADER.match(m.group(2)):
                        found.append("%s:%d: Qt header <%s> in a header %s includes"
                                     % (header, number, m.group(2), layer))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = breaches(root)
    for line in found:
        print(line)
    if found:
        print("%d include(s) break the layering" % len(found))
        return 1
    print("includes stay within their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
