#!/usr/bin/env bash
# Tabfill and Tabdump against the sqlite3 shell, whole processes, on a
# generated data file of 1,000,000 lines with random keys (key NAME, then
# CITY, AMOUNT, SINCE):
#   - Tabfill into a keyed table made by Tabform, against the shell's
#     .import of the same file as CSV into a table of the same shape and key
#     (NAME TEXT PRIMARY KEY, CITY TEXT, AMOUNT INTEGER, SINCE INTEGER);
#     also for two more shapes of the data file: the same lines in key
#     order, and lines whose keys are random 5 to 7 letters;
#   - Tabdump of that table, against the shell writing the same table into
#     a file in key order, in the very bytes of Tabdump's data file.
# Checked before timing: both tables hold the same rows, and the shell's
# export is byte for byte Tabdump's data file, which is the data file's
# lines in key order.
# The same records as CSV (a header line; AMOUNT with decimals, SINCE an
# ISO 8601 date), into a table whose AMOUNT is N and SINCE D:
#   - Tabfill -c, against the shell's .import --csv --skip 1 into a table
#     NAME TEXT PRIMARY KEY, CITY TEXT, AMOUNT REAL, SINCE TEXT;
#   - Tabdump -c, against the shell's CSV export of that table
#     (-header -csv, ORDER BY NAME).
# Checked before timing: the same rows in both tables, Tabdump -c's file
# byte for byte the CSV file's lines in key order, and the shell's export
# the same rows (the shell quotes more: compared as read back by the
# shell).
#
# Timing: RUNS rounds; in each, the tool and its peer run in turn, the one
# that goes first changing from round to round. Printed: the median seconds
# with the spread of the rounds (min-max), the median of the per-round
# ratios with theirs (goals: Tabfill 0.45 or less for each shape, Tabdump 0.12 or less,
# Tabfill -c 0.6 or less, Tabdump -c 0.3 or less), and
# the peak memory of each tool, measured also at a tenth of the lines to
# show that it does not grow with the records (goal: under 100 MiB).
#
# Usage: bench/tabfill_tabdump_vs_sqlite.sh [BUILD_DIR] [LINES]
#   BUILD_DIR  the build directory, default ./build (programs in bin/)
#   LINES      default 1000000
# Environment: RUNS (default 5).
# Exit code 0 when every goal is met, 1 when one is missed.
set -euo pipefail

# The tools write their console to the controlling terminal: run detached,
# so that it goes to standard error (here /dev/null) like the shell's.
if [[ -z ${TABFILL_BENCH_DETACHED:-} ]] && { : </dev/tty; } 2>/dev/null; then
  TABFILL_BENCH_DETACHED=1 exec setsid -w "$0" "$@"
fi

build=${1:-build}
lines=${2:-1000000}
runs=${RUNS:-5}
bin=$(cd "$build/bin" && pwd)
command -v sqlite3 >/dev/null || { echo "sqlite3 not found" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time not found (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# n lines, each key a random head of head_min to head_min + head_span - 1
# letters (from seed) and, in digits letters, line i's number i * mul + add
# modulo mod.
Lines() {
  awk -v n="$1" -v seed="$2" -v head_min="$3" -v head_span="$4" -v mul="$5" \
      -v add="$6" -v mod="$7" -v digits="$8" 'BEGIN {
    letters = "abcdefghijklmnopqrstuvwxyz"
    srand(seed)
    for (i = 0; i < n; i++) {
      key = ""
      for (j = head_min + int(rand() * head_span); j > 0; j--)
        key = key substr(letters, 1 + int(rand() * 26), 1)
      k = (i * mul + add) % mod
      for (j = 0; j < digits; j++) {
        key = key substr(letters, 1 + k % 26, 1)
        k = int(k / 26)
      }
      printf "\"%s\",\"City %d\",%d,%d\r\n", key, i % 997,
             (i * 7919) % 2000001 - 1000000, 19000101 + (i % 28) + 100 * (i % 12)
    }
  }'
}

# n lines with random keys of 8 to 12 letters, unique (a random head of 1
# to 5 letters and a permutation of the line numbers in 7 letters), in no
# order (n.csv), and the same lines in key order (sorted.txt); and n lines
# with unique random keys of 5 to 7 letters (n.short.csv: a random head of
# 0 to 2 letters and a permutation of the line numbers in 5 letters, so at
# most 26^5 lines). The same bytes serve both tools: a quoted text is a CSV
# field too.
Generate() {
  local n=$1
  Lines "$n" 17 1 5 2654435761 97 4294967296 7 >"$n.csv"
  LC_ALL=C sort "$n.csv" >sorted.txt
  Lines "$n" 23 0 3 7919 13 11881376 5 >"$n.short.csv"
  # The same records as CSV, and its records in key order after the header.
  awk -F'"' 'BEGIN { fraction[0] = ".25"; fraction[1] = ".5"; fraction[2] = ".75" }
    { split($5, n, ","); i = NR - 1
      since = n[3]
      printf "%s,%s,%s%s,%s-%s-%s\r\n", $2, $4, n[2], fraction[i % 3],
             substr(since, 1, 4), substr(since, 5, 2), substr(since, 7, 2) }' \
    "$n.csv" >"$n.data.csv"
  { printf 'NAME,CITY,AMOUNT,SINCE\r\n'; cat "$n.data.csv"; } >"$n.in.csv"
  { printf 'NAME,CITY,AMOUNT,SINCE\r\n'; LC_ALL=C sort "$n.data.csv"; } >sorted.csv
}

MakeTable() {
  rm -f t.DB t.DB-* t.QED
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

export_sql="SELECT '\"' || NAME || '\"', '\"' || CITY || '\"', AMOUNT, SINCE
            FROM t ORDER BY NAME"
# RunTabfill and RunImport take the data file's name.
RunTabfill() { MakeTable; cp "$1" t.QED; Timed "$bin/Tabfill" t; }
RunImport() { MakePeerTable; Timed sqlite3 peer.db ".import --csv $1 t"; }
RunTabdump() { rm -f t.QED t.QSL; Timed "$bin/Tabdump" t; }
MakeCsvTable() {
  rm -f c.DB c.DB-* c.CSV
  printf '"NAME","C",20,0\r\n"CITY","C",20,0\r\n"AMOUNT","N",8,0\r\n"SINCE","D",8,0\r\n' >c.QSL
  "$bin/Tabform" c 1 >/dev/null
}
MakeCsvPeerTable() {
  rm -f cpeer.db
  sqlite3 cpeer.db 'CREATE TABLE t(NAME TEXT PRIMARY KEY, CITY TEXT,
                    AMOUNT REAL, SINCE TEXT);'
}
RunTabfillCsv() { MakeCsvTable; cp "$1.in.csv" c.CSV; Timed "$bin/Tabfill" -c c; }
RunImportCsv() {
  MakeCsvPeerTable; Timed sqlite3 cpeer.db ".import --csv --skip 1 $1.in.csv t"
}
RunTabdumpCsv() { rm -f c.CSV; Timed "$bin/Tabdump" -c c; }
RunExportCsv() {
  Timed bash -c 'sqlite3 -readonly -header -csv cpeer.db "SELECT * FROM t ORDER BY NAME" >cpeer.csv'
}
# A CSV file's rows as the shell reads them back, in file order.
CsvRows() { sqlite3 :memory: ".import --csv $1 r" 'SELECT * FROM r'; }
RunExport() {
  Timed bash -c 'sqlite3 -readonly -separator , -newline "$2" peer.db "$1" >peer.csv' \
    bash "$export_sql" $'\r\n'
}

# Stored rows, the same text for both tables.
EngineRows() {
  sqlite3 -readonly t.DB 'SELECT c1, c2, CAST(c3 AS INTEGER), CAST(c4 AS INTEGER)
                          FROM records ORDER BY c1'
}
PeerRows() {
  sqlite3 -readonly peer.db 'SELECT NAME, CITY, AMOUNT, SINCE FROM t ORDER BY NAME'
}

# The data file's name: both tools store the same rows of it.
CheckFill() {
  RunTabfill "$1"
  RunImport "$1"
  [[ ! -e t.QED ]] || { echo "Tabfill left its data file" >&2; exit 2; }
  cmp -s <(EngineRows) <(PeerRows) || { echo "the stored rows of $1 differ" >&2; exit 2; }
}

Check() {
  CheckFill sorted.txt
  CheckFill "$1.short.csv"
  CheckFill "$1.csv"
  RunTabdump
  cmp -s t.QED sorted.txt || { echo "Tabdump's data file differs" >&2; exit 2; }
  RunExport
  cmp -s peer.csv t.QED || { echo "the shell's export differs" >&2; exit 2; }
}

CheckCsv() {
  RunTabfillCsv "$1"
  RunImportCsv "$1"
  [[ ! -e c.CSV ]] || { echo "Tabfill -c left its CSV file" >&2; exit 2; }
  cmp -s <(sqlite3 -readonly c.DB 'SELECT NAME, CITY, AMOUNT, SINCE FROM c ORDER BY NAME') \
         <(sqlite3 -readonly cpeer.db 'SELECT NAME, CITY, AMOUNT, SINCE FROM t ORDER BY NAME') ||
    { echo "the rows stored from CSV differ" >&2; exit 2; }
  RunTabdumpCsv
  cmp -s c.CSV sorted.csv || { echo "Tabdump -c's file differs" >&2; exit 2; }
  RunExportCsv
  cmp -s <(CsvRows cpeer.csv) <(CsvRows c.CSV) ||
    { echo "the shell's CSV export differs" >&2; exit 2; }
}

# Pair label tool peer [arg]: RUNS rounds of the pair in turn. Sets
# tool_row, peer_row, ratio_row ("median min max") and tool_kib (the
# largest peak).
Pair() {
  local tool=$2 peer=$3 arg=${4:-} r t p
  : >pair.txt
  tool_kib=0
  for ((r = 0; r < runs; ++r)); do
    if ((r % 2 == 0)); then
      "$tool" $arg; t=$seconds; ((peak_kib > tool_kib)) && tool_kib=$peak_kib
      "$peer" $arg; p=$seconds
    else
      "$peer" $arg; p=$seconds
      "$tool" $arg; t=$seconds; ((peak_kib > tool_kib)) && tool_kib=$peak_kib
    fi
    echo "$t $p" >>pair.txt
  done
  tool_row=$(awk '{ print $1 }' pair.txt | Spread)
  peer_row=$(awk '{ print $2 }' pair.txt | Spread)
  ratio_row=$(awk '{ print ($2 > 0 ? $1 / $2 : 0) }' pair.txt | Spread)
}

# "median min max" of the numbers on standard input.
Spread() {
  sort -g | awk '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.2f %.2f %.2f", m, v[1], v[NR] }'
}

Mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
Row() { printf '%.2f [%.2f-%.2f]' $1; }

small=$((lines / 10))
echo "generating $small lines in $work ..."
Generate "$small"
Check "$small"
CheckCsv "$small"
RunTabfill "$small.csv"; tabfill_small_kib=$peak_kib
RunTabdump; tabdump_small_kib=$peak_kib

echo "generating $lines lines in $work ..."
Generate "$lines"
Check "$lines"
CheckCsv "$lines"
Pair fillsorted RunTabfill RunImport sorted.txt
sorted_tool=$tool_row sorted_peer=$peer_row sorted_ratio=$ratio_row shapes_kib=$tool_kib
Pair fillshort RunTabfill RunImport "$lines.short.csv"
short_tool=$tool_row short_peer=$peer_row short_ratio=$ratio_row
((tool_kib > shapes_kib)) && shapes_kib=$tool_kib
Pair fill RunTabfill RunImport "$lines.csv"
fill_tool=$tool_row fill_peer=$peer_row fill_ratio=$ratio_row tabfill_kib=$tool_kib
((shapes_kib > tabfill_kib)) && tabfill_kib=$shapes_kib
# The table of the last Tabfill and the last import stay for the export.
Pair dump RunTabdump RunExport
dump_tool=$tool_row dump_peer=$peer_row dump_ratio=$ratio_row tabdump_kib=$tool_kib
Pair fillcsv RunTabfillCsv RunImportCsv "$lines"
fillcsv_tool=$tool_row fillcsv_peer=$peer_row fillcsv_ratio=$ratio_row
Pair dumpcsv RunTabdumpCsv RunExportCsv
dumpcsv_tool=$tool_row dumpcsv_peer=$peer_row dumpcsv_ratio=$ratio_row

printf '%d lines, %d rounds; seconds and ratios: median [min-max]\n' "$lines" "$runs"
printf 'Tabfill t                      %-20s peak %6s MiB (%s MiB at %d lines)\n' \
  "$(Row "$fill_tool")" "$(Mib "$tabfill_kib")" "$(Mib "$tabfill_small_kib")" "$small"
printf 'sqlite3 .import --csv          %s\n' "$(Row "$fill_peer")"
printf 'Tabfill t, lines in key order  %s\n' "$(Row "$sorted_tool")"
printf 'sqlite3 .import --csv          %s\n' "$(Row "$sorted_peer")"
printf 'Tabfill t, 5-7-letter keys     %s\n' "$(Row "$short_tool")"
printf 'sqlite3 .import --csv          %s\n' "$(Row "$short_peer")"
printf 'Tabdump t                      %-20s peak %6s MiB (%s MiB at %d lines)\n' \
  "$(Row "$dump_tool")" "$(Mib "$tabdump_kib")" "$(Mib "$tabdump_small_kib")" "$small"
printf 'sqlite3 export ORDER BY NAME   %s\n' "$(Row "$dump_peer")"
printf 'Tabfill -c t                   %s\n' "$(Row "$fillcsv_tool")"
printf 'sqlite3 .import --csv --skip 1 %s\n' "$(Row "$fillcsv_peer")"
printf 'Tabdump -c t                   %s\n' "$(Row "$dumpcsv_tool")"
printf 'sqlite3 -header -csv ORDER BY  %s\n' "$(Row "$dumpcsv_peer")"
printf 'Tabfill / .import, random keys %s (goal: 0.45 or less)\n' "$(Row "$fill_ratio")"
printf 'Tabfill / .import, key order   %s (goal: 0.45 or less)\n' "$(Row "$sorted_ratio")"
printf 'Tabfill / .import, short keys  %s (goal: 0.45 or less)\n' "$(Row "$short_ratio")"
printf 'Tabdump / export               %s (goal: 0.12 or less)\n' "$(Row "$dump_ratio")"
printf 'Tabfill -c / .import --csv     %s (goal: 0.6 or less)\n' "$(Row "$fillcsv_ratio")"
printf 'Tabdump -c / CSV export        %s (goal: 0.3 or less)\n' "$(Row "$dumpcsv_ratio")"
awk -v f="${fill_ratio%% *}" -v fs="${sorted_ratio%% *}" \
    -v fk="${short_ratio%% *}" -v d="${dump_ratio%% *}" -v a="$tabfill_kib" \
    -v b="$tabdump_kib" -v fc="${fillcsv_ratio%% *}" -v dc="${dumpcsv_ratio%% *}" \
  'BEGIN { exit !(f <= 0.45 && fs <= 0.45 && fk <= 0.45 && d <= 0.12 && a < 100 * 1024 && b < 100 * 1024 &&
                  fc <= 0.6 && dc <= 0.3) }'
