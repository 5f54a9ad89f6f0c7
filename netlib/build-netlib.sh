#!/usr/bin/env bash
# Builds libTervalaneNetwork from Debian's curl source package (so Debian's
# security patches apply), with our keyboard-interactive hook, into <output>:
#   build-netlib.sh <output> <Debian source version> <netlib folder> <bridge folder>
# <output> is a cache entry keyed by the source version and our patch; a
# finished entry is reused. Not our code: built with Debian's own flags,
# without -Werror or sanitizers.
set -euo pipefail
out=$1 version=$2 netlib=$3 bridge=$4
jobs=${TERVALANE_NETLIB_JOBS:-6}
cache=$(dirname "$out")
mkdir -p "$cache"

# Two build trees may ask for the same entry at once.
exec 9>"$cache/.lock"
flock 9
if [ -f "$out/libTervalaneNetwork.so" ] && [ -f "$out/tvl_expected_versions.h" ]; then
    touch "$out/libTervalaneNetwork.so" "$out/tvl_expected_versions.h"
    exit 0
fi

work=$(mktemp -d "$cache/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
unset MAKEFLAGS MFLAGS MAKELEVEL CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

echo "Network library: fetching Debian's curl $version source"
apt-get source -qq --download-only "curl=$version" >/dev/null
dpkg-source -q --skip-patches -x curl_*.dsc src >/dev/null
cd src

# The series ends with the patches that turn the tree into the GnuTLS and NSS
# flavours; this is the OpenSSL one.
sed -e 's/#.*//' -e '/^[[:space:]]*$/d' debian/patches/series | while read -r name options; do
    case $name in 90_gnutls.patch | 99_nss.patch) continue ;; esac
    patch ${options:--p1} -s --no-backup-if-mismatch <"debian/patches/$name"
done
patch -p1 -s --no-backup-if-mismatch <"$netlib/kbd-callback.patch"
cp "$netlib/tvl_prompt_hook.h" "$bridge/tvl_challenge.h" lib/vssh/

echo "Network library: configuring"
autoreconf -fi >autoreconf.log 2>&1 || { cat autoreconf.log; exit 1; }
CFLAGS="$(dpkg-buildflags --get CFLAGS)"
CPPFLAGS="$(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CPPFLAGS LDFLAGS
# HTTP stays compiled in: Debian's fix for CVE-2023-38039 makes the FTP code
# call into http.c. The bridge allows only ftp, ftps and sftp at run time.
# A static archive keeps curl_* visible; the shared object is linked below.
./configure --disable-shared --enable-static --with-pic --disable-symbol-hiding \
    --with-openssl --with-libssh2 --with-zlib \
    --with-ca-fallback --without-ca-bundle --without-ca-path \
    --disable-dict --disable-file --disable-gopher --disable-imap --disable-ldap \
    --disable-ldaps --disable-mqtt --disable-pop3 --disable-rtsp --disable-smb \
    --disable-smtp --disable-telnet --disable-tftp --disable-manual \
    --without-libpsl --without-brotli --without-zstd --without-nghttp2 --without-ngtcp2 \
    --without-nghttp3 --without-libidn2 --without-librtmp --without-gssapi --without-libgsasl \
    >configure.log 2>&1 || { tail -n 40 configure.log; exit 1; }
grep -q 'ca fallback:[[:space:]]*yes' configure.log

echo "Network library: building"
make -C lib -j "$jobs" >make.log 2>&1 || { tail -n 40 make.log; exit 1; }
cc $CFLAGS $CPPFLAGS -fPIC -I"$bridge" -c "$netlib/tvl_prompt_hook.c" -o tvl_prompt_hook.o
# -Bsymbolic binds the library's own calls to itself; the version script and
# the SONAME keep it apart from a system libcurl in the same process.
cc -shared -o libTervalaneNetwork.so \
    -Wl,--whole-archive lib/.libs/libcurl.a -Wl,--no-whole-archive tvl_prompt_hook.o \
    -Wl,-Bsymbolic -Wl,--version-script="$netlib/exports.map" \
    -Wl,-soname,libTervalaneNetwork.so -Wl,--no-undefined $LDFLAGS \
    -lssh2 -lssl -lcrypto -lz -lpthread

others=$(nm -D --defined-only libTervalaneNetwork.so | awk '$3 !~ /^curl_/ && $3 != "TERVALANE_NETWORK_1" { print $3 }')
if [ -n "$others" ]; then
    echo "libTervalaneNetwork.so exports more than curl_*: $others" >&2
    exit 1
fi

cc -Iinclude "$netlib/print-versions.c" -o print-versions -ldl
./print-versions "$PWD/libTervalaneNetwork.so" >tvl_expected_versions.h

mkdir -p "$out.new"
mv libTervalaneNetwork.so tvl_expected_versions.h "$out.new/"
rm -rf "$out"
mv "$out.new" "$out"
echo "Network library: built into $out"
