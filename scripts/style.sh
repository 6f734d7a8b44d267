#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The style checks of the test command, each failing on any finding:
#   scripts/style.sh format          clang-format --dry-run --Werror over
#                                    every C/C++ file (fuzz corpora excluded)
#   scripts/style.sh shell           shellcheck over the shell scripts
#   scripts/style.sh tidy BUILD-DIR  clang-tidy (.clang-tidy) over the compile
#                                    database of BUILD-DIR, in parallel; files
#                                    whose input is unchanged since a clean
#                                    check are not checked again
#                                    (scripts/tidy.py; ZCOM_TIDY_CACHE=off
#                                    checks them all)
#   scripts/style.sh layers          no #include runs from a lower layer up
#                                    to a higher one (docs/ARCHITECTURE.md)
# ZCOM_JOBS: parallel clang-tidy processes (default: the number of processors).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
sources="app bench fuzz serial tests tools window"

case "${1:-}" in
    format)
        # shellcheck disable=SC2086
        find $sources -path fuzz/corpus -prune -o \
            \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print |
            sort | xargs clang-format --dry-run --Werror
        ;;
    layers)
        # Each rule: the files under FOLDER (but EXCEPT, when given) may not
        # include a header whose path matches PATTERN.
        status=0
        forbid() {
            folder=$1 except=$2 pattern=$3 why=$4
            found=$(find "$folder" \( -name '*.cpp' -o -name '*.h' \) -print | sort |
                { if [ -n "$except" ]; then grep -v "$except"; else cat; fi; } |
                xargs -r grep -HnE "^#include \"($pattern)" || true)
            if [ -n "$found" ]; then
                printf '%s\n' "$found" >&2
                echo "  ^ $why" >&2
                status=1
            fi
        }
        forbid serial/platform "" "serial/[a-z_]+\.h|window/|app/|tools/" \
            "the platform layer is below the engine and everything else"
        forbid serial "" "window/|app/|tools/|tests/|bench/" \
            "the engine is below the window"
        forbid window "" "app/|tools/|tests/|bench/" "the window is below the program"
        forbid window/session "" "window/extension/|window/frm_main\.h" \
            "the port session is below the window and its tools"
        forbid window/extension "" "window/frm_main\.h" \
            "the tools see their host (window/session/tool_host.h), never the window"
        forbid window "^window/extension/" "window/extension/" \
            "the window never includes its tools: the panel is attached from app/"
        exit $status
        ;;
    shell)
        # shellcheck disable=SC2046
        shellcheck scripts/*.sh bench/run.sh .ci/run \
            $(find tests -name '*.sh' | sort)
        ;;
    tidy)
        dir=${2:?usage: $0 tidy BUILD-DIR}
        [ -f "$dir/compile_commands.json" ] || {
            echo "no compile database in $dir" >&2
            exit 2
        }
        log="$dir/clang-tidy.log"
        # Our sources and headers only (scripts/tidy.py), each file's clean
        # result kept under $XDG_CACHE_HOME/zcom/clang-tidy, keyed by its
        # preprocessed text, the command and the configuration: a file is
        # checked again whenever anything it reads has changed.
        if ! python3 "$here/scripts/tidy.py" "$dir" "$here" "${ZCOM_JOBS:-$(nproc)}" "$log" \
            "$sources"; then
            grep -A3 "warning:\|error:" "$log" | head -n 200 >&2
            echo "clang-tidy found problems (all of them: $log)" >&2
            exit 1
        fi
        ;;
    *)
        echo "usage: $0 format | shell | layers | tidy BUILD-DIR" >&2
        exit 2
        ;;
esac
