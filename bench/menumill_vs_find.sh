#!/usr/bin/env bash
# menumill against find and head, whole processes, on a generated tree of
# 100,000 small text files in 1,000 directories. menumill reads every first
# line, takes every size and writes 1,000 menu files; its peers do only the
# reads (find | xargs head -qn1) or only the sizes (find -printf). Goal:
# menumill no slower than the find | xargs head pipeline (ratio 1.0 or
# less). Each command runs once to warm the caches, then the median of the
# timed runs counts. menumill's runs after the first find every menu as it
# would write it, as on a tree that a scheduled run finds unchanged.
#
# Usage: bench/menumill_vs_find.sh [build dir] [runs]   (build, 5)
# Exit code 0 when the goal is met, 1 when it is missed.
set -euo pipefail

build=${1:-build}
runs=${2:-5}
menumill=$(realpath "$build/bin/menumill")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "generating 100,000 files in 1,000 directories under $work ..."
mkdir tree
for ((d = 0; d < 1000; d++)); do
  dir=$(printf 'tree/D%03d' "$d")
  mkdir "$dir"
  for ((f = 0; f < 100; f++)); do
    printf 'Document %d of folder %d\r\nSome text of the document.\r\n' \
      "$f" "$d" >"$dir/F$f.TXT"
  done
done

# menumill without a controlling terminal, so that its console goes to
# standard error (here /dev/null) like the peers' output.
run_menumill() { MYIP=127.0.0.1 setsid -w "$menumill" tree '*.TXT' 2>/dev/null; }
run_head() { find tree -name '*.TXT' -print0 | xargs -0 head -qn1 >/dev/null; }
run_sizes() { find tree -name '*.TXT' -printf '%s %p\n' >/dev/null; }

# Wall time in nanoseconds of one call of $1.
nanoseconds() {
  local start end
  start=$(date +%s%N)
  "$1"
  end=$(date +%s%N)
  echo $((end - start))
}

# The median in seconds of the nanosecond times given.
median_seconds() {
  printf '%s\n' "$@" | sort -n |
    awk '{ t[NR] = $1 } END { printf "%.3f", t[int((NR + 1) / 2)] / 1e9 }'
}

# Rounds of one timed run of each command, so that a change in the
# machine's load between rounds falls on all three alike.
run_menumill
run_head
run_sizes
menumill_ns=() head_ns=() sizes_ns=()
for ((i = 0; i < runs; i++)); do
  menumill_ns+=("$(nanoseconds run_menumill)")
  head_ns+=("$(nanoseconds run_head)")
  sizes_ns+=("$(nanoseconds run_sizes)")
done
menumill_s=$(median_seconds "${menumill_ns[@]}")
head_s=$(median_seconds "${head_ns[@]}")
sizes_s=$(median_seconds "${sizes_ns[@]}")

menus=$(find tree -name 00GOPHER.GOP | wc -l)
lines=$(find tree -name 00GOPHER.GOP -exec cat {} + | wc -l)
if [[ $menus -ne 1000 || $lines -ne 100000 ]]; then
  echo "menumill wrote $menus menus with $lines lines, not 1000 and 100000" >&2
  exit 2
fi

ratio=$(awk -v a="$menumill_s" -v b="$head_s" 'BEGIN { printf "%.2f", a / b }')
printf 'menumill tree *.TXT              %s s\n' "$menumill_s"
printf 'find | xargs head -qn1           %s s\n' "$head_s"
printf 'find -printf (sizes)             %s s\n' "$sizes_s"
printf 'menumill / (find | xargs head)   %s (goal: 1.0 or less)\n' "$ratio"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.0) }'
