#!/usr/bin/env bash
# menumill against find and head, whole processes, on a generated tree of
# 100,000 small text files in 1,000 directories. menumill reads every first
# line, takes every size and makes 1,000 menus; its peers do only the reads
# (find | xargs head -qn1) or only the sizes (find -printf), each writing
# a file as menumill does. Before timing, the titles and sizes in
# menumill's menus must be the pipeline's first lines and find's sizes
# (in KB, rounded up), file by file; the script fails otherwise. Then the
# commands run in rounds of one timed run each, menumill and its peers
# taking turns to go first, so that a change in the machine's load falls
# on all alike. Printed: medians with [min-max] of the rounds, and of the
# per-round ratios against the pipeline.
#
# menumill is timed three ways: a rerun on the unchanged tree, as a
# scheduled run mostly finds it (every menu read and compared, none
# written); a first run, every menu created (the menus are removed before
# the run, untimed); and a run where every menu changed (MYIP differs from
# the run before), each replacing an earlier menu file. Goals, as the
# median of the per-round ratios to the find | xargs head pipeline: the
# rerun 0.5 or less, the first run 0.8 or less, every menu changed 0.8 or
# less. menumill spreads its directories over up to 4 workers, the
# pipeline is one find and the heads xargs starts one after another.
#
# Usage: bench/menumill_vs_find.sh [build dir] [runs] [directories]
#   (build, 5, 1000; each directory holds 100 files)
# Exit code 0 when every goal is met, 1 when one is missed, 2 when the
# check before timing fails.
set -euo pipefail

build=${1:-build}
runs=${2:-5}
dirs=${3:-1000}
menumill=$(realpath "$build/bin/menumill")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "generating $((dirs * 100)) files in $dirs directories under $work ..."
mkdir tree
for ((d = 0; d < dirs; d++)); do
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
run_head() { find tree -name '*.TXT' -print0 | xargs -0 head -qn1 >head.txt; }
run_sizes() { find tree -name '*.TXT' -printf '%s %p\n' >sizes.txt; }

# The check: "path<TAB>title" and "path<TAB>KB" from the menus, against the
# same from the peers (head with file names here, so that the titles can be
# matched to their files; the timed run keeps -q).
check() {
  find tree -name 00GOPHER.GOP -exec cat {} + | tr -d '\r' | awk -F'\t' -v top="$PWD/" '
    /^0/ { d = substr($1, 2); match(d, /^ *[0-9]+KB +/)
           kb = substr(d, 1, RLENGTH); gsub(/[ KB]/, "", kb)
           path = substr($2, 2); sub("^" top, "", path)
           print path "\t" substr(d, RLENGTH + 1) >"menu-titles.txt"
           print path "\t" kb >"menu-sizes.txt" }'
  find tree -name '*.TXT' -print0 | xargs -0 head -n1 | tr -d '\r' |
    awk '/^==> / { path = substr($0, 5, length($0) - 8); next }
         /./ { print path "\t" $0 }' >peer-titles.txt
  run_sizes
  awk '{ print $2 "\t" int(($1 + 1023) / 1024) }' sizes.txt >peer-sizes.txt
  local kind
  for kind in titles sizes; do
    sort -o "menu-$kind.txt" "menu-$kind.txt"
    sort -o "peer-$kind.txt" "peer-$kind.txt"
    if ! cmp -s "menu-$kind.txt" "peer-$kind.txt"; then
      echo "menumill's $kind differ from the peers':" >&2
      diff "menu-$kind.txt" "peer-$kind.txt" | head -10 >&2 || true
      exit 2
    fi
  done
  echo "checked: $(wc -l <menu-titles.txt) titles and sizes, as the peers give them"
}

# Wall time in microseconds of one call of $1, appended to the array $2.
timed() {
  local start=$EPOCHREALTIME
  "$1"
  local end=$EPOCHREALTIME
  eval "$2+=($((${end/./} - ${start/./})))"
}

# "median min max" of the numbers on standard input, scaled by factor.
spread() {
  sort -g | awk -v f="$1" '{ v[NR] = $1 * f }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.3f %.3f %.3f", m, v[1], v[NR] }'
}

run_menumill
check
run_head
rerun_us=() first_us=() changed_us=() head_us=() sizes_us=()
for ((i = 0; i < runs; i++)); do
  # Odd rounds time the peers first.
  if ((i % 2)); then timed run_head head_us; fi
  timed run_menumill rerun_us
  if ((i % 2 == 0)); then timed run_head head_us; fi
  # The menus replaced are on disk, as menus written a day before are.
  sync
  host=127.0.0.2
  if ((i % 2)); then timed run_sizes sizes_us; fi
  timed run_menumill changed_us
  if ((i % 2 == 0)); then timed run_sizes sizes_us; fi
  find tree -name 00GOPHER.GOP -delete
  sync
  host=127.0.0.1
  timed run_menumill first_us
done
check

# Printed: seconds median [min-max], the per-round ratio to the pipeline,
# and the goal of the ratio's median, if any, with whether it is met.
missed=0
row() {
  local -n times=$2
  local ratio goal=${3:-} verdict=
  ratio=$(for ((i = 0; i < runs; i++)); do
            echo "${times[i]} ${head_us[i]}"; done |
          awk '{ print $1 / $2 }' | spread 1)
  if [[ -n $goal ]]; then
    if awk -v r="${ratio%% *}" -v g="$goal" 'BEGIN { exit !(r <= g) }'; then
      verdict="goal <= $goal: met"
    else
      verdict="goal <= $goal: MISSED"
      missed=1
    fi
  fi
  printf '%-30s %-24s %-20s %s\n' "$1" "$(printf '%.3f [%.3f-%.3f]' \
    $(printf '%s\n' "${times[@]}" | spread 0.000001))" \
    "$(printf '%.2f [%.2f-%.2f]' $ratio)" "$verdict"
}
printf '%s directories, %d rounds; seconds and ratio to find | xargs head: median [min-max]\n' \
  "$dirs" "$runs"
row 'menumill tree *.TXT, rerun' rerun_us 0.5
row 'menumill, first run' first_us 0.8
row 'menumill, every menu changed' changed_us 0.8
row 'find | xargs head -qn1' head_us
row 'find -printf (sizes)' sizes_us
exit "$missed"
