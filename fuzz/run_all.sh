#!/bin/sh
# Runs every fuzz target built in $1 for $2 seconds each (default 60), in a scratch directory,
# with its corpus in fuzz/corpus/<target>. Crashing inputs land in fuzz/crashes/<target>/.
set -eu
build=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  mkdir -p "$here/corpus/$name" "$here/crashes/$name"
  work=$(mktemp -d)
  echo "== $name ($seconds s)"
  (cd "$work" && "$target" -max_total_time="$seconds" -artifact_prefix="$here/crashes/$name/" \
      "$here/corpus/$name") || status=1
  rm -rf "$work"
done
exit $status
