#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# wine-run.sh, the Wine lane's judge of a test program, with fake programs
# under a fake Wine: each fake writes a result (or none) where it is told and
# exits with a chosen code; the judge's exit code and its line are checked.
#
# Usage: wine_run_test.sh   (from ctest; needs only sh)
set -u
here=$(cd "$(dirname "$0")" && pwd)
judge=$here/wine-run.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/zcom-wine-run-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The fake Wine runs the program, its Windows paths (Z:\...) made Unix ones,
# as Wine's drive Z: is /.
cat >"$work/wine" <<'EOF'
#!/bin/sh
program=$1
shift
for arg in "$@"; do
    case $arg in
    *Z:\\*) arg=$(printf '%s' "$arg" | sed 's/Z:\\/\//; s/\\/\//g') ;;
    esac
    set -- "$@" "$arg"
    shift
done
exec "$program" "$@"
EOF

# fake NAME WRITES CODE: a test program that writes the result WRITES (a
# file in $work/results, or "none") where its arguments say (GoogleTest's or
# Qt Test's way) and exits with CODE, after Wine's loader message when CODE
# is 127.
fake() {
    cat >"$work/$1" <<EOF
#!/bin/sh
echo "[  PASSED  ] as the fake prints it"
out=""
while [ \$# -gt 0 ]; do
    case \$1 in
    --gtest_output=xml:*) out=\${1#--gtest_output=xml:} ;;
    -o) case \$2 in *,xml) out=\${2%,xml} ;; esac; shift ;;
    --gtest_list_tests) echo "Suite."; echo "  Case"; exit $3 ;;
    esac
    shift
done
[ "$2" = none ] || cp "$work/results/$2" "\$out"
[ $3 -eq 127 ] && echo "Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion" >&2
exit $3
EOF
}

mkdir -p "$work/results"
cat >"$work/results/gtest-pass" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="3" failures="0" disabled="0" errors="0" time="0.1" timestamp="2027-01-01T00:00:00" name="AllTests">
  <testsuite name="S" tests="3" failures="0" disabled="0" skipped="0" errors="0" time="0.1">
    <testcase name="A" status="run" result="completed" time="0.01" classname="S" />
  </testsuite>
</testsuites>
EOF
sed 's/<testsuites tests="3" failures="0"/<testsuites tests="3" failures="1"/' \
    "$work/results/gtest-pass" >"$work/results/gtest-fail"
head -n 3 "$work/results/gtest-pass" >"$work/results/gtest-cut"
cat >"$work/results/qtest-pass" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<TestCase name="T">
<Environment><QtVersion>6.4.2</QtVersion></Environment>
<TestFunction name="initTestCase">
<Incident type="pass" file="" line="0" />
</TestFunction>
<TestFunction name="rows">
<Incident type="skip" file="t.cpp" line="9"><DataTag><![CDATA[a]]></DataTag></Incident>
<Incident type="pass" file="" line="0"><DataTag><![CDATA[b]]></DataTag></Incident>
</TestFunction>
<Duration msecs="3"/>
</TestCase>
EOF
sed 's/<Incident type="pass" file="" line="0"><DataTag>/<Incident type="fail" file="t.cpp" line="9"><DataTag>/' \
    "$work/results/qtest-pass" >"$work/results/qtest-fail"
head -n 6 "$work/results/qtest-pass" >"$work/results/qtest-cut"

failures=0
# case KIND WRITES CODE WANT-CODE WANT-LINE [ARGUMENT...]: WANT-LINE is a part
# of the judge's line, or "" for no line.
case_() {
    kind=$1 writes=$2 code=$3 want=$4 line=$5
    shift 5
    name=$kind-$writes-$code${1:+-list}
    fake "$name" "$writes" "$code"
    chmod +x "$work/wine" "$work/$name"
    "$judge" "$work/wine" "$kind" "$work/$name" "$@" >"$work/$name.out" 2>"$work/$name.err"
    got=$?
    said=$(grep '^wine-run: ' "$work/$name.err")
    bad=""
    [ "$got" -eq "$want" ] || bad="exit code $got, not $want"
    if [ -z "$line" ]; then
        [ -z "$said" ] || bad="$bad; said '$said'"
    else
        case $said in
        *"$line"*) ;;
        *) bad="$bad; said '$said', not '... $line ...'" ;;
        esac
    fi
    grep -q 'PASSED  \] as the fake prints it' "$work/$name.out" ||
        bad="$bad; the program's output did not come through"
    if [ -n "$bad" ]; then
        echo "FAIL $name: $bad"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

# kind  writes       code  judged  the line
case_ gtest gtest-pass 0 0 ""
case_ gtest gtest-pass 127 0 "3 tests passed by its own result, but Wine exited with code 127: judged passed"
case_ gtest gtest-fail 1 1 "1 of 3 tests failed"
case_ gtest gtest-fail 0 1 "1 of 3 tests failed, 0 errors (exit code 0): judged failed"
case_ gtest gtest-cut 127 127 "its result is incomplete"
case_ gtest none 127 127 "it wrote no result (exit code 127): judged failed"
case_ gtest none 0 1 "it wrote no result (exit code 0)"
case_ qtest qtest-pass 0 0 ""
case_ qtest qtest-pass 127 0 "2 test functions passed by its own result, but Wine exited with code 127"
case_ qtest qtest-fail 1 1 "1 failures in 2 test functions"
case_ qtest qtest-cut 127 127 "its result ends before the last test function"
case_ qtest none 127 127 "it wrote no result"
# The listing ctest asks a GoogleTest program for keeps its exit code.
case_ gtest none 0 0 "" --gtest_list_tests
case_ gtest none 3 3 "" --gtest_list_tests

if [ $failures -ne 0 ]; then
    echo "$failures cases failed"
    exit 1
fi
echo "all cases passed"
