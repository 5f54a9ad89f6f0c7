#!/usr/bin/env bash
# Builds libTervalaneNetwork from Debian 13's libssh2 and curl source packages
# (so Debian's security patches apply), with our keyboard-interactive hook,
# into <output>:
#   build-netlib.sh <output> <curl version> <libssh2 version> <netlib folder> <bridge folder>
# The sources were fetched by fetch-source.sh into the cache that holds
# <output>. <output> is a cache entry keyed by both versions and our inputs; a
# finished entry is reused. Not our code: built with Debian's own flags,
# without -Werror or sanitizers.
set -euo pipefail
out=$1 curl_version=$2 libssh2_version=$3 netlib=$4 bridge=$5
jobs=${TERVALANE_NETLIB_JOBS:-6}
cache=$(dirname "$out")
mkdir -p "$cache"

# Two build trees may ask for the same entry at once.
exec 9>"$cache/.lock"
flock 9
if [ -f "$out/libTervalaneNetwork.so" ] && [ -f "$out/tvl_expected_versions.h" ] &&
    [ -f "$out/libssh2-include/libssh2.h" ]; then
    touch "$out/libTervalaneNetwork.so" "$out/tvl_expected_versions.h"
    exit 0
fi

work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
unset MAKEFLAGS MFLAGS MAKELEVEL CFLAGS CXXFLAGS CPPFLAGS LDFLAGS PKG_CONFIG_PATH

# Extracts a fetched source package and applies its whole Debian series.
unpack() {
    local package=$1 version=$2
    # The files were checked against the signed index when fetched; the
    # uploader's key is not on the machine, so dpkg-source's note about it
    # goes to the log.
    dpkg-source -q --skip-patches -x "$cache/sources/${package}_$version/${package}_${version#*:}.dsc" \
        "$package" >"$package.log" 2>&1 || { cat "$package.log"; exit 1; }
    sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$package/debian/patches/series" | while read -r name options; do
        patch -d "$package" ${options:--p1} -s --no-backup-if-mismatch <"$package/debian/patches/$name"
    done
}

CFLAGS="$(dpkg-buildflags --get CFLAGS)"
CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CPPFLAGS LDFLAGS
prefix=$work/prefix

echo "Network library: building Debian's libssh2 $libssh2_version"
unpack libssh2 "$libssh2_version"
(
    cd libssh2
    patch -p1 -s --no-backup-if-mismatch <"$netlib/aes-gcm.patch"
    patch -p1 -s --no-backup-if-mismatch <"$netlib/cipher-calls.patch"
    autoreconf -fi >autoreconf.log 2>&1 || { cat autoreconf.log; exit 1; }
    ./configure --prefix="$prefix" --disable-shared --enable-static --with-pic \
        --with-crypto=openssl --with-libz --disable-examples-build --disable-docker-tests \
        --disable-sshd-tests >configure.log 2>&1 || { tail -n 40 configure.log; exit 1; }
    make -C src -j "$jobs" >make.log 2>&1 || { tail -n 40 make.log; exit 1; }
    make -C src install >>make.log 2>&1 && make install-pkgconfigDATA install-includeHEADERS >>make.log 2>&1 \
        || { tail -n 40 make.log; exit 1; }
)

echo "Network library: building Debian's curl $curl_version"
unpack curl "$curl_version"
cd curl
patch -p1 -s --no-backup-if-mismatch <"$netlib/kbd-callback.patch"
patch -p1 -s --no-backup-if-mismatch <"$netlib/sftp-disconnect.patch"
patch -p1 -s --no-backup-if-mismatch <"$netlib/ftp-write-size.patch"
patch -p1 -s --no-backup-if-mismatch <"$netlib/empty-download-retry.patch"
patch -p1 -s --no-backup-if-mismatch <"$netlib/ftp-active-wait.patch"
patch -p1 -s --no-backup-if-mismatch <"$netlib/sftp-lstat-quote.patch"
patch -p1 -s --no-backup-if-mismatch <"$netlib/sftp-blocked-step.patch"
cp "$netlib/tvl_prompt_hook.h" "$bridge/tvl_challenge.h" lib/vssh/
autoreconf -fi >autoreconf.log 2>&1 || { cat autoreconf.log; exit 1; }
# HTTP stays compiled in: the FTP code calls into http.c. The bridge allows
# only ftp, ftps and sftp at run time. A static archive keeps curl_* visible;
# the shared object is linked below.
PKG_CONFIG_PATH=$prefix/lib/pkgconfig ./configure --disable-shared --enable-static --with-pic \
    --disable-symbol-hiding --with-openssl --with-libssh2="$prefix" --with-zlib \
    --with-ca-fallback --without-ca-bundle --without-ca-path \
    --disable-dict --disable-file --disable-gopher --disable-imap --disable-ldap \
    --disable-ldaps --disable-mqtt --disable-pop3 --disable-rtsp --disable-smb \
    --disable-smtp --disable-telnet --disable-tftp --disable-manual --disable-docs \
    --without-libpsl --without-brotli --without-zstd --without-nghttp2 --without-ngtcp2 \
    --without-nghttp3 --without-libidn2 --without-librtmp --without-gssapi --without-libgsasl \
    >configure.log 2>&1 || { tail -n 40 configure.log; exit 1; }
grep -q 'ca fallback:[[:space:]]*yes' configure.log
grep -q "SSH:[[:space:]]*enabled (libssh2)" configure.log

make -C lib -j "$jobs" >make.log 2>&1 || { tail -n 40 make.log; exit 1; }
cc $CFLAGS $CPPFLAGS -fPIC -I"$bridge" -I"$prefix/include" -c "$netlib/tvl_prompt_hook.c" \
    -o tvl_prompt_hook.o
# Both archives go in whole for libcurl's interface and as needed for
# libssh2. -Bsymbolic binds the library's own calls to itself; the version
# script and the SONAME keep it apart from a system libcurl or libssh2 in the
# same process.
cc -shared -o libTervalaneNetwork.so \
    -Wl,--whole-archive lib/.libs/libcurl.a -Wl,--no-whole-archive tvl_prompt_hook.o \
    "$prefix/lib/libssh2.a" \
    -Wl,-Bsymbolic -Wl,--version-script="$netlib/exports.map" \
    -Wl,-soname,libTervalaneNetwork.so -Wl,--no-undefined $LDFLAGS \
    -lssl -lcrypto -lz -lpthread

others=$(nm -D --defined-only libTervalaneNetwork.so | awk '$3 !~ /^curl_/ && $3 != "TERVALANE_NETWORK_1" { print $3 }')
if [ -n "$others" ]; then
    echo "libTervalaneNetwork.so exports more than curl_*: $others" >&2
    exit 1
fi
if readelf -d libTervalaneNetwork.so | grep -q 'NEEDED.*libssh2'; then
    echo "libTervalaneNetwork.so needs the system libssh2" >&2
    exit 1
fi

cc -Iinclude "$netlib/print-versions.c" -o print-versions -ldl
./print-versions "$PWD/libTervalaneNetwork.so" "$curl_version" "$libssh2_version" >tvl_expected_versions.h

# The hook is also compiled for its tests, against the libssh2 it runs with.
mkdir -p "$out.new"
mv libTervalaneNetwork.so tvl_expected_versions.h "$out.new/"
cp -r "$prefix/include" "$out.new/libssh2-include"
rm -rf "$out"
mv "$out.new" "$out"
echo "Network library: built into $out"
