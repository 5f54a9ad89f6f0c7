#!/usr/bin/env bash
# Makes Debian source packages available to apt-get source when the machine
# has only binary entries: each existing binary entry is repeated as a deb-src
# entry in a file of our own, so the mirrors stay whatever the machine uses.
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo

has_sources() { [ -n "$(apt-cache showsrc curl 2>/dev/null | head -n 1)" ]; }
has_sources && exit 0

list_dir=/etc/apt/sources.list.d
derived822=$list_dir/tervalane-deb-src.sources
derivedlist=$list_dir/tervalane-deb-src.list

# deb822 stanzas: keep every field, only the type becomes deb-src.
stanzas=$(awk 'BEGIN { RS = "" }
{
    n = split($0, lines, "\n"); out = ""; binary = 0; enabled = 1
    for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^[ \t]*#/) continue
        if (line ~ /^Types:/) {
            if (line ~ /[: \t]deb([ \t]|$)/) binary = 1
            line = "Types: deb-src"
        }
        if (tolower(line) ~ /^enabled:[ \t]*no/) enabled = 0
        out = out line "\n"
    }
    if (binary && enabled) printf "%s%s", (count++ ? "\n" : ""), out
}' "$list_dir"/*.sources 2>/dev/null || true)

lines=$(cat /etc/apt/sources.list "$list_dir"/*.list 2>/dev/null \
    | sed -n -e 's/^[ \t]*deb[ \t]\+/deb-src /p' || true)

if [ -z "$stanzas" ] && [ -z "$lines" ]; then
    echo "No apt sources found from which to derive deb-src entries." >&2
    exit 1
fi
[ -z "$stanzas" ] || printf '%s\n' "$stanzas" | $sudo tee "$derived822" >/dev/null
[ -z "$lines" ] || printf '%s\n' "$lines" | $sudo tee "$derivedlist" >/dev/null
$sudo apt-get update
has_sources || { echo "Debian source packages are still unavailable." >&2; exit 1; }
