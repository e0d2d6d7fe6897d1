#!/bin/sh
# Runs every fuzz target built in $1 for $2 seconds each (default 60), in a scratch directory,
# with its corpus in fuzz/corpus/<target> (which grows) and the seeds made at build time
# ($1/fuzz/seeds/<target>). Crashing inputs land in fuzz/crashes/<target>/; each target's own
# output goes to $1/fuzz/logs/<target>.log. Prints, per target, the inputs executed and the
# coverage reached; exits 1 when a target found a fault.
set -eu
build=$(cd "$1" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
logs="$build/fuzz/logs"
mkdir -p "$logs"
status=0
found=0
for target in "$build"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  mkdir -p "$here/corpus/$name" "$here/crashes/$name"
  seeds="$build/fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  work=$(mktemp -d)
  echo "== $name ($seconds s)"
  log="$logs/$name.log"
  if (cd "$work" && "$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$here/crashes/$name/" "$here/corpus/$name" $seeds) >"$log" 2>&1; then
    result=ok
  else
    result=FAULT
    status=1
    tail -n 40 "$log"
  fi
  rm -rf "$work"
  # The last status line of libFuzzer ("#N ... cov: C ft: F corp: K/...") and its final stats.
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  line=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(printf '%s\n' "$line" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  ft=$(printf '%s\n' "$line" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  corp=$(printf '%s\n' "$line" | sed -n 's/.* corp: \([0-9]*\).*/\1/p')
  echo "$name: $result, ${runs:-?} executions, coverage ${cov:-?} edges (${ft:-?} features)," \
    "corpus ${corp:-?} inputs"
done
if [ "$found" = 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi
exit $status
