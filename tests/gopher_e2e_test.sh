#!/bin/bash
# End to end through a real Gopher server: gophernicus serves, on 127.0.0.1,
# the example tree with the menus that menumill wrote and a search item
# whose program is the search glue over the example table; curl is the
# client. Run as root (as CI does) the server listens on port 70 and runs
# as nobody, the way a system's server runs; otherwise it listens on a free
# port as the calling user.
#
# Usage: gopher_e2e_test.sh BIN_DIR SOURCE_DIR. Exit code 77 (skipped) when
# gophernicus, curl or systemd-socket-activate is missing.

set -euo pipefail
bin=$1
src=$2

gophernicus=$(command -v gophernicus || echo /usr/sbin/gophernicus)
for need in "$gophernicus" curl systemd-socket-activate setpriv; do
  if ! command -v "$need" >/dev/null; then
    echo "SKIPPED: $need is not installed (Debian: apt-get install gophernicus curl systemd)"
    exit 77
  fi
done

failures=0
Fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# Compares a fetched file with the expected one, byte for byte.
ExpectSame() {  # what expected_file got_file
  if cmp -s "$2" "$3"; then
    echo "ok: $1"
  else
    Fail "$1"
    echo "--- expected"; cat -A "$2"
    echo "--- got"; cat -A "$3"
  fi
}

# The served tree must be world-readable, also in every directory above it,
# so the work directory is made in /tmp whatever TMPDIR says.
work=$(mktemp -d /tmp/gopher-e2e.XXXXXX)
chmod 755 "$work"
server_pid=
Cleanup() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf -- "$work"
}
trap Cleanup EXIT

root=$work/root
tables=$work/tables
mkdir "$root" "$tables"
cp -R "$src/examples/gopher/." "$root/"
cp "$src/examples/PEOPLE.QSL" "$src/examples/PEOPLE.QED" "$tables/"

echo "== loading the example table"
(cd "$tables" && "$bin/Tabform" PEOPLE 2 && "$bin/Tabfill" PEOPLE) \
  >"$work/load.log" 2>&1 </dev/null || { cat "$work/load.log"; exit 1; }
[[ -f $tables/PEOPLE.DB && ! -e $tables/PEOPLE.QED ]] ||
  { cat "$work/load.log"; echo "FAILED: PEOPLE.DB not made"; exit 1; }

echo "== writing the menus"
MYIP=127.0.0.1 "$bin/menumill" "$root" '*.TXT' >"$work/menumill.log" 2>&1 </dev/null ||
  { cat "$work/menumill.log"; exit 1; }

# The search program: the glue in cgi-bin; outside the served tree a copy
# of Seekwell in a directory of its own, where its result files appear, and
# the directory of the glue's copies of them.
mkdir "$root/cgi-bin" "$work/search" "$work/results"
install -m 755 "$bin/seekwell-cgi" "$root/cgi-bin/seekwell"
install -m 755 "$bin/Seekwell" "$work/search/Seekwell"
chmod -R go-w,a+rX "$root" "$tables"

# Port 70 when root; a port that a server of the system holds already
# gives way to a free one.
if ((EUID == 0)); then
  candidates=(70)
  # The cgi runs as the server's user: it writes the result files, and
  # only reads the tables, which stay root's.
  chown -R nobody:nogroup "$work/search" "$work/results"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
  candidates=()
  as_server=()
fi
printf '7Search PEOPLE by NAME\t/cgi-bin/seekwell?PEOPLE NAME\t127.0.0.1\t70\r\n' \
  >>"$root/00GOPHER.GOP"
printf '7Search PEOPLE by AMOUNT\t/cgi-bin/seekwell?PEOPLE AMOUNT\t127.0.0.1\t70\r\n' \
  >>"$root/00GOPHER.GOP"

# Starts the server on the port; false when the port cannot be had.
StartServer() {
  : >"$work/server.log"
  setsid systemd-socket-activate --accept --inetd -l "127.0.0.1:$1" \
    -E MYIP=127.0.0.1 -E GOPHERTAB_TABLES="$tables" \
    -E GOPHERTAB_SEEKWELL="$work/search/Seekwell" -E GOPHERTAB_RESULTS="$work/results" \
    "${as_server[@]}" "$gophernicus" -r "$root" -h 127.0.0.1 -p "$1" \
    -g 00GOPHER.GOP -no -nf -nv -R "/0$root/=/" \
    >"$work/server.log" 2>&1 </dev/null &
  server_pid=$!
  while kill -0 "$server_pid" 2>/dev/null; do
    grep -q '^Listening on' "$work/server.log" && return 0
    sleep 0.1
  done
  wait "$server_pid" || true
  server_pid=
  return 1
}

for _ in {1..20}; do candidates+=($((20000 + RANDOM % 40000))); done
port=
for candidate in "${candidates[@]}"; do
  if StartServer "$candidate"; then
    port=$candidate
    break
  fi
done
[[ -n $port ]] || { cat "$work/server.log"; echo "FAILED: no port to listen on"; exit 1; }
echo "== gophernicus on 127.0.0.1:$port"

Fetch() {  # url_path out_file
  curl -sS "gopher://127.0.0.1:$port/$1" -o "$2" || Fail "curl gopher://127.0.0.1:$port/$1"
}

# Menus: the lines menumill wrote, the search items, the end line.
Entry() {  # kilobytes headline path
  printf '0%5dKB %s\t0%s\t127.0.0.1\t70\r\n' "$1" "$2" "$3"
}
{
  Entry 1 "About this server" "$root/ABOUT.TXT"
  Entry 1 "News: the people table is online" "$root/NEWS.TXT"
  printf '7Search PEOPLE by NAME\t/cgi-bin/seekwell?PEOPLE NAME\t127.0.0.1\t70\r\n'
  printf '7Search PEOPLE by AMOUNT\t/cgi-bin/seekwell?PEOPLE AMOUNT\t127.0.0.1\t70\r\n'
  printf '.\r\n'
} >"$work/root.want"
Fetch 1/ "$work/root.got"
ExpectSame "root menu" "$work/root.want" "$work/root.got"
{
  Entry 1 "Cities of the north" "$root/places/NORTH.TXT"
  Entry 1 "Cities of the south" "$root/places/SOUTH.TXT"
  printf '.\r\n'
} >"$work/places.want"
Fetch 1/places/ "$work/places.got"
ExpectSame "places menu" "$work/places.want" "$work/places.got"

# A document, through the selector of its menu line.
selector=$(head -n 1 "$work/root.got" | cut -f 2)
Fetch "0$selector" "$work/about.got"
ExpectSame "document $selector" "$root/ABOUT.TXT" "$work/about.got"

# Searches: the answer is a menu of the search's own; its "Search Results"
# link leads back to the glue, which sends the search's RESULTS.TXT.
Block() {  # name first city born amount
  printf 'NAME        : %s\r\nFIRST       : %s\r\nCITY        : %s\r\n' "$1" "$2" "$3"
  printf 'BORN        : %s\r\nAMOUNT      : %s\r\n\r\n' "$4" "$5"
}
Heading() {
  printf '\t\tThe results of your last search\r\n'
}
# Each search expects the RESULTS.TXT that the block before it wrote into
# txt.want.
Search() {  # label field words_url_encoded
  Fetch "7/cgi-bin/seekwell?PEOPLE%20$2%09$3" "$work/answer.got"
  local results
  results=$(grep -a '^0Search Results' "$work/answer.got" | cut -f 2)
  Fetch "0${results// /%20}" "$work/txt.got"
  ExpectSame "$1: RESULTS.TXT" "$work/txt.want" "$work/txt.got"
}

{
  Heading
  Block "van Dijk" Astrid Lyon 19840516 40505
  Block "van Dijk" David Malmo 19670719 41333
  Block "van Dijk" Felix Bergen 19320130 22915
  Block "van Dijk" Hugo Stockholm 19910620 47625
  Block "van Dijk" Marta Tampere 19531128 49970
  Block "van Dijk" Pedro Turin 19990215 82753
  Block "van Dijk" Vera Malmo 19720102 67119
} >"$work/txt.want"
Search "two words, blanks and a tab between them" NAME 'van%20%20%09Dijk'

{
  Heading
  Block Smithers Elena Bergen 19670604 45002
  Block Smithers Lea Utrecht 19430408 61340
  Block Smithers Nils Warsaw 19810220 85885
  Block Smithers Tomas Stockholm 19700831 29042
  Block Smithers Ulla Vienna 19610918 40463
} >"$work/txt.want"
Search "prefix" NAME 'Smithe*'

{
  Heading
  Block Hansen Ada Vienna 19420216 1250
  Block Larsen Karin Amsterdam 19470122 1250
  Block Martin Ingrid Warsaw 19800919 1250
  Block Schmidt Clara Hamburg 19980710 1250
  Block Wilson Ingrid Berlin 19930428 1250
} >"$work/txt.want"
Search "number" AMOUNT 1250

{
  Heading
  printf 'PDOX:89 record not found\r\n'
} >"$work/txt.want"
Search "no match" NAME Nobody

# Words that a shell would act on reach Seekwell as plain words.
{
  Heading
  printf 'PDOX:89 record not found\r\n'
} >"$work/txt.want"
Search "shell characters" NAME '%24(touch%20x)%3B%60touch%20y%60'
[[ ! -e $work/search/x && ! -e $work/search/y && ! -e $tables/x && ! -e $tables/y ]] ||
  Fail "shell characters were run"

# A search item whose table is a path is refused.
printf '3bad search item: the selector must end in ?TABLE FIELD\t\tnull.host\t1\r\n.\r\n' \
  >"$work/refused.want"
Fetch "7/cgi-bin/seekwell?..%2Ftables%2FPEOPLE%20NAME%09Smith" "$work/refused.got"
ExpectSame "table given as a path" "$work/refused.want" "$work/refused.got"

if ((failures)); then
  echo "== server log"; cat "$work/server.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
