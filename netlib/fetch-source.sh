#!/usr/bin/env bash
# Fetches a Debian 13 source package into the network library cache and
# prints the version it fetched:
#   fetch-source.sh <cache> <package> <upstream version>
# The deb-src entries are derived from the machine's own apt sources (same
# archives, the Debian 13 suites) and live in a private apt state inside the
# cache, so the machine's apt configuration is never changed. Mirrors can list
# a revision they do not hold yet: the newest listed revision of the upstream
# version whose files can be fetched is taken.
set -euo pipefail
cache=$1 package=$2 upstream=$3
from=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
to=trixie
state=$cache/apt
mkdir -p "$cache" "$cache/sources"

exec 9>"$cache/.apt-lock"
flock 9

apt_private() {
    "$@" -o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$state/sources" \
        -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" \
        -o Dir::State::status=/dev/null -o APT::Sandbox::User=root
}

derive_entries() {
    [ -n "$from" ] || { echo "The machine's Debian release is unknown." >&2; return 1; }
    mkdir -p "$state/sources.new"
    # deb822 stanzas: only Debian's own suites of this release, renamed.
    awk -v from="$from" -v to="$to" 'BEGIN { RS = "" }
    {
        n = split($0, lines, "\n"); out = ""; binary = 0; enabled = 1
        for (i = 1; i <= n; i++) {
            line = lines[i]
            if (line ~ /^[ \t]*#/) continue
            if (line ~ /^Types:/) {
                if (line ~ /[: \t]deb([ \t]|$)/) binary = 1
                line = "Types: deb-src"
            } else if (line ~ /^Suites:/) {
                m = split(substr(line, 8), suites, /[ \t]+/); line = ""
                for (j = 1; j <= m; j++)
                    if (suites[j] == from || suites[j] == from "-updates" || suites[j] == from "-security")
                        line = line " " to substr(suites[j], length(from) + 1)
                if (line == "") binary = 0
                line = "Suites:" line
            }
            if (tolower(line) ~ /^enabled:[ \t]*no/) enabled = 0
            out = out line "\n"
        }
        if (binary && enabled) printf "%s%s", (count++ ? "\n" : ""), out
    }' /etc/apt/sources.list.d/*.sources 2>/dev/null >"$state/sources.new/derived.sources" || true
    # One-line entries: "deb [options] URI suite components".
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk -v from="$from" -v to="$to" '
        $1 == "deb" {
            i = 2
            if ($i ~ /^\[/) while ($i !~ /\]$/) i++
            suite = $(i + 2)
            if (suite != from && suite != from "-updates" && suite != from "-security") next
            $1 = "deb-src"; $(i + 2) = to substr(suite, length(from) + 1); print
        }' >"$state/sources.new/derived.list" || true
    [ -s "$state/sources.new/derived.sources" ] || rm "$state/sources.new/derived.sources"
    [ -s "$state/sources.new/derived.list" ] || rm "$state/sources.new/derived.list"
    if [ -z "$(ls "$state/sources.new")" ]; then
        echo "No Debian apt sources found from which to derive Debian 13 source entries." >&2
        return 1
    fi
    rm -rf "$state/sources"
    mv "$state/sources.new" "$state/sources"
}

# The index is refreshed once a day; an offline machine keeps the last one.
if [ -z "$(find "$state/refreshed" -mmin -1440 2>/dev/null)" ]; then
    derive_entries
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    if apt_private apt-get -qq update >&2; then
        touch "$state/refreshed"
    else
        echo "Could not refresh the Debian 13 source index." >&2
    fi
fi

versions=$(apt_private apt-cache showsrc "$package" 2>/dev/null |
    awk -v p="$package" '/^Package:/ { ours = ($2 == p) } ours && /^Version:/ { print $2 }' |
    grep -E "^([0-9]+:)?${upstream//./\\.}-" | sort -u -r -V || true)
if [ -z "$versions" ]; then
    echo "Debian 13's $package $upstream source package is not listed by the machine's archives." >&2
    exit 1
fi
for version in $versions; do
    dir=$cache/sources/${package}_$version
    if [ -f "$dir/.complete" ]; then
        echo "$version"
        exit 0
    fi
    rm -rf "$dir.new"
    mkdir -p "$dir.new"
    # apt checks every file against the signed index.
    if (cd "$dir.new" && apt_private apt-get source -qq --download-only "$package=$version") >/dev/null 2>&1; then
        touch "$dir.new/.complete"
        rm -rf "$dir"
        mv "$dir.new" "$dir"
        echo "$version"
        exit 0
    fi
    rm -rf "$dir.new"
    echo "Debian's $package $version is listed but cannot be fetched; trying an older revision." >&2
done
echo "No listed revision of Debian 13's $package $upstream can be fetched." >&2
exit 1
