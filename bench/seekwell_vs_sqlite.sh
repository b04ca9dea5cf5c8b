#!/usr/bin/env bash
# Seekwell against the sqlite3 shell, whole processes, on a generated table
# of 1,000,000 records (key NAME, non-key CITY, two numbers): an exact search
# on the key, a prefix search on it, and a search on the non-key field. Each
# pair answers the same question from the same records with the same output,
# checked byte for byte before timing: the shell writes the very text of
# RESULTS.TXT into a file. Prints the mean milliseconds per process (best
# of several interleaved rounds) and the ratio Seekwell / shell; the goal is
# 1.0 or less for every search.
#
# Usage: bench/seekwell_vs_sqlite.sh [BUILD_DIR] [RECORDS]
#   BUILD_DIR  the build directory, default ./build (programs in bin/)
#   RECORDS    default 1000000
# Environment: RUNS (per round, default 200; a tenth of it for the non-key
# search), ROUNDS (default 5).
set -euo pipefail

# Seekwell writes its console to the controlling terminal: run detached, so
# that the runs are as a Gopher server starts them and the screen stays
# quiet.
if [[ -z ${SEEKWELL_BENCH_DETACHED:-} ]] && { : </dev/tty; } 2>/dev/null; then
  SEEKWELL_BENCH_DETACHED=1 exec setsid -w "$0" "$@"
fi

build=${1:-build}
records=${2:-1000000}
runs=${RUNS:-200}
rounds=${ROUNDS:-5}
bin=$(cd "$build/bin" && pwd)
command -v sqlite3 >/dev/null || { echo "sqlite3 not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "making $records records in $work ..."
"$bin/seekwell_bench_table" "$work" "$records"
. ./terms.sh
cp "$bin/Seekwell" ./Seekwell
unset MYIP

heading="SELECT char(9, 9) || 'The results of your last search' || char(13);"
# One record block of RESULTS.TXT; the shell ends each row with LF.
block="SELECT
  'NAME        : ' || name || char(13, 10) ||
  'CITY        : ' || city || char(13, 10) ||
  'AGE         : ' || age || char(13, 10) ||
  'BALANCE     : ' || CAST(balance AS INTEGER) || char(13, 10) || char(13)
FROM people"

Seekwell() { ./Seekwell "$@" >/dev/null 2>&1 || true; }
Shell() { sqlite3 -readonly people.sqlite "$1" >shell.txt 2>/dev/null; }

# Mean milliseconds per run of the command over n runs.
MeanMillis() {
  local n=$1 start end i
  shift
  start=$(date +%s%N)
  for ((i = 0; i < n; ++i)); do "$@"; done
  end=$(date +%s%N)
  echo $(((end - start) / n / 1000))  # microseconds
}

# Compare label n seekwell-args... -- sql
Compare() {
  local label=$1 n=$2
  shift 2
  local args=()
  while [[ $1 != -- ]]; do args+=("$1"); shift; done
  local sql="$heading $2"

  Seekwell "${args[@]}"
  Shell "$sql"
  if ! cmp -s RESULTS.TXT shell.txt; then
    echo "$label: the outputs differ" >&2
    diff <(od -c RESULTS.TXT) <(od -c shell.txt) | head -20 >&2
    exit 1
  fi
  local size best_seekwell= best_shell= t round
  size=$(wc -c <RESULTS.TXT)
  for ((round = 0; round < rounds; ++round)); do
    t=$(MeanMillis "$n" Seekwell "${args[@]}")
    [[ -z $best_seekwell || $t -lt $best_seekwell ]] && best_seekwell=$t
    t=$(MeanMillis "$n" Shell "$sql")
    [[ -z $best_shell || $t -lt $best_shell ]] && best_shell=$t
  done
  awk -v label="$label" -v size="$size" -v a="$best_seekwell" \
      -v b="$best_shell" 'BEGIN {
    printf "%-30s %8d %12.2f %12.2f %8.2f\n", label, size, a / 1000, b / 1000, a / b
  }'
}

printf '%-30s %8s %12s %12s %8s\n' search bytes "Seekwell ms" "sqlite3 ms" ratio
Compare "exact key NAME=$EXACT_NAME" "$runs" \
  PEOPLE NAME "$EXACT_NAME" -- \
  "$block WHERE name = '$EXACT_NAME';"
Compare "prefix key NAME=$PREFIX*" "$runs" \
  PEOPLE NAME "$PREFIX*" -- \
  "$block WHERE name >= '$PREFIX' AND name < '$PREFIX_END'
     ORDER BY name LIMIT 1;"
Compare "non-key CITY=$CITY" "$((runs / 10 > 0 ? runs / 10 : 1))" \
  PEOPLE CITY "$CITY" -- \
  "$block WHERE city = '$CITY' ORDER BY name;"
