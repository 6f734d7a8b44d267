#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Brings translations/zcom_en.ts up to date with the program's texts: every
# tr() text of window/ and app/ is added (new ones unfinished, to be
# translated in the file), texts gone from the code are marked obsolete.
# The .qm the program embeds is built from the .ts by CMake.
# Usage: scripts/update-translations.sh [lupdate options...] (e.g. -no-obsolete)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
lupdate=""
for candidate in "${LUPDATE:-}" /usr/lib/qt6/bin/lupdate lupdate-qt6 lupdate; do
    if [ -n "$candidate" ] && command -v "$candidate" >/dev/null 2>&1; then
        lupdate=$candidate
        break
    fi
done
if [ -z "$lupdate" ]; then
    echo "update-translations.sh: lupdate not found (Debian: apt-get install qt6-l10n-tools)" >&2
    exit 1
fi
cd "$here"
"$lupdate" -I "$here" -locations none -source-language zh_CN -target-language en "$@" \
    window app -ts translations/zcom_en.ts
