#!/usr/bin/env bash
# test_install.sh BUILD_DIR SOURCE_DIR: installs a built tree (all targets, no sanitizers)
# into a temporary prefix and uses it from outside the source and build trees as a user
# would: the command line with its data, manual pages and completion, the start-up program
# laying out a user's home and launching the main executable, the desktop's file types,
# the Python package through pip, and the Debian package.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# expect DESCRIPTION COMMAND...: the command must succeed.
expect() {
    local what=$1
    shift
    if "$@" >"$tmp/out" 2>&1; then pass "$what"; else fail "$what"; sed 's/^/    /' "$tmp/out" >&2; fi
}
# wait_for FILE: up to 60 s for a file to appear (a detached program writes it).
wait_for() {
    local i
    for ((i = 0; i < 600; i++)); do [ -s "$1" ] && return 0; sleep 0.1; done
    return 1
}

version=$(sed -n 's/^project(Veltrano VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log"
share=$prefix/share/veltrano
samples=$share/samples
# From here on nothing points into the trees: the installed programs alone.
cd /
export PATH="$prefix/bin:/usr/bin:/bin"
unset VELT_DB VELT_HOME PYTHONPATH
export HOME=$tmp/user XDG_DATA_HOME=$tmp/user/data XDG_CONFIG_HOME=$tmp/user/config
export VELTRANO_REGISTRY=$tmp/user/registry.reg QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0
mkdir -p "$HOME"

# --- the command line ---
[ "$(velt --version)" = "velt $version" ] && pass "velt --version" || fail "velt --version: $(velt --version)"
# GDAL comes with the raster module, which velt loads only to read a raster (the cube below).
if LD_DEBUG=files velt --version 2>&1 >/dev/null | grep -q "libgdal\.so"; then
    fail "velt --version maps GDAL"
else
    pass "velt --version maps no GDAL"
fi
velt info --json "$samples/bhvo2_libs_map.hdr" >"$tmp/info.json" || fail "velt info on the installed cube"
/usr/bin/python3 -c '
import json, sys
j = json.load(open(sys.argv[1]))
j = j[0] if isinstance(j, list) else j
assert j["ok"] and j["kind"] == "raster-cube", j
' "$tmp/info.json" && pass "velt info: the installed sample is a raster cube" || fail "velt info json"
/usr/bin/python3 -c '
import json, sys, jsonschema
schema = json.load(open(sys.argv[2]))
jsonschema.Draft202012Validator(schema).validate(json.load(open(sys.argv[1])))
' "$tmp/info.json" "$prefix/share/veltrano/schema/veltrano-info.schema.json" \
    && pass "velt info: its JSON fits the installed schema" || fail "velt info json schema"
# The factory line database is found beside the installed program's shared files.
expect "velt detect with the installed line database" velt detect --at 3,4 "$samples/bhvo2_libs_map.hdr"
grep -q "range 1" "$tmp/out" || fail "velt detect printed no range"
declare -A pages=([velt]="--threads" [velt-info]="--json" [velt-detect]="--half-width")
for page in "${!pages[@]}"; do
    man -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | grep -q -e "${pages[$page]}" \
        && pass "man -l $page.1.gz shows ${pages[$page]}" || fail "man -l $page.1.gz"
done
man -l "$prefix/share/man/man1/velt.1.gz" 2>/dev/null | grep -q "velt-info(1)" \
    && pass "velt.1 names the subcommand pages" || fail "velt.1 without SEE ALSO"
# complete WORD...: what the installed completion offers for the last word.
complete_words() {
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _velt; echo "${COMPREPLY[*]}"' \
        _ "$prefix/share/bash-completion/completions/velt" "$@"
}
declare -A completions=(["velt in"]=info ["velt --ver"]=--version ["velt detect --va"]=--vacuum
                        ["velt --quiet sp"]=spectrum)
for words in "${!completions[@]}"; do
    # shellcheck disable=SC2086  # the key is the command line, split into words
    got=$(complete_words $words)
    [ "$got" = "${completions[$words]}" ] && pass "bash completion of '$words'" \
        || fail "bash completion of '$words': '$got'"
done

# --- the start-up program: the user's home and the launch of the main executable ---
home=$XDG_DATA_HOME/veltrano
report=$tmp/opened.txt
VELT_WORKBENCH_QUIT_AFTER_OPEN=1 VELT_WORKBENCH_REPORT=$report \
    startvelt "$samples/bhvo2_spectra.scl" >"$tmp/start1.log" 2>&1 || fail "startvelt (first start)"
for f in veltbranding_tovani.txt veltlogo.bmp veltdb_libs.bin veltdb_libs_orig.bin libs_spdc.txt \
         veltrano-eng.itl veltrano.itl samples/bhvo2_libs_map.hdr veltrano_64.exe README.md; do
    [ -f "$home/$f" ] || fail "the first start laid out no $f"
done
cmp -s "$home/veltrano_64.exe" "$prefix/libexec/veltrano/veltrano" \
    && pass "the workbench is the home's main executable" || fail "veltrano_64.exe is not the workbench"
wait_for "$report" && grep -qx "opened .* $samples/bhvo2_spectra.scl" "$report" \
    && pass "the start-up launched the workbench with the file" \
    || { fail "the workbench did not open the file"; cat "$tmp/start1.log" "$report" >&2 2>/dev/null || true; }
[ -d "$home/data" ] && pass "the working directory lies in the user's home" || fail "no $home/data"

# The user's own files survive later starts: a main executable of their own (here a stub
# that writes down its arguments and working directory), a changed line database; an
# older factory file is brought up to date.
# (Put in place by renaming: the workbench of the first start may still be running.)
cat >"$home/.stub" <<STUB
#!/bin/sh
{ pwd; printf '%s\n' "\$@"; } > "$tmp/stub.args.tmp" && mv "$tmp/stub.args.tmp" "$tmp/stub.args"
STUB
chmod +x "$home/.stub"
mv "$home/.stub" "$home/veltrano_64.exe"
printf 'mine' >>"$home/veltdb_libs.bin"
mine=$(cksum <"$home/veltdb_libs.bin")
printf 'old' >"$home/libs_spdc.txt"
mkdir -p "$tmp/elsewhere" && cp "$samples/bhvo2_particles.txt" "$tmp/elsewhere/my grains.txt"
(cd "$tmp/elsewhere" && startvelt "my grains.txt" "second word") >"$tmp/start2.log" 2>&1 \
    || fail "startvelt (second start)"
if wait_for "$tmp/stub.args"; then
    [ "$(sed -n 1p "$tmp/stub.args")" = "$home" ] && pass "the main executable runs in the home" \
        || fail "stub ran in $(sed -n 1p "$tmp/stub.args")"
    [ "$(sed -n '2,$p' "$tmp/stub.args")" = "$tmp/elsewhere/my grains.txt" ] \
        && pass "a relative file argument reaches the main executable as one absolute path" \
        || fail "stub got: $(sed -n '2,$p' "$tmp/stub.args")"
else
    fail "the stub main executable was not launched"; cat "$tmp/start2.log" >&2
fi
grep -q "keeping your own" "$tmp/start2.log" && pass "the start-up names the kept main executable" \
    || fail "no note on the kept main executable"
[ "$(cksum <"$home/veltdb_libs.bin")" = "$mine" ] && pass "the user's line database is kept" \
    || fail "the user's line database was replaced"
cmp -s "$home/libs_spdc.txt" "$share/libs_spdc.txt" && pass "an outdated factory file is renewed" \
    || fail "libs_spdc.txt not renewed"

# A home that cannot be made is reported with its path, and nothing is launched.
printf 'x' >"$tmp/not_a_dir"
rm -f "$tmp/stub.args"
XDG_DATA_HOME=$tmp/not_a_dir startvelt "$samples/bhvo2_spectra.scl" >"$tmp/start3.log" 2>&1 \
    || fail "startvelt without a home ended with an error code"
grep -qF "cannot prepare its home directory: $tmp/not_a_dir/veltrano/: cannot be created" \
    "$tmp/start3.log" && pass "a home that cannot be made is reported" \
    || { fail "no report of the home that cannot be made"; cat "$tmp/start3.log" >&2; }

# --- the desktop: file types, the application, xdg-open ---
expect "desktop-file-validate" desktop-file-validate "$prefix/share/applications/veltrano.desktop"
export XDG_DATA_DIRS=$prefix/share:/usr/share
declare -A types=(
    [bhvo2_libs_map.velt]=application/x-veltrano-metadata
    [bhvo2_libs_map.hdr]=application/x-envi-header
    [bhvo2_library.hdr]=application/x-envi-header
    [bhvo2_library.sli]=application/x-envi-spectral-library
    [bhvo2_spectra.scl]=application/x-veltrano-spectra
    [bhvo2_particles.txt]=application/x-veltrano-particles
    [bhvo2_particles.ptcf]=application/x-veltrano-particle-classes
    [bhvo2_libs_map.imsk]=application/x-veltrano-pixmask
    [bhvo2_libs_map.pcmp]=application/x-veltrano-pixattrib)
for f in "${!types[@]}"; do
    got=$(xdg-mime query filetype "$samples/$f" 2>/dev/null | sed 's/;.*//')
    [ "$got" = "${types[$f]}" ] && pass "xdg-mime: $f is ${types[$f]}" || fail "xdg-mime: $f is '$got'"
done
for f in "$samples"/*; do  # every sample but the bare cube data and the plain CSV is above
    case $f in *.img | *.csv) continue ;; esac
    [ -n "${types[$(basename "$f")]:-}" ] || fail "xdg-mime: no expected type for the sample $f"
done
default=$(xdg-mime query default application/x-veltrano-metadata)
[ "$default" = veltrano.desktop ] && pass "the suite opens its metadata files" || fail "default app '$default'"
rm -f "$tmp/stub.args"
cp "$samples/bhvo2_libs_map.velt" "$tmp/elsewhere/sample.velt"
DISPLAY=:0 xdg-open "$tmp/elsewhere/sample.velt" >"$tmp/xdg.log" 2>&1 || fail "xdg-open failed"
if wait_for "$tmp/stub.args"; then
    [ "$(sed -n '2,$p' "$tmp/stub.args")" = "$tmp/elsewhere/sample.velt" ] \
        && pass "xdg-open sample.velt starts the start-up program, which launches the main executable" \
        || fail "xdg-open: stub got $(sed -n '2,$p' "$tmp/stub.args")"
else
    fail "xdg-open did not reach the main executable"; cat "$tmp/xdg.log" >&2
fi

# --- Python: pip into a fresh virtual environment, reusing this build ---
/usr/bin/python3 -m venv --system-site-packages "$tmp/venv"
if VELT_CMAKE_BUILD_DIR=$build VELT_JOBS=2 "$tmp/venv/bin/pip" install -q --no-build-isolation \
        --no-index "$src/python" >"$tmp/pip.log" 2>&1; then
    pass "pip install --no-build-isolation"
    expect "import veltrano from / with its factory database" "$tmp/venv/bin/python" -c "
import veltrano
cube = veltrano.open_cube('$samples/bhvo2_libs_map.hdr')
assert cube.shape[:2] == (32, 32), cube.shape
db = veltrano.EmissionDB()
assert db.path.startswith('$tmp/venv/'), db.path
assert len(db) > 1000
found = db.detect(cube.spectrum(3, 4), cube.wavelengths)
assert len(found) >= 1
"
    [ "$("$tmp/venv/bin/python" -m veltrano --version)" = "veltrano $version" ] \
        && pass "python -m veltrano --version" || fail "python -m veltrano --version"
    pkg=$("$tmp/venv/bin/python" -c 'import veltrano, os; print(os.path.dirname(veltrano.__file__))')
    case $pkg in "$tmp/venv/"*) pass "the package lives in the virtual environment" ;; *) fail "package at $pkg" ;; esac
    [ -f "$pkg/py.typed" ] && grep -q "def open_cube" "$pkg/_veltrano.pyi" \
        && /usr/bin/python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read())' "$pkg/_veltrano.pyi" \
        && pass "type stubs (valid Python) and py.typed shipped" || fail "no valid stubs in $pkg"
else
    fail "pip install"; tail -30 "$tmp/pip.log" >&2
fi

# --- the Debian package ---
mkdir -p "$tmp/pkg"
if (cd "$tmp/pkg" && cpack -G DEB --config "$build/CPackConfig.cmake") >"$tmp/cpack.log" 2>&1; then
    deb=$tmp/pkg/veltrano_${version}_amd64.deb
    [ -f "$deb" ] && pass "cpack made $(basename "$deb")" || fail "no $deb: $(ls "$tmp/pkg")"
    dpkg-deb -c "$deb" | awk '{print $6}' >"$tmp/contents"
    for f in ./usr/bin/velt ./usr/bin/startvelt ./usr/libexec/veltrano/veltrano \
             ./usr/share/veltrano/veltdb_libs_orig.bin ./usr/share/veltrano/veltbranding_tovani.txt \
             ./usr/share/veltrano/samples/bhvo2_libs_map.hdr ./usr/share/man/man1/velt.1.gz \
             ./usr/share/applications/veltrano.desktop ./usr/share/mime/packages/veltrano.xml \
             ./usr/share/icons/hicolor/scalable/apps/veltrano.svg \
             ./usr/share/bash-completion/completions/velt; do
        grep -qx "$f" "$tmp/contents" || fail "the package lacks $f"
    done
    module=$(grep -x "\./usr/lib/.*veltrano/velt-raster\.so" "$tmp/contents" | head -1)
    [ -n "$module" ] && pass "the package holds the raster module ${module#./}" \
        || fail "the package lacks the raster module velt-raster.so"
    grep -q "^./usr/share/mime/mime.cache" "$tmp/contents" && fail "the package holds a mime cache"
    depends=$(dpkg-deb -f "$deb" Depends)
    case $depends in *libqt6widgets6*libgdal32* | *libgdal32*libqt6widgets6*) pass "dependencies computed: Qt, GDAL" ;;
        *) fail "Depends: $depends" ;; esac
    dpkg-deb -x "$deb" "$tmp/extracted"
    for f in usr/bin/velt usr/bin/startvelt usr/libexec/veltrano/veltrano ${module#./}; do
        if strings -n 6 "$tmp/extracted/$f" | grep -q -F -e "$build" -e "$src"; then
            fail "$f names a path of the source or build tree"
        else
            pass "$f holds no path of the trees"
        fi
    done
    [ "$("$tmp/extracted/usr/bin/velt" --version)" = "velt $version" ] \
        && pass "velt --version from the extracted package" || fail "extracted velt"
    "$tmp/extracted/usr/bin/velt" info "$tmp/extracted/usr/share/veltrano/samples/bhvo2_libs_map.hdr" \
        | grep -q ": raster-cube" && pass "velt of the extracted package reads a cube with its module" \
        || fail "velt of the extracted package on the sample cube"
else
    fail "cpack -G DEB"; tail -30 "$tmp/cpack.log" >&2
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all install checks passed"
