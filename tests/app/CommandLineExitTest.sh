#!/bin/sh
# The programs' command lines as a shell sees them: --help and --version print to standard
# output and end with 0; an unknown switch prints the usage to standard error and ends with 2.
# Usage: CommandLineExitTest.sh PROGRAM
set -u
program=$1
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

for help in --help -h; do
    "$program" "$help" >out 2>err; status=$?
    [ $status -eq 0 ] || fail "$help ended with $status"
    grep -q "^Usage: $name" out || fail "$help printed no usage: $(cat out)"
    grep -q -- "--version" out || fail "$help does not name --version"
    [ -s err ] && fail "$help wrote to standard error: $(cat err)"
done

"$program" --version >out 2>err; status=$?
[ $status -eq 0 ] || fail "--version ended with $status"
grep -q "^$name [0-9]" out || fail "--version printed: $(cat out)"

"$program" --frobnicate >out 2>err; status=$?
[ $status -eq 2 ] || fail "an unknown switch ended with $status"
grep -q -- "--frobnicate" err || fail "the error does not name the switch: $(cat err)"
grep -q "^Usage: $name" err || fail "no usage on standard error: $(cat err)"
[ -s out ] && fail "an unknown switch wrote to standard output: $(cat out)"

# Nothing was made of a switch: no folder or file named after one.
left=$(ls -A | grep -v -x -e out -e err)
[ -z "$left" ] || fail "left behind: $left"
[ $failed -eq 0 ] && echo "ok: $name"
exit $failed
