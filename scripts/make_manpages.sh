#!/usr/bin/env bash
# make_manpages.sh VELT OUT_DIR VERSION: writes the manual pages of the command line from
# its own help with help2man: velt.1.gz and one page velt-SUBCOMMAND.1.gz per subcommand
# that `velt --help` lists (compressed as Debian installs manual pages).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 VELT OUT_DIR VERSION" >&2; exit 2; }
velt=$(realpath "$1")
out=$2
version=$3
mkdir -p "$out"
rm -f "$out"/velt.1* "$out"/velt-*.1*  # pages of subcommands that are gone go too
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# help2man runs wrappers that start the program under the name "velt", so the pages show
# "Usage: velt ..." and no path of the build.
printf '#!/bin/bash\nexec -a velt "%s" "$@"\n' "$velt" > "$tmp/velt"
chmod +x "$tmp/velt"

# Subcommands and the first sentence of their descriptions: the lines below "Subcommands:"
# indented by two blanks (longer indents continue a description).
"$tmp/velt" --help | awk 'tolower($0) ~ /^subcommands:/ { on = 1; next }
    on && /^  [a-z]/ { name = $1; $1 = ""; sub(/^ +/, ""); sub(/\. .*/, ""); sub(/\.$/, "")
                       print name "\t" $0; next }
    on && !/^   / { on = 0 }' > "$tmp/subcommands"

{
    echo "[SEE ALSO]"
    sep=""
    while IFS=$'\t' read -r name _; do
        printf '%s\\fBvelt-%s\\fR(1)' "$sep" "$name"
        sep=", "
    done < "$tmp/subcommands"
    echo
} > "$tmp/see_also.h2m"

common=(--no-info --version-string="$version" --source="Veltrano $version"
        --manual="Veltrano Manual")
help2man "${common[@]}" --name="look at, check, convert and analyse the files of the Veltrano suite" \
    --include="$tmp/see_also.h2m" --output="$out/velt.1" "$tmp/velt"
while IFS=$'\t' read -r name desc; do
    # help2man names the page after the program it runs: a wrapper velt-NAME.
    printf '#!/bin/bash\nexec -a velt "%s" %s "$@"\n' "$velt" "$name" > "$tmp/velt-$name"
    chmod +x "$tmp/velt-$name"
    help2man "${common[@]}" --name="${desc:-velt $name}" --output="$out/velt-$name.1" \
        "$tmp/velt-$name" </dev/null
done < "$tmp/subcommands"
gzip -9 -n -f "$out"/velt.1 "$out"/velt-*.1
