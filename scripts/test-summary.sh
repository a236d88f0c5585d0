#!/usr/bin/env bash
# Ends `make test` with what it skipped: each real-data suite that found no
# data says so in its test log (one line naming the folder it looked for).
# Usage: scripts/test-summary.sh BUILD_DIR...
set -u
skipped=0
for dir in "$@"; do
  log="$dir/Testing/Temporary/LastTest.log"
  [ -f "$log" ] || continue
  while IFS= read -r line; do
    echo "  $dir: $line"
    skipped=$((skipped + 1))
  done < <(grep -h '^real_[a-z_]*: skipped: ' "$log" | sort -u)
done
if [ "$skipped" -eq 0 ]; then
  echo "make test: every suite ran, none skipped."
else
  echo "make test: passed, with $skipped real-data suite runs skipped (listed above); set QV_TESTDATA to a folder with maps/ and librequake/ to run them."
fi
