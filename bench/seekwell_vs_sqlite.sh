#!/usr/bin/env bash
# Seekwell against two peers, whole processes, on a generated table of
# 1,000,000 records (key NAME, CITY of about 100 values, AMOUNT, SINCE):
#   - the sqlite3 shell, its matches of a non-key field sorted by NAME;
#   - seekwell_peer, a C program that opens the same table file with SQLite
#     and runs one statement: one indexed look-up of the key, or one scan in
#     key order.
# Four searches: exact and prefix on the key, exact (about 10,000 matches)
# and prefix (about 25,000) on the non-key CITY; then the visitor's search
# (Seekwell -i) of the key in small letters and of the CITY prefix. Before timing, each peer's
# output must be byte for byte Seekwell's RESULTS.TXT, else the script fails;
# both peers write a real file per run, as Seekwell does.
#
# Timing: ROUNDS rounds; in each, the three programs run the search in turn,
# RUNS times each, the order turning from one turn to the next, so that a
# change in the machine's load falls on all three alike. Printed: the median
# milliseconds per process with the spread of the rounds (min-max), and the
# median of the per-round ratios with theirs.
# Goals, on the median ratios: Seekwell / shell 1.0 or less for every
# search; Seekwell / peer 1.05 or less for the exact key search and 1.2 or
# less for the non-key ones. Exit code 0 when every goal holds, 1 otherwise.
# Exit code 2 when a peer's answer differs from Seekwell's.
#
# Usage: bench/seekwell_vs_sqlite.sh [BUILD_DIR] [RECORDS]
#   BUILD_DIR  the build directory, default ./build (programs in bin/)
#   RECORDS    default 1000000
# Environment: RUNS (runs of each program per round for the key searches,
# default 40; a tenth of it, at least 2, for the non-key ones), ROUNDS
# (default 11).
set -euo pipefail

# Seekwell writes its console to the controlling terminal: run detached, so
# that the runs are as a Gopher server starts them and the screen stays
# quiet.
if [[ -z ${SEEKWELL_BENCH_DETACHED:-} ]] && { : </dev/tty; } 2>/dev/null; then
  SEEKWELL_BENCH_DETACHED=1 exec setsid -w "$0" "$@"
fi

build=${1:-build}
records=${2:-1000000}
runs=${RUNS:-40}
rounds=${ROUNDS:-11}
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
PREFIX_NAME=$(sqlite3 people.sqlite "SELECT min(name) FROM people WHERE name >= '$PREFIX'")

heading="SELECT char(9, 9) || 'The results of your last search' || char(13);"
# One record block of RESULTS.TXT; the shell ends each row with LF. SINCE
# is a day number, day 1 being 1 January of year 1 (Julian day 1721425.5).
block="SELECT
  'NAME        : ' || name || char(13, 10) ||
  'CITY        : ' || city || char(13, 10) ||
  'AMOUNT      : ' || CAST(amount AS INTEGER) || char(13, 10) ||
  'SINCE       : ' || strftime('%d', since + 1721424.5) || ' ' ||
    substr('JanFebMarAprMayJunJulAugSepOctNovDec',
           3 * CAST(strftime('%m', since + 1721424.5) AS INTEGER) - 2, 3) ||
    ' ' || strftime('%Y', since + 1721424.5) || char(13, 10) || char(13)
FROM people"

Seekwell() { ./Seekwell "$@" >/dev/null 2>&1 || true; }
Shell() { sqlite3 -readonly people.sqlite "$1" >shell.txt 2>/dev/null; }
Peer() { "$bin/seekwell_peer" PEOPLE.DB "$1" "$2" peer.txt; }

# Runs the command once and adds its microseconds to the named total.
Timed() {
  local -n total=$1
  shift
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  total=$((total + ${end/./} - ${start/./}))
}

# "median min max" of the numbers on standard input, scaled by factor.
Spread() {
  sort -g | awk -v f="$1" '{ v[NR] = $1 * f }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.2f %.2f %.2f", m, v[1], v[NR] }'
}

failed=0
# Goal check: the median ratio at most the goal. It runs in a command
# substitution, a subshell: the caller marks a miss from its "MISSED".
Goal() {
  if awk -v r="$1" -v g="$2" 'BEGIN { exit !(r <= g) }'; then
    echo "<= $2"
  else
    echo "MISSED $2"
  fi
}

# Compare label n peer-goal peer-kind peer-term seekwell-args... -- sql
Compare() {
  local label=$1 n=$2 peer_goal=$3 peer_kind=$4 peer_term=$5
  shift 5
  local args=()
  while [[ $1 != -- ]]; do args+=("$1"); shift; done
  local sql="$heading $2"

  Seekwell "${args[@]}"
  Shell "$sql"
  Peer "$peer_kind" "$peer_term"
  local other
  for other in shell.txt peer.txt; do
    if ! cmp -s RESULTS.TXT "$other"; then
      echo "$label: $other differs from RESULTS.TXT" >&2
      diff <(od -c RESULTS.TXT) <(od -c "$other") | head -20 >&2 || true
      exit 2
    fi
  done
  local matches round turn i a b c
  matches=$(grep -c '^NAME ' RESULTS.TXT || true)
  : >times.txt
  for ((round = 0; round < rounds; ++round)); do
    a=0 b=0 c=0
    for ((i = 0; i < n; ++i)); do
      for ((turn = 0; turn < 3; ++turn)); do
        case $(((i + turn) % 3)) in
          0) Timed a Seekwell "${args[@]}" ;;
          1) Timed b Shell "$sql" ;;
          2) Timed c Peer "$peer_kind" "$peer_term" ;;
        esac
      done
    done
    echo "$((a / n)) $((b / n)) $((c / n))" >>times.txt
  done
  local seekwell shell peer to_shell to_peer
  seekwell=$(awk '{ print $1 }' times.txt | Spread 0.001)
  shell=$(awk '{ print $2 }' times.txt | Spread 0.001)
  peer=$(awk '{ print $3 }' times.txt | Spread 0.001)
  to_shell=$(awk '{ print $1 / $2 }' times.txt | Spread 1)
  to_peer=$(awk '{ print $1 / $3 }' times.txt | Spread 1)
  Row() { printf '%.2f [%.2f-%.2f]' $1; }
  local shell_goal peer_goal_text=-
  shell_goal=$(Goal "${to_shell%% *}" 1.0)
  if [[ $peer_goal != - ]]; then
    peer_goal_text=$(Goal "${to_peer%% *}" "$peer_goal")
  fi
  if [[ $shell_goal == MISSED* || $peer_goal_text == MISSED* ]]; then
    failed=1
  fi
  printf '%-24s %7d  %-20s %-20s %-20s %-18s %-11s %-18s %s\n' "$label" \
    "$matches" "$(Row "$seekwell")" "$(Row "$shell")" "$(Row "$peer")" \
    "$(Row "$to_shell")" "$shell_goal" "$(Row "$to_peer")" "$peer_goal_text"
}

few=$((runs / 10 > 2 ? runs / 10 : 2))
printf '%d records, %d rounds; milliseconds per process and ratios: median [min-max]\n' \
  "$records" "$rounds"
printf '%-24s %7s  %-20s %-20s %-20s %-30s %s\n' search matches Seekwell \
  "sqlite3 shell" "C peer" "Seekwell / shell" "Seekwell / C peer"
Compare "exact key NAME" "$runs" 1.05 key "$EXACT_NAME" \
  PEOPLE NAME "$EXACT_NAME" -- \
  "$block WHERE name = '$EXACT_NAME';"
Compare "prefix key NAME $PREFIX*" "$runs" - key "$PREFIX_NAME" \
  PEOPLE NAME "$PREFIX*" -- \
  "$block WHERE name >= '$PREFIX' AND name < '$PREFIX_END'
     ORDER BY name LIMIT 1;"
Compare "non-key CITY $CITY" "$few" 1.2 city "$CITY" \
  PEOPLE CITY "$CITY" -- \
  "$block WHERE city = '$CITY' ORDER BY +name;"
Compare "prefix CITY $CITY_PREFIX*" "$few" 1.2 prefix "$CITY_PREFIX" \
  PEOPLE CITY "$CITY_PREFIX*" -- \
  "$block WHERE city >= '$CITY_PREFIX' AND city < '$CITY_PREFIX_END'
     ORDER BY +name;"
# The visitor's search (-i), case folded: the key in small letters (the
# shell's lower() folds ASCII as -i does), against the exact key search's
# C peer (goal: 1.5 times Seekwell's exact search, about 1.6 times the
# peer); a prefix of a non-key field against the shell's LIKE scan.
visitor_name=$(tr '[:upper:]' '[:lower:]' <<<"$EXACT_NAME")
Compare "visitor key NAME (-i)" "$few" 1.6 key "$EXACT_NAME" \
  -i PEOPLE NAME "$visitor_name" -- \
  "$block WHERE lower(name) = '$visitor_name' ORDER BY +name;"
visitor_city=$(tr '[:upper:]' '[:lower:]' <<<"$CITY_PREFIX")
Compare "visitor CITY $visitor_city* (-i)" "$few" - prefix "$CITY_PREFIX" \
  -i PEOPLE CITY "$visitor_city*" -- \
  "$block WHERE city LIKE '$visitor_city%' ORDER BY +name;"
exit "$failed"
