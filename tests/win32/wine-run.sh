#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one test program under Wine for ctest, and judges it by the result the
# program writes itself, not by Wine's exit code: Wine's loader can crash as
# the process ends ("Inconsistency detected by ld.so: dl-fini.c: 87", exit
# code 127) after every test has passed and the result has been written.
#
# Usage: wine-run.sh WINE KIND PROGRAM [ARGUMENT...]
#   WINE     the wine (wine64) program
#   KIND     gtest: a GoogleTest program (its result: --gtest_output=xml:FILE);
#            qtest: a Qt Test program (its result: -o FILE,xml; its text
#            output still goes to stdout)
#
# Passed when the result is complete and names no failure; then a non-zero
# exit code is reported in a line and ignored. A result that names a failure,
# or none at all (the program crashed, hung, or never started), is a failure
# whatever the exit code. The listing of a GoogleTest program's tests
# (--gtest_list_tests, which ctest asks for before it runs them) writes no
# result: it keeps its exit code.
#
# Windows sees the result file through Wine's drive Z:, which is /.
set -u
if [ $# -lt 3 ]; then
    echo "usage: $0 WINE gtest|qtest PROGRAM [ARGUMENT...]" >&2
    exit 2
fi
wine=$1
kind=$2
shift 2
program=$1

for arg in "$@"; do
    if [ "$arg" = --gtest_list_tests ]; then
        exec "$wine" "$@"
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zcom-wine-run.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
result=$work/result.xml
# tr's operand '\\' is one backslash.
# shellcheck disable=SC1003
winresult=Z:$(printf '%s' "$result" | tr / '\\')

case $kind in
gtest) "$wine" "$@" "--gtest_output=xml:$winresult" ;;
qtest) "$wine" "$@" -o "$winresult,xml" -o -,txt ;;
*)
    echo "wine-run: unknown kind '$kind' (gtest or qtest)" >&2
    exit 2
    ;;
esac
code=$?

# verdict: "passed N" or "failed WHY", from the result file.
verdict() {
    if [ ! -s "$result" ]; then
        echo "failed: it wrote no result"
        return
    fi
    case $kind in
    gtest)
        # <testsuites tests="N" failures="F" disabled="D" errors="E" ...>,
        # written whole at the end of the run.
        head=$(grep -o '<testsuites [^>]*>' "$result" | head -n 1)
        attr() { printf '%s\n' "$head" | sed -n "s/.* $1=\"\([0-9]*\)\".*/\1/p"; }
        tests=$(attr tests)
        failures=$(attr failures)
        errors=$(attr errors)
        if [ -z "$tests" ] || [ -z "$failures" ] || [ -z "$errors" ] ||
            ! grep -q '</testsuites>' "$result"; then
            echo "failed: its result is incomplete"
        elif [ "$failures" -ne 0 ] || [ "$errors" -ne 0 ]; then
            echo "failed: $failures of $tests tests failed, $errors errors"
        else
            echo "passed $tests tests"
        fi
        ;;
    qtest)
        # <TestCase> ... <TestFunction name="f"> <Incident type="pass|fail|
        # xpass|skip|..."/> ... </TestCase>, closed when the run ends.
        functions=$(grep -c '<TestFunction ' "$result")
        failed=$(grep -c '<Incident type="\(fail\|xpass\)"' "$result")
        if ! grep -q '</TestCase>' "$result"; then
            echo "failed: its result ends before the last test function"
        elif [ "$failed" -ne 0 ]; then
            echo "failed: $failed failures in $functions test functions"
        else
            echo "passed $functions test functions"
        fi
        ;;
    esac
}

name=$(basename "$program")
judged=$(verdict)
case $judged in
passed*)
    if [ $code -ne 0 ]; then
        echo "wine-run: $name: ${judged#passed } passed by its own result, but Wine" \
            "exited with code $code: judged passed" >&2
    fi
    exit 0
    ;;
*)
    echo "wine-run: $name: ${judged#failed: } (exit code $code): judged failed" >&2
    [ $code -ne 0 ] && exit $code
    exit 1
    ;;
esac
