#!/usr/bin/env bash
# menumill against find and head, whole processes, on a generated tree of
# 100,000 small text files in 1,000 directories. menumill reads every first
# line, takes every size and makes 1,000 menus; its peers do only the reads
# (find | xargs head -qn1) or only the sizes (find -printf). Each command
# runs once to warm the caches, then in rounds of one timed run each, so
# that a change in the machine's load falls on all alike; medians count.
#
# menumill is timed three ways: a rerun on the unchanged tree, as a
# scheduled run mostly finds it (every menu read and compared, none
# written); a first run, every menu created (the menus are removed before
# the run, untimed); and a run where every menu changed (MYIP differs from
# the run before), each replacing an earlier menu file. Goal: the rerun no
# slower than the find | xargs head pipeline (ratio 1.0 or less); the
# other two are reported beside it.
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
host=127.0.0.1
run_menumill() { MYIP=$host setsid -w "$menumill" tree '*.TXT' 2>/dev/null; }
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

run_menumill
run_head
run_sizes
rerun_ns=() first_ns=() changed_ns=() head_ns=() sizes_ns=()
for ((i = 0; i < runs; i++)); do
  rerun_ns+=("$(nanoseconds run_menumill)")
  head_ns+=("$(nanoseconds run_head)")
  # The menus replaced are on disk, as menus written a day before are.
  sync
  host=127.0.0.2
  changed_ns+=("$(nanoseconds run_menumill)")
  sizes_ns+=("$(nanoseconds run_sizes)")
  find tree -name 00GOPHER.GOP -delete
  sync
  host=127.0.0.1
  first_ns+=("$(nanoseconds run_menumill)")
done
rerun_s=$(median_seconds "${rerun_ns[@]}")
first_s=$(median_seconds "${first_ns[@]}")
changed_s=$(median_seconds "${changed_ns[@]}")
head_s=$(median_seconds "${head_ns[@]}")
sizes_s=$(median_seconds "${sizes_ns[@]}")

menus=$(find tree -name 00GOPHER.GOP | wc -l)
lines=$(find tree -name 00GOPHER.GOP -exec cat {} + | wc -l)
if [[ $menus -ne 1000 || $lines -ne 100000 ]]; then
  echo "menumill wrote $menus menus with $lines lines, not 1000 and 100000" >&2
  exit 2
fi

ratio() { awk -v a="$1" -v b="$head_s" 'BEGIN { printf "%.2f", a / b }'; }
ratio=$(ratio "$rerun_s")
row() { printf '%-34s %s s  %s\n' "$1" "$2" "$3"; }
row 'menumill tree *.TXT, rerun' "$rerun_s" "$ratio (goal: 1.0 or less)"
row 'menumill, first run' "$first_s" "$(ratio "$first_s")"
row 'menumill, every menu changed' "$changed_s" "$(ratio "$changed_s")"
row 'find | xargs head -qn1' "$head_s" "1.00"
row 'find -printf (sizes)' "$sizes_s" "$(ratio "$sizes_s")"
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.0) }'
