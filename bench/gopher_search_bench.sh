#!/usr/bin/env bash
# Searches as visitors make them, through gophernicus and the search glue,
# beside gophernicus serving a static menu of the same size, in the same
# run: a table of RECORDS records (seekwell_bench_table: key NAME), the glue
# in cgi-bin and the Seekwell copy it runs and its results directory outside
# the served tree, the server on a free port of 127.0.0.1 as the server's
# user (nobody, when run as root); then gopher_load sends SEARCHES
# exact searches of different names from CLIENTS clients at once, and as
# many requests for a static menu whose size is that of a search's answer.
# The two loads alternate for ROUNDS rounds, so that a change in the
# machine's load falls on both. Printed per round: requests per second and
# the 50th and 99th percentile times; then the medians of the rounds and
# the ratios search / static. Every answer must be a menu (gopher_load
# fails otherwise).
#
# Usage: bench/gopher_search_bench.sh [BUILD_DIR] [RECORDS]
#   BUILD_DIR  default ./build (programs in bin/; build with
#              -DCMAKE_BUILD_TYPE=Release)
#   RECORDS    default 1000000
# Environment: SEARCHES (default 1000), CLIENTS (default 20), ROUNDS
# (default 3).
set -euo pipefail

build=${1:-build}
records=${2:-1000000}
searches=${SEARCHES:-1000}
clients=${CLIENTS:-20}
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
# NameOf), one exact search each.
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
echo "gophernicus on 127.0.0.1:$port; a search's answer: $(wc -c <"$work/answer") bytes; static menu: the same"

search_rates=() search_p50=() search_p99=()
static_rates=() static_p50=() static_p99=()
Measure() {  # label selector_file rates p50s p99s
  local line
  line=$("$bin/gopher_load" 127.0.0.1 "$port" "$clients" "$2")
  echo "  $1: $line"
  read -r rate p50 p99 < <(sed -E 's/.*: ([0-9.]+) per second, p50 ([0-9.]+) ms, p99 ([0-9.]+) ms/\1 \2 \3/' <<<"$line")
  eval "$3+=($rate) $4+=($p50) $5+=($p99)"
}
for ((round = 1; round <= rounds; round++)); do
  echo "round $round"
  Measure "static menu" "$work/static.txt" static_rates static_p50 static_p99
  Measure "searches   " "$work/searches.txt" search_rates search_p50 search_p99
done
Median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
sr=$(Median "${search_rates[@]}") s50=$(Median "${search_p50[@]}") s99=$(Median "${search_p99[@]}")
tr=$(Median "${static_rates[@]}") t50=$(Median "${static_p50[@]}") t99=$(Median "${static_p99[@]}")
echo "medians of $rounds rounds, $searches requests each, $clients clients at once, $records records:"
printf '  searches:    %8.1f per second, p50 %7.2f ms, p99 %7.2f ms\n' "$sr" "$s50" "$s99"
printf '  static menu: %8.1f per second, p50 %7.2f ms, p99 %7.2f ms\n' "$tr" "$t50" "$t99"
awk -v sr="$sr" -v tr="$tr" -v s50="$s50" -v t50="$t50" -v s99="$s99" -v t99="$t99" 'BEGIN {
  printf "  search / static: rate %.3f, p50 %.1f, p99 %.1f\n", sr / tr, s50 / t50, s99 / t99 }'
copies=$(find "$work/results" -type f | wc -l)
echo "result copies kept: $copies"
