#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds zcom for 64-bit Windows with mingw-w64: the port engine, the
# window, zcom.exe and the tests, against the Qt for Windows that
# scripts/build-qt-win.sh builds once and caches; then the folder a Windows
# user runs zcom from, and its zip:
#   <build-dir>/dist/zcom-<version>-win64/      zcom.exe, Qt, runtime, README
#   <build-dir>/zcom-<version>-win64.zip
#
# Usage: scripts/build-win.sh [build-dir] [extra cmake args...]
# Default build dir: build-win/.
# ZCOM_WIN_ENGINE_ONLY=1 builds only the engine and its tests (no Qt needed).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build-win"}
[ $# -gt 0 ] && shift
gen=""
command -v ninja >/dev/null 2>&1 && gen="-G Ninja"
jobs=${ZCOM_JOBS:-$(nproc)}

if [ "${ZCOM_WIN_ENGINE_ONLY:-0}" = "1" ]; then
    # shellcheck disable=SC2086
    cmake -S "$here" -B "$dir" $gen \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZCOM_ENGINE_ONLY=ON -DZCOM_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    exit 0
fi

qt=$("$here/scripts/build-qt-win.sh")

# shellcheck disable=SC2086
cmake -S "$here" -B "$dir" $gen \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZCOM_QT_WIN="$qt" \
    -DZCOM_ENGINE_ONLY=OFF -DZCOM_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$jobs"

# The folder to unzip: the program, the Qt DLLs it loads, the platform plugin
# and the native widget style, the compiler's runtime DLLs that Qt's DLLs
# need, Qt's Chinese translation of its own dialogs, a README and the
# licences of what is shipped.
version=$(sed -n 's/^project(zcom VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name="zcom-$version-win64"
dist="$dir/dist/$name"
rm -rf "$dir/dist" "$dir/$name.zip"
mkdir -p "$dist/platforms" "$dist/styles" "$dist/translations" "$dist/licenses"
x86_64-w64-mingw32-strip -o "$dist/zcom.exe" "$dir/app/zcom.exe"
for lib in Qt6Core Qt6Gui Qt6Widgets; do
    cp "$qt/bin/$lib.dll" "$dist/"
done
cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
gcclib=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
for dll in libgcc_s_seh-1.dll libstdc++-6.dll; do
    cp "$gcclib/$dll" "$dist/" 2>/dev/null ||
        cp "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")" "$dist/"
done
cp /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll "$dist/"
# zlib (the send tools' CRC-32).
cp /usr/x86_64-w64-mingw32/lib/zlib1.dll "$dist/"
for dll in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll zlib1.dll; do
    x86_64-w64-mingw32-strip --strip-unneeded "$dist/$dll"
done
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$dist/translations/"
# zcom itself: GPL version 3 or later, with Windows line ends for Notepad.
sed 's/$/\r/' "$here/COPYING" >"$dist/licenses/zcom-GPL-3.txt"
cp /usr/share/common-licenses/LGPL-3 "$dist/licenses/Qt-LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$dist/licenses/GCC-runtime-GPL-3.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$dist/licenses/mingw-w64.txt"
cp /usr/share/doc/libz-mingw-w64/copyright "$dist/licenses/zlib.txt"
# Windows line ends for Notepad.
sed "s/@VERSION@/$version/; s/\$/\r/" "$here/app/README-windows.txt" >"$dist/README.txt"

# Every DLL a shipped file imports must be shipped or be part of Windows.
missing=$(for f in "$dist"/*.exe "$dist"/*.dll "$dist"/*/*.dll; do
    x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'
done | sort -u | while read -r dll; do
    [ -f "$dist/$dll" ] && continue
    [ -f "/usr/x86_64-w64-mingw32/lib/lib$(echo "$dll" | tr '[:upper:]' '[:lower:]' | sed 's/\.dll$//').a" ] && continue
    case $(echo "$dll" | tr '[:upper:]' '[:lower:]') in
    api-ms-win-*) continue ;;
    esac
    echo "$dll"
done)
if [ -n "$missing" ]; then
    echo "build-win: the program folder lacks: $missing" >&2
    exit 1
fi

(cd "$dir/dist" && zip -qr9 "../$name.zip" "$name")
echo "build-win: $dir/$name.zip ($(du -h "$dir/$name.zip" | cut -f1))" >&2
