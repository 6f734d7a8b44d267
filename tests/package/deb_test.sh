#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian package: tests/package/deb_test.sh PACKAGE.deb
# Unpacks it into a scratch root, checks that every file a desktop needs is
# there and valid, runs the programs from there, and lints the package
# (lintian errors fail).
set -eu
deb=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/zcom-deb.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() {
    echo "deb_test: $*" >&2
    exit 1
}

dpkg -x "$deb" "$root"
for f in usr/bin/zcom usr/bin/zcom-sim \
    usr/share/applications/zcom.desktop \
    usr/share/icons/hicolor/scalable/apps/zcom.svg \
    usr/share/icons/hicolor/16x16/apps/zcom.png \
    usr/share/icons/hicolor/48x48/apps/zcom.png \
    usr/share/icons/hicolor/256x256/apps/zcom.png \
    usr/share/man/man1/zcom.1.gz usr/share/man/man1/zcom-sim.1.gz \
    usr/share/doc/zcom/copyright usr/share/doc/zcom/changelog.gz \
    usr/share/doc/zcom/examples/at-modem.txt; do
    [ -s "$root/$f" ] || fail "missing or empty: /$f"
done
ls "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null 2>&1 || fail "no metainfo"

# The licence: GPL-3.0-or-later in the copyright file and the metainfo.
grep -qx 'License: GPL-3+' "$root/usr/share/doc/zcom/copyright" || fail "copyright: no GPL-3+"
grep -q '<project_license>GPL-3.0-or-later</project_license>' \
    "$root"/usr/share/metainfo/*.metainfo.xml || fail "metainfo: project_license"
desktop-file-validate "$root/usr/share/applications/zcom.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "metainfo"
for page in zcom zcom-sim; do
    # man's own checks: the page renders without warnings.
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) || fail "man $page"
    [ -z "$out" ] || fail "man $page: $out"
done

version=$(dpkg-deb -f "$deb" Version)
got=$("$root/usr/bin/zcom" --version | head -n 1)
[ "$got" = "zcom $version" ] || fail "zcom --version said '$got', the package is $version"
got=$("$root/usr/bin/zcom-sim" --version | head -n 1)
[ "$got" = "zcom-sim $version" ] || fail "zcom-sim --version said '$got'"
"$root/usr/bin/zcom" --help | grep -q -- "--port NAME" || fail "zcom --help"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/zcom" 2>/dev/null
rc=$?
"$root/usr/bin/zcom" --no-such-option 2>/dev/null
rc2=$?
set -e
[ $rc -eq 1 ] || fail "without a display zcom exited $rc, not 1"
[ $rc2 -eq 2 ] || fail "an unknown option exited $rc2, not 2"

# The English interface is built into the program: it starts with it
# without a word about a missing translation; an unknown language is exit 2.
shot="$root/english.png"
err=$(QT_QPA_PLATFORM=offscreen ZCOM_SCREENSHOT="$shot" ZCOM_SCREENSHOT_DELAY=0 \
    "$root/usr/bin/zcom" --lang en 2>&1) || fail "zcom --lang en: $err"
[ -s "$shot" ] || fail "zcom --lang en showed no window"
case "$err" in *translation*) fail "zcom --lang en: $err" ;; esac
set +e
"$root/usr/bin/zcom" --lang xx 2>/dev/null
rc3=$?
set -e
[ $rc3 -eq 2 ] || fail "an unknown language exited $rc3, not 2"

lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"
echo "deb_test: $deb is good"
