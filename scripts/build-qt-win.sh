#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Qt's qtbase (Core, Gui, Widgets, Test, the qwindows platform
# plugin and the style plugin; the offscreen platform for the tests under
# Wine) for 64-bit Windows with mingw-w64, from Debian's own qt6-base source
# package of exactly the installed host Qt version, and installs it into a
# cache folder keyed by that version, the compiler and the options below.
# A second run finds the cache and returns at once.
#
# Usage: scripts/build-qt-win.sh [--print-prefix]
#   --print-prefix  only print the install folder (exit 1 when not built yet)
# Environment:
#   ZCOM_QT_WIN_JOBS   parallel compile jobs (default: nproc)
#   XDG_CACHE_HOME     the cache root (default ~/.cache); Qt goes to
#                      $XDG_CACHE_HOME/zcom/qt-win/<version>-<key>
#
# On success the only line on stdout is the install folder (the Qt prefix to
# pass to CMake as CMAKE_PREFIX_PATH). Progress goes to stderr.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)

say() { printf 'build-qt-win: %s\n' "$*" >&2; }

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
if [ -z "$host_version" ]; then
    say "the host Qt (qt6-base-dev) is not installed; run scripts/install-deps.sh"
    exit 1
fi
cxx=x86_64-w64-mingw32-g++-posix
if ! command -v "$cxx" >/dev/null 2>&1; then
    say "$cxx is missing (Debian package g++-mingw-w64-x86-64-posix)"
    exit 1
fi

# The feature set: what zcom's window needs and nothing else. Bundled third-
# party libraries (there are no mingw builds of them in Debian). OpenGL off
# needs dynamicgl off too; Debian's source has no wintab, so no tablet
# events; direct2d stays on (the Windows font database of 6.4 needs it), but
# not the Direct2D platform plugin (direct2d1_1), which compiles the whole
# Windows platform a second time. No image format plugins (gif, ico): zcom
# reads no images of those kinds, and its icon is a Windows resource. None
# of the widgets, dialogs and text formats zcom does not use either: the
# graphics view, MDI, dock widgets, the calendar and date editors, wizards,
# undo, the font and colour dialogs, ODF/Markdown/PDF text output, QMovie.
options="-DCMAKE_BUILD_TYPE=Release
-DBUILD_SHARED_LIBS=ON
-DQT_BUILD_EXAMPLES=OFF
-DQT_BUILD_TESTS=OFF
-DQT_BUILD_BENCHMARKS=OFF
-DFEATURE_opengl=OFF
-DFEATURE_dynamicgl=OFF
-DFEATURE_opengles2=OFF
-DFEATURE_vulkan=OFF
-DFEATURE_dbus=OFF
-DFEATURE_sql=OFF
-DFEATURE_network=OFF
-DFEATURE_printsupport=OFF
-DFEATURE_concurrent=OFF
-DFEATURE_xml=OFF
-DFEATURE_testlib=ON
-DFEATURE_widgets=ON
-DFEATURE_tabletevent=OFF
-DFEATURE_direct2d=ON
-DFEATURE_direct2d1_1=OFF
-DFEATURE_gif=OFF
-DFEATURE_ico=OFF
-DFEATURE_graphicsview=OFF
-DFEATURE_mdiarea=OFF
-DFEATURE_dockwidget=OFF
-DFEATURE_calendarwidget=OFF
-DFEATURE_wizard=OFF
-DFEATURE_undocommand=OFF
-DFEATURE_fontcombobox=OFF
-DFEATURE_fontdialog=OFF
-DFEATURE_colordialog=OFF
-DFEATURE_textodfwriter=OFF
-DFEATURE_textmarkdownreader=OFF
-DFEATURE_textmarkdownwriter=OFF
-DFEATURE_pdf=OFF
-DFEATURE_movie=OFF
-DFEATURE_icu=OFF
-DFEATURE_jpeg=OFF
-DFEATURE_zstd=OFF
-DFEATURE_system_zlib=OFF
-DFEATURE_system_png=OFF
-DFEATURE_system_freetype=OFF
-DFEATURE_system_harfbuzz=OFF
-DFEATURE_system_pcre2=OFF"
compiler=$("$cxx" -dumpfullversion)
# Raise the recipe number when this script changes how Qt is built.
recipe=3
key=$(printf '%s\n%s\n%s\n' "$options" "$compiler" "$recipe" |
    sha256sum | cut -c1-12)
upstream=${host_version%%+*}
upstream=${upstream%%-*}
cache_root=${XDG_CACHE_HOME:-"$HOME/.cache"}/zcom/qt-win
prefix="$cache_root/$upstream-$key"

if [ "${1:-}" = "--print-prefix" ]; then
    echo "$prefix"
    [ -f "$prefix/.zcom-complete" ]
    exit
fi

if [ -f "$prefix/.zcom-complete" ]; then
    say "found Qt $upstream for Windows in the cache: $prefix"
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache_root"
# One build at a time per cache (two test runs may start together): the
# second waits, then finds the first one's result.
exec 9>"$cache_root/.lock"
if ! flock -n 9; then
    say "another build of Qt for Windows is running; waiting for it"
    flock 9
    if [ -f "$prefix/.zcom-complete" ]; then
        say "found Qt $upstream for Windows in the cache: $prefix"
        echo "$prefix"
        exit 0
    fi
fi

t0=$(date +%s)
jobs=${ZCOM_QT_WIN_JOBS:-$(nproc)}
say "building Qt $upstream (Debian $host_version) for Windows with $jobs jobs into $prefix"

# Debian's source package. apt needs the archive's source entries: derive
# them from the binary ones this machine already uses.
work="$cache_root/work-$upstream-$key"
srcdir=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' 2>/dev/null | head -n 1 || true)
if [ -z "$srcdir" ] || [ ! -f "$srcdir/.zcom-unpacked" ]; then
    rm -rf "$work"
    mkdir -p "$work"
    command -v dpkg-source >/dev/null 2>&1 || "$here/scripts/install-deps.sh" --package
    if ! apt-cache showsrc qt6-base 2>/dev/null | grep -q "^Version: $host_version\$"; then
        list=/etc/apt/sources.list.d/debian.sources
        src=/etc/apt/sources.list.d/zcom-deb-src.sources
        if [ ! -f "$list" ]; then
            say "no $list to derive the source entries from; add deb-src entries by hand"
            exit 1
        fi
        if [ "$(id -u)" -ne 0 ]; then
            say "apt has no source entries; as root run:"
            say "  sed 's/^Types: deb\$/Types: deb-src/' $list > $src && apt-get update"
            exit 1
        fi
        say "enabling the archive's source entries ($src, from $list)"
        sed 's/^Types: deb$/Types: deb-src/' "$list" >"$src"
        apt-get update -qq >&2
    fi
    say "fetching the qt6-base $host_version source"
    (cd "$work" && apt-get source -qq "qt6-base=$host_version" >&2)
    srcdir=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n 1)
    if [ -z "$srcdir" ]; then
        say "apt-get source left no qt6-base folder in $work"
        exit 1
    fi
    touch "$srcdir/.zcom-unpacked"
fi
t1=$(date +%s)

build="$work/build"
gen=""
command -v ninja >/dev/null 2>&1 && gen="-G Ninja"
say "configuring (log: $build/configure.log)"
mkdir -p "$build"
# shellcheck disable=SC2086
if ! cmake -S "$srcdir" -B "$build" $gen \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    $options >"$build/configure.log" 2>&1; then
    tail -n 40 "$build/configure.log" >&2
    say "configure failed; the whole log is $build/configure.log"
    exit 1
fi
t2=$(date +%s)
say "compiling (log: $build/build.log)"
if ! cmake --build "$build" -j "$jobs" >"$build/build.log" 2>&1; then
    grep -n -B2 -A12 'FAILED\|error:' "$build/build.log" | head -n 80 >&2
    say "the build failed; the whole log is $build/build.log"
    exit 1
fi
t3=$(date +%s)
say "installing"
# Into a temporary folder, renamed when complete: an interrupted install
# leaves nothing at $prefix. Qt's install is relocatable (qt.conf-free,
# paths relative to the prefix), so the rename keeps it working.
rm -rf "$prefix" "$prefix.part"
cmake --install "$build" --strip --prefix "$prefix.part" >"$build/install.log" 2>&1
printf 'Qt %s (Debian %s) for mingw-w64 %s\nkey %s\n%s\n' \
    "$upstream" "$host_version" "$compiler" "$key" "$options" >"$prefix.part/.zcom-complete"
mv "$prefix.part" "$prefix"
rm -rf "$work"
t4=$(date +%s)
say "done in $((t4 - t0)) s (source $((t1 - t0)) s, configure $((t2 - t1)) s, compile $((t3 - t2)) s with $jobs jobs, install $((t4 - t3)) s); $(du -sh "$prefix" | cut -f1) in $prefix"
echo "$prefix"
