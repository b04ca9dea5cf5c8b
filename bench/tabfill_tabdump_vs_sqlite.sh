#!/usr/bin/env bash
# Tabfill and Tabdump against the sqlite3 shell, whole processes, on a
# generated data file of 1,000,000 lines in shuffled key order (key NAME,
# then CITY, AMOUNT, SINCE):
#   - Tabfill into a keyed table made by Tabform, against the shell's
#     .import of the same file as CSV into a table of the same shape and key
#     (NAME TEXT PRIMARY KEY, CITY TEXT, AMOUNT INTEGER, SINCE INTEGER);
#   - Tabdump of that table, against the shell writing the same table as
#     CSV in key order (SELECT ... ORDER BY NAME).
# Tabdump's data file is checked byte for byte against the generated lines
# in key order, and the shell's outputs by their line counts. Prints the
# best of several runs, the ratios (goals: Tabfill 0.7 or less, Tabdump 0.5
# or less) and the peak memory of each tool, measured also at a tenth of
# the lines to show that it does not grow with the records (goal: under
# 100 MiB).
#
# Usage: bench/tabfill_tabdump_vs_sqlite.sh [BUILD_DIR] [LINES]
#   BUILD_DIR  the build directory, default ./build (programs in bin/)
#   LINES      default 1000000
# Environment: RUNS (default 3).
# Exit code 0 when every goal is met, 1 when one is missed.
set -euo pipefail

# The tools write their console to the controlling terminal: run detached,
# so that it goes to standard error (here /dev/null) like the shell's.
if [[ -z ${TABFILL_BENCH_DETACHED:-} ]] && { : </dev/tty; } 2>/dev/null; then
  TABFILL_BENCH_DETACHED=1 exec setsid -w "$0" "$@"
fi

build=${1:-build}
lines=${2:-1000000}
runs=${RUNS:-3}
bin=$(cd "$build/bin" && pwd)
command -v sqlite3 >/dev/null || { echo "sqlite3 not found" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time not found (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# n lines in key order (sorted.txt) and shuffled (n.csv), the same bytes
# for both tools: a quoted text is a CSV field too.
Generate() {
  local n=$1
  awk -v n="$n" 'BEGIN {
    for (i = 0; i < n; i++)
      printf "\"N%08d\",\"City %d\",%d,%d\r\n", i, i % 997,
             (i * 7919) % 2000001 - 1000000, 19000101 + (i % 28) + 100 * (i % 12)
  }' >sorted.txt
  shuf --random-source=<(yes) sorted.txt >"$n.csv"
}

MakeTable() {
  rm -f t.DB t.DB-*
  printf '"NAME","C",20,0\r\n"CITY","C",20,0\r\n"AMOUNT","N",8,0\r\n"SINCE","N",8,0\r\n' >t.QSL
  "$bin/Tabform" t 1 >/dev/null
}
MakePeerTable() {
  rm -f peer.db
  sqlite3 peer.db 'CREATE TABLE t(NAME TEXT PRIMARY KEY, CITY TEXT,
                   AMOUNT INTEGER, SINCE INTEGER);'
}

# Runs a command under /usr/bin/time; sets seconds and peak_kib.
Timed() {
  /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null 2>&1 ||
    { echo "failed: $*" >&2; exit 2; }
  read -r seconds peak_kib <time.txt
}

RunTabfill() { MakeTable; cp "$1.csv" t.QED; Timed "$bin/Tabfill" t; }
RunImport() { MakePeerTable; Timed sqlite3 peer.db ".import --csv $1.csv t"; }
RunTabdump() { Timed "$bin/Tabdump" t; }
RunExport() { Timed sqlite3 -csv peer.db 'SELECT NAME, CITY, AMOUNT, SINCE FROM t ORDER BY NAME'; }

# Best time over the runs; sets best and best_peak_kib.
Best() {
  best= best_peak_kib=0
  for ((r = 0; r < runs; ++r)); do
    "$@"
    if [[ -z $best ]] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds
    fi
    if ((peak_kib > best_peak_kib)); then best_peak_kib=$peak_kib; fi
  done
}

Check() {
  local n=$1
  [[ ! -e t.QED ]] || { echo "Tabfill left its data file" >&2; exit 2; }
  "$bin/Tabdump" t >/dev/null 2>&1
  cmp -s t.QED sorted.txt || { echo "Tabdump's data file differs" >&2; exit 2; }
  local got
  got=$(sqlite3 -csv peer.db 'SELECT NAME FROM t ORDER BY NAME' | wc -l)
  [[ $got -eq $n ]] || { echo "the shell stored $got lines of $n" >&2; exit 2; }
}

small=$((lines / 10))
echo "generating $small lines in $work ..."
Generate "$small"
Best RunTabfill "$small"; tabfill_small_kib=$best_peak_kib
Best RunImport "$small"
Check "$small"
Best RunTabdump; tabdump_small_kib=$best_peak_kib

echo "generating $lines lines in $work ..."
Generate "$lines"
Best RunTabfill "$lines"; tabfill_s=$best; tabfill_kib=$best_peak_kib
Best RunImport "$lines"; import_s=$best; import_kib=$best_peak_kib
Check "$lines"
Best RunTabdump; tabdump_s=$best; tabdump_kib=$best_peak_kib
Best RunExport; export_s=$best; export_kib=$best_peak_kib

Ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
Mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
fill_ratio=$(Ratio "$tabfill_s" "$import_s")
dump_ratio=$(Ratio "$tabdump_s" "$export_s")
printf '%d lines, best of %d runs\n' "$lines" "$runs"
printf 'Tabfill t                      %6.2f s  peak %6s MiB (%s MiB at %d lines)\n' \
  "$tabfill_s" "$(Mib "$tabfill_kib")" "$(Mib "$tabfill_small_kib")" "$small"
printf 'sqlite3 .import --csv          %6.2f s  peak %6s MiB\n' "$import_s" "$(Mib "$import_kib")"
printf 'Tabdump t                      %6.2f s  peak %6s MiB (%s MiB at %d lines)\n' \
  "$tabdump_s" "$(Mib "$tabdump_kib")" "$(Mib "$tabdump_small_kib")" "$small"
printf 'sqlite3 -csv ... ORDER BY NAME %6.2f s  peak %6s MiB\n' "$export_s" "$(Mib "$export_kib")"
printf 'Tabfill / .import              %s (goal: 0.7 or less)\n' "$fill_ratio"
printf 'Tabdump / CSV export           %s (goal: 0.5 or less)\n' "$dump_ratio"
awk -v f="$fill_ratio" -v d="$dump_ratio" -v a="$tabfill_kib" -v b="$tabdump_kib" \
  'BEGIN { exit !(f <= 0.7 && d <= 0.5 && a < 100 * 1024 && b < 100 * 1024) }'
