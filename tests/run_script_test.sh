#!/bin/sh
# Runs one .tws script with the tarnwick program in a fresh temporary directory and compares
# what it prints (standard output, then "exit N") with the script's .out file. The script runs
# with --echo, so each statement's line ("12> put Tarnwick(19)") stands before its answers and
# a failing diff names the call it belongs to.
set -u
bin=$1
script=$2
expected=${script%.tws}.out
dir=$(mktemp -d "${TMPDIR:-/tmp}/tws.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
"$bin" --echo "$script" >actual.txt 2>stderr.txt
echo "exit $?" >>actual.txt
if ! diff -u "$expected" actual.txt; then
  echo "--- stderr:"; cat stderr.txt
  exit 1
fi
# A sanitizer report on stderr fails the test even when the output matched.
if grep -q -E 'Sanitizer|runtime error:' stderr.txt; then cat stderr.txt; exit 1; fi
exit 0
