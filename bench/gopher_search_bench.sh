#!/usr/bin/env bash
# Searches as visitors make them, through gophernicus and the search glue,
# beside gophernicus serving a static menu of the same size, in the same
# run: a table of RECORDS records (seekwell_bench_table: key NAME), the glue
# in cgi-bin and its results directory outside the served tree, the server
# on a free port of 127.0.0.1 as the server's user (nobody, when run as
# root); then gopher_load sends SEARCHES exact searches of different names
# from each number of CLIENTS clients at once, and as many requests for a
# static menu whose size is that of a search's answer; all of it first with
# the results directory as the searches leave it, then again with each
# number of COPIES copies put there first (as many searches before would).
# Before timing, the static menu as served must be byte for byte the
# search's answer it was made from (the script fails otherwise). The two
# loads alternate for ROUNDS rounds, each going first in every other
# round, so that a change in the machine's load falls on both. Printed per
# round: requests per second and the 50th and 99th percentile times; then
# for each number of clients and of copies the medians of the rounds with
# [min-max], and the per-round ratios search / static likewise. Every answer
# must be a menu (gopher_load fails otherwise). An earlier build, whose glue
# ran a Seekwell copy, is measured the same way (the copy is made and
# GOPHERTAB_SEEKWELL set for it; this glue ignores both).
#
# Usage: bench/gopher_search_bench.sh [BUILD_DIR] [RECORDS]
#   BUILD_DIR  default ./build (programs in bin/; build with
#              -DCMAKE_BUILD_TYPE=Release)
#   RECORDS    default 1000000
# Environment: SEARCHES (default 1000), CLIENTS (default "20 50"), COPIES
# (default "10000"; "" for none), ROUNDS (default 3).
set -euo pipefail

build=${1:-build}
records=${2:-1000000}
searches=${SEARCHES:-1000}
clients_list=${CLIENTS:-20 50}
copies_list=${COPIES-10000}
rounds=${ROUNDS:-3}
bin=$(cd "$build/bin" && pwd)
gophernicus=$(command -v gophernicus || echo /usr/sbin/gophernicus)
for need in "$gophernicus" systemd-socket-activate setpriv; do
  command -v "$need" >/dev/null || { echo "$need not found" >&2; exit 1; }
done

# The served tree must be readable by the server's user, also above it.
work=$(mktemp -d /tmp/gopher-bench.XXXXXX)
chmod 755 "$work"
. "$(dirname "$0")/../scripts/gopher_server.sh"
server_pid=
Cleanup() {
  StopGopherServer
  rm -rf -- "$work"
}
trap Cleanup EXIT

root=$work/root
tables=$work/tables
mkdir -p "$root/cgi-bin" "$root/static" "$tables" "$work/search" "$work/results"
echo "making $records records in $tables ..."
"$bin/seekwell_bench_table" "$tables" "$records" >/dev/null
rm -f "$tables/people.sqlite"
install -m 755 "$bin/seekwell-cgi" "$root/cgi-bin/seekwell"
install -m 755 "$bin/Seekwell" "$work/search/Seekwell"
chmod -R go-w,a+rX "$work"
as_server=()
if ((EUID == 0)); then
  chown nobody:nogroup "$work/search" "$work/results"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

# -nm: no hit counting shared with every gophernicus of the machine, whose
# throttle would sleep seconds before each answer past 4096 hits.
StartGopherServer "$work/server.log" \
  -E GOPHERTAB_SETTINGS= -E MYIP=127.0.0.1 -E MYPORT={port} -E GOPHERTAB_TABLES="$tables" \
  -E GOPHERTAB_SEEKWELL="$work/search/Seekwell" -E GOPHERTAB_RESULTS="$work/results" \
  "${as_server[@]}" "$gophernicus" -r "$root" -h 127.0.0.1 -p {port} \
  -g 00GOPHER.GOP -no -nf -nv -nm || { cat "$work/server.log"; exit 1; }

# The names of records spread over the table (seekwell_bench_table's
# NameOf), one search each: the visitor's search of the key field, which
# finds it through the table's folded index.
awk -v count="$records" -v searches="$searches" 'BEGIN {
  for (s = 0; s < searches; s++) {
    i = int(s * count / searches)
    n = (i * 387403 + 12345) % count
    name = sprintf("%c", 65 + n % 26); n = int(n / 26)
    for (k = 0; k < 5; k++) { name = name sprintf("%c", 97 + n % 26); n = int(n / 26) }
    printf "/cgi-bin/seekwell?PEOPLE NAME\t%s\n", name
  }
}' >"$work/searches.txt"

# The static menu: one search's answer, served as a menu file.
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '%s\r\n' "$(head -n 1 "$work/searches.txt")" >&3
cat <&3 >"$work/answer"
exec 3<&-
head -c -3 "$work/answer" >"$root/static/00GOPHER.GOP"
chmod 644 "$root/static/00GOPHER.GOP"
for _ in $(seq "$searches"); do echo /static/; done >"$work/static.txt"
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf '/static/\r\n' >&3
cat <&3 >"$work/static-answer"
exec 3<&-
if ! cmp -s "$work/answer" "$work/static-answer"; then
  echo "the static menu as served differs from the search's answer:" >&2
  diff <(od -c "$work/answer") <(od -c "$work/static-answer") | head -20 >&2 || true
  exit 2
fi
echo "gophernicus on 127.0.0.1:$port; a search's answer: $(wc -c <"$work/answer") bytes; static menu: the same"

Measure() {  # label selector_file rates p50s p99s
  local line
  line=$("$bin/gopher_load" 127.0.0.1 "$port" "$clients" "$2")
  echo "  $1: $line"
  read -r rate p50 p99 < <(sed -E 's/.*: ([0-9.]+) per second, p50 ([0-9.]+) ms, p99 ([0-9.]+) ms/\1 \2 \3/' <<<"$line")
  eval "$3+=($rate) $4+=($p50) $5+=($p99)"
}
# "median [min-max]" of the numbers given.
Spread() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.2f [%.2f-%.2f]", m, v[1], v[NR] }'
}
# The per-round ratios of two arrays, by name.
Ratios() {
  local -n a=$1 b=$2
  local i
  for ((i = 0; i < rounds; i++)); do
    awk -v x="${a[i]}" -v y="${b[i]}" 'BEGIN { print x / y }'
  done
}
# Copies as an earlier search leaves them, oldest first, of a search's size.
PutCopies() {  # count
  local i
  for ((i = 1; i <= $1; i++)); do
    printf '%s/%016x-00000001-PEOPLE-NAME-0000000000000000.TXT\0' "$work/results" "$i"
  done | xargs -0 -n 1000 touch
  ((EUID == 0)) && chown -R nobody:nogroup "$work/results"
  return 0
}
RunRounds() {  # what
  local round
  search_rates=() search_p50=() search_p99=()
  static_rates=() static_p50=() static_p99=()
  for ((round = 1; round <= rounds; round++)); do
    echo "round $round ($1, $clients clients)"
    if ((round % 2)); then
      Measure "static menu" "$work/static.txt" static_rates static_p50 static_p99
      Measure "searches   " "$work/searches.txt" search_rates search_p50 search_p99
    else
      Measure "searches   " "$work/searches.txt" search_rates search_p50 search_p99
      Measure "static menu" "$work/static.txt" static_rates static_p50 static_p99
    fi
  done
  summary+=("$rounds rounds, $searches requests each, $clients clients at once, $records records, $1; median [min-max]:"
    "$(printf '  searches:    %s per second, p50 %s ms, p99 %s ms' "$(Spread "${search_rates[@]}")" \
       "$(Spread "${search_p50[@]}")" "$(Spread "${search_p99[@]}")")"
    "$(printf '  static menu: %s per second, p50 %s ms, p99 %s ms' "$(Spread "${static_rates[@]}")" \
       "$(Spread "${static_p50[@]}")" "$(Spread "${static_p99[@]}")")"
    "$(printf '  search / static: rate %s, p50 %s, p99 %s' \
       "$(Spread $(Ratios search_rates static_rates))" \
       "$(Spread $(Ratios search_p50 static_p50))" "$(Spread $(Ratios search_p99 static_p99))")"
    "  result copies kept after: $(find "$work/results" -maxdepth 1 -type f -name '*.TXT' | wc -l)")
}
summary=()
for clients in $clients_list; do
  RunRounds "copies as the searches leave them"
done
for copies in $copies_list; do
  find "$work/results" -mindepth 1 -delete
  PutCopies "$copies"
  for clients in $clients_list; do
    RunRounds "$copies copies put there first"
  done
done
printf '%s\n' "${summary[@]}"
