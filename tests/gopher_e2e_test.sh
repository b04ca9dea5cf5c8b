#!/bin/bash
# A visitor's test through a real Gopher server: gophernicus serves, on a
# free port of 127.0.0.1, a nested example tree with the menus that
# menumill -d wrote and search items whose program is the search glue over
# the example table; curl is the visitor. Checked: a crawl from the main
# menu reaches every published document; every line of every menu is a
# valid RFC 1436 line whose port is the server's; searches answer menus of
# their own whose links give their records; 20 visitors searching at once
# each get their own records, and a link still gives them after 20 other
# searches. Run as root (as CI does), the server runs as nobody, the way a
# system's server runs; otherwise as the calling user.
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
export LC_ALL=C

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
. "$src/scripts/gopher_server.sh"
server_pid=
Cleanup() {
  StopGopherServer
  rm -rf -- "$work"
}
trap Cleanup EXIT

# The served tree, and outside it the table and the glue's result copies.
root=$work/root
tables=$work/tables
results=$work/results
mkdir "$root" "$tables" "$results"
cp -R "$src/examples/gopher/." "$root/"
# menumill lists only files everyone may read, in directories everyone may
# enter, as the server serves them: whatever the umask, so is the tree.
chmod -R go-w,a+rX "$root"
cp "$src/examples/PEOPLE.QSL" "$src/examples/PEOPLE.QED" "$tables/"
mkdir "$root/cgi-bin"
install -m 755 "$bin/seekwell-cgi" "$root/cgi-bin/seekwell"

echo "== loading the example table"
(cd "$tables" && "$bin/Tabform" PEOPLE 2 && "$bin/Tabfill" PEOPLE) \
  >"$work/load.log" 2>&1 </dev/null || { cat "$work/load.log"; exit 1; }
[[ -f $tables/PEOPLE.DB && ! -e $tables/PEOPLE.QED ]] ||
  { cat "$work/load.log"; echo "FAILED: PEOPLE.DB not made"; exit 1; }
chmod -R go-w,a+rX "$root" "$tables" "$results"

if ((EUID == 0)); then
  # The cgi runs as the server's user: it writes the copies, and only
  # reads the tables, which stay root's.
  chown -R nobody:nogroup "$results"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
  as_server=()
fi

# -nm: without it every gophernicus of the machine counts its hits from
# 127.0.0.1 in one shared segment and, past 4096 in half an hour (other
# suites' included), sleeps seconds before each answer.
StartGopherServer "$work/server.log" \
  -E GOPHERTAB_SETTINGS= -E MYIP=127.0.0.1 -E MYPORT={port} -E GOPHERTAB_TABLES="$tables" \
  -E GOPHERTAB_RESULTS="$results" \
  "${as_server[@]}" "$gophernicus" -r "$root" -h 127.0.0.1 -p {port} \
  -g 00GOPHER.GOP -no -nf -nv -nm -R "/0$root/=/" -R "/1$root/=/" ||
  { cat "$work/server.log"; echo "FAILED: no port to listen on"; exit 1; }
echo "== gophernicus on 127.0.0.1:$port"

echo "== writing the menus (menumill -d -a, MYPORT=$port)"
SearchItem() {  # field
  printf '7Search PEOPLE by %s\t/cgi-bin/seekwell?PEOPLE %s\t127.0.0.1\t%s\r\n' \
    "$1" "$1" "$port"
}
# The search items end the main menu on every menumill run.
for field in NAME CITY AMOUNT; do SearchItem "$field"; done >"$work/search-items"
WriteMenus() {
  MYIP=127.0.0.1 MYPORT=$port "$bin/menumill" -d -a "$work/search-items" "$root" '*.TXT' \
    >"$work/menumill.log" 2>&1 </dev/null || { cat "$work/menumill.log"; exit 1; }
}
WriteMenus

Fetch() {  # url_path out_file
  curl -sS --max-time 60 "gopher://127.0.0.1:$port/$1" -o "$2" ||
    Fail "curl gopher://127.0.0.1:$port/$1"
}

# Every line a valid RFC 1436 menu line (type, display text, selector,
# host, port, CR LF) whose port is the server's, then "." and CR LF last.
CheckMenu() {  # what menu_file
  local problems
  problems=$(awk -v port="$port" -F '\t' '
    !sub(/\r$/, "") { print "line " NR " does not end in CR LF"; next }
    ended { print "line " NR " after the end line"; next }
    $0 == "." { ended = 1; next }
    NF != 4 || $1 !~ /^[0-9+gIhiT]/ || $3 == "" || $4 != port {
      print "line " NR " is not a menu line of port " port ": " $0
    }
    END { if (!ended) print "no end line" }' "$2")
  [[ $(tail -c 3 "$2" | od -An -c | tr -d ' ') == '.\r\n' ]] ||
    problems+=$'\nthe menu does not end with ".", CR LF'
  if [[ -n $problems ]]; then
    Fail "$1: $problems"
    return 1
  fi
}

# The menus: the files of each directory, then its subdirectories.
FileLine() {  # kilobytes headline path
  printf '0%5dKB %s\t0%s\t127.0.0.1\t%s\r\n' "$1" "$2" "$root/$3" "$port"
}
DirectoryLine() {  # path
  printf '1%s/\t1%s/\t127.0.0.1\t%s\r\n' "${1##*/}" "$root/$1" "$port"
}
{
  FileLine 2 "About this server" ABOUT.TXT
  FileLine 1 "News: the people table is online" NEWS.TXT
  DirectoryLine archive
  DirectoryLine history
  DirectoryLine places
  for field in NAME CITY AMOUNT; do SearchItem "$field"; done
  printf '.\r\n'
} >"$work/root.want"
Fetch 1/ "$work/root.got"
ExpectSame "main menu" "$work/root.want" "$work/root.got"
{
  FileLine 1 "Cities of the north" places/NORTH.TXT
  FileLine 1 "Cities of the south" places/SOUTH.TXT
  DirectoryLine places/coast
  printf '.\r\n'
} >"$work/places.want"
Fetch "11$root/places/" "$work/places.got"
ExpectSame "places menu" "$work/places.want" "$work/places.got"
# A directory that holds no document but a subdirectory with one.
{ DirectoryLine archive/1993; printf '.\r\n'; } >"$work/archive.want"
Fetch "11$root/archive/" "$work/archive.got"
ExpectSame "archive menu" "$work/archive.want" "$work/archive.got"

echo "== crawling from the main menu"
declare -A seen
menus=("")
reached=0
menu_count=0
while ((${#menus[@]})); do
  selector=${menus[0]}
  menus=("${menus[@]:1}")
  menu_count=$((menu_count + 1))
  Fetch "1$selector" "$work/crawl.menu"
  CheckMenu "menu '$selector'" "$work/crawl.menu" || continue
  while IFS=$'\t' read -r display item_selector _ _; do
    type=${display:0:1}
    [[ -z ${seen[$type$item_selector]:-} ]] || continue
    seen[$type$item_selector]=1
    case $type in
      1) menus+=("$item_selector") ;;
      0)
        Fetch "0$item_selector" "$work/crawl.document"
        if cmp -s <(sed 's/\r$//' "${item_selector#0}") <(sed 's/\r$//' "$work/crawl.document"); then
          reached=$((reached + 1))
        else
          Fail "document $item_selector differs from its file"
        fi
        ;;
    esac
  done < <(sed 's/\r$//' "$work/crawl.menu" | grep -v '^\.$')
done
published=$(find "$root" -name '*.TXT' -type f | wc -l)
if ((reached == published && published >= 7)); then
  echo "ok: the crawl reached $reached of $published published documents through $menu_count menus"
else
  Fail "the crawl reached $reached of $published published documents"
fi

# Searches: each answer is a menu of its own (checked as a menu); its
# "Search Results" link leads back to the glue, which sends the search's
# RESULTS.TXT.
Block() {  # name first city born amount
  printf 'NAME        : %s\r\nFIRST       : %s\r\nCITY        : %s\r\n' "$1" "$2" "$3"
  printf 'BORN        : %s\r\nAMOUNT      : %s\r\n\r\n' "$4" "$5"
}
Heading() {
  printf '\t\tThe results of your last search\r\n'
}
# The result link of an answer, as a URL path.
ResultLink() {  # answer_file
  local link
  link=$(grep -a '^0Search Results' "$1" | cut -f 2)
  printf '0%s' "${link// /%20}"
}
# Each search expects the RESULTS.TXT that the block before it wrote into
# txt.want.
Search() {  # label field words_url_encoded
  Fetch "7/cgi-bin/seekwell?PEOPLE%20$2%09$3" "$work/answer.got"
  CheckMenu "$1: the answer" "$work/answer.got" || { cat -A "$work/answer.got"; return; }
  Fetch "$(ResultLink "$work/answer.got")" "$work/txt.got"
  ExpectSame "$1: the records behind its link" "$work/txt.want" "$work/txt.got"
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
# The whole answer of that search, as a visitor's client shows it.
Info() {
  printf 'i%s\t\t127.0.0.1\t%s\r\n' "$1" "$port"
}
{
  Info 'Search PEOPLE by AMOUNT for "1250": 5 records found'
  sed 's/\r$//' "$work/txt.want" | tail -n +2 | while IFS= read -r line; do Info "$line"; done
  printf '0Search Results\t%s\t127.0.0.1\t%s\r\n.\r\n' \
    "$(grep -a '^0Search Results' "$work/answer.got" | cut -f 2)" "$port"
} >"$work/answer.want"
ExpectSame "number: the answer" "$work/answer.want" "$work/answer.got"

# The visitor's search that finds nothing says so and links nothing.
{
  Info 'Search PEOPLE by NAME for "Nobody": no records found'
  printf '.\r\n'
} >"$work/answer.want"
Fetch "7/cgi-bin/seekwell?PEOPLE%20NAME%09Nobody" "$work/answer.got"
ExpectSame "no match: the answer" "$work/answer.want" "$work/answer.got"

# Seekwell's own search (a search item ending in " =") lists as Seekwell
# does, no match included.
{
  Heading
  printf 'PDOX:89 record not found\r\n'
} >"$work/txt.want"
Search "no match, Seekwell's search" 'NAME%20%3D' Nobody

# Words that a shell would act on are searched as plain words.
Search "shell characters" 'NAME%20%3D' '%24(touch%20x)%3B%60touch%20y%60'
for made in "$results/x" "$results/y" "$tables/x" "$tables/y" "$root/cgi-bin/x"; do
  [[ ! -e $made ]] || Fail "shell characters were run: $made"
done

# A search item whose table is a path, and a result link that names a
# file outside the results directory, are refused.
printf '3bad search item: the selector must end in ?TABLE FIELD\t\tnull.host\t1\r\n.\r\n' \
  >"$work/refused.want"
Fetch "7/cgi-bin/seekwell?..%2Ftables%2FPEOPLE%20NAME%09Smith" "$work/refused.got"
ExpectSame "table given as a path" "$work/refused.want" "$work/refused.got"
Fetch "0/cgi-bin/seekwell?R:..%2Fsearch%2FRESULTS.TXT" "$work/refused.got"
ExpectSame "result link to a file outside the results" "$work/refused.want" "$work/refused.got"

# A search item whose field the table does not have is the site's fault,
# not an empty result: the visitor gets a type 3 line and nothing more
# (the reason goes to the system log, never to the server's output).
printf '3search failed: no such field "NOFIELD"\t\tnull.host\t1\r\n.\r\n' \
  >"$work/failed.want"
Fetch "7/cgi-bin/seekwell?PEOPLE%20NOFIELD%09Smith" "$work/failed.got"
ExpectSame "a search item with no such field" "$work/failed.want" "$work/failed.got"
if grep -q 'seekwell-cgi' "$work/server.log"; then
  Fail "the glue wrote to the server's output"
fi

echo "== 20 visitors searching at once, twice"
# The people of one surname as RESULTS.TXT lists them (in key order).
ExpectedRecords() {  # name out_file
  { Heading
    tr -d '\r' <"$src/examples/PEOPLE.QED" | awk -F , -v name="\"$1\"" '$1 == name' |
      sort -t , -k 2,2 |
      while IFS=, read -r name first city born amount; do
        Block "${name//\"/}" "${first//\"/}" "${city//\"/}" "$born" "$amount"
      done
  } >"$2"
}
mapfile -t names < <(cut -d , -f 1 "$src/examples/PEOPLE.QED" | tr -d '"\r' | sort -u | head -n 40)
((${#names[@]} == 40)) || Fail "the example table has ${#names[@]} surnames, not 40"
SearchAtOnce() {  # first_index
  local i pids=()
  for ((i = $1; i < $1 + 20; i++)); do
    curl -sS --max-time 120 "gopher://127.0.0.1:$port/7/cgi-bin/seekwell?PEOPLE%20NAME%09${names[i]// /%20}" \
      -o "$work/visitor.$i" &
    pids+=($!)
  done
  for i in "${pids[@]}"; do wait "$i" || Fail "a visitor's curl"; done
}
# True when visitor i's answer shows, and its link gives, i's own records.
OwnRecords() {  # index
  local i=$1
  ExpectedRecords "${names[i]}" "$work/own.want"
  CheckMenu "visitor $i: the answer" "$work/visitor.$i" || return 1
  grep -a '^iNAME ' "$work/visitor.$i" | cut -f 1 | sort -u >"$work/own.names"
  [[ $(cat "$work/own.names") == "iNAME        : ${names[i]}" ]] || return 1
  Fetch "$(ResultLink "$work/visitor.$i")" "$work/own.got"
  cmp -s "$work/own.want" "$work/own.got"
}
SearchAtOnce 0
own=0
for i in {0..19}; do
  if OwnRecords "$i"; then
    own=$((own + 1))
  else
    Fail "visitor $i (${names[i]}) got other records"
    cat -A "$work/visitor.$i" | head -n 5
    diff "$work/own.want" "$work/own.got" | head -n 5
  fi
done
echo "ok: $own of 20 visitors searching at once got their own records"
first_link=$(ResultLink "$work/visitor.0")
SearchAtOnce 20
own=0
for i in {20..39}; do OwnRecords "$i" && own=$((own + 1)); done
((own == 20)) || Fail "$((20 - own)) of the second 20 visitors got other records"
ExpectedRecords "${names[0]}" "$work/first.want"
Fetch "$first_link" "$work/first.got"
ExpectSame "the first visitor's link after 20 other searches" "$work/first.want" "$work/first.got"

# A later menumill run over the served tree lists no search result: the
# copies live outside it. It keeps the search
# items, so a visitor still finds the search from the main menu.
WriteMenus
if grep -rqs --exclude-dir=cgi-bin 'The results of your last search' "$root"; then
  Fail "a search result lies in the served tree"
else
  echo "ok: no search result in the served tree"
fi
Fetch 1/ "$work/root.got"
ExpectSame "main menu after another menumill run" "$work/root.want" "$work/root.got"
item=$(grep -a '^7Search PEOPLE by NAME' "$work/root.got" | cut -f 2)
Fetch "7${item// /%20}%09Berg" "$work/again.got"
if CheckMenu "a search from the main menu after another menumill run" "$work/again.got" &&
   grep -aq '^iNAME        : Berg' "$work/again.got"; then
  echo "ok: the search item still searches after another menumill run"
else
  Fail "no search from the main menu after another menumill run"
fi

if ((failures)); then
  echo "== server log"; cat "$work/server.log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
