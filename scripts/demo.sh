#!/bin/bash
# Runs the tools on the bundled example: builds them (into build/, when
# needed), loads the example table PEOPLE with Tabform and Tabfill, answers
# a few searches with Seekwell, writes the menus of the example document
# tree with menumill -d, and, when gophernicus is installed, serves the
# tree on a free port of 127.0.0.1 and browses it with curl as a visitor
# would: the main menu, a subdirectory, a document, a search and the
# results it links to. On a terminal the site stays up until Enter is
# pressed, for a Gopher client of your own. Everything lands in demo-out/.

set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bin=$repo/build/bin
out=$repo/demo-out
tables=$out/tables
root=$out/gopher
tools=(Seekwell menumill Tabform Tabfill Tabdump seekwell-cgi)

Say() { printf '\n== %s\n' "$*"; }
# Shows a text file with its line ends as the tools write them (CR LF) left
# out and TABs made visible.
Show() { sed -e 's/\r$//' -e 's/\t/<TAB>/g' -- "$1"; }

Say "Building the tools into build/"
[[ -f build/CMakeCache.txt ]] || cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target "${tools[@]}" >/dev/null
for tool in "${tools[@]}"; do [[ -x $bin/$tool ]]; done
echo "built: ${tools[*]} in $bin"

rm -rf -- "$out"
mkdir -p "$tables" "$root"
chmod 755 "$out" "$root"

Say "Loading the example table PEOPLE (Tabform, then Tabfill)"
# Tabfill deletes the data file it has loaded: it works on a copy.
cp examples/PEOPLE.QSL examples/PEOPLE.QED "$tables/"
(
  cd "$tables"
  echo "\$ Tabform PEOPLE 2     # NAME and FIRST form the key"
  "$bin/Tabform" PEOPLE 2
  echo "\$ Tabfill PEOPLE"
  "$bin/Tabfill" PEOPLE
  echo
) </dev/null

# The search program as a server runs it: the glue in cgi-bin; outside the
# served tree a copy of Seekwell in search/, where its result files appear,
# and results/, where the glue keeps a copy of each search's results.
mkdir "$root/cgi-bin" "$out/search" "$out/results"
install -m 755 "$bin/seekwell-cgi" "$root/cgi-bin/seekwell"
install -m 755 "$bin/Seekwell" "$out/search/Seekwell"

Say "Searching with Seekwell (run in $tables)"
for search in "NAME Berg" "NAME Nov*" "AMOUNT 1250" "NAME Nobody"; do
  read -r -a words <<<"$search"
  echo "\$ Seekwell PEOPLE $search"
  status=0
  (cd "$tables" && MYIP=127.0.0.1 "$out/search/Seekwell" PEOPLE "${words[@]}") \
    </dev/null || status=$?
  echo "exit code $status; RESULTS.TXT:"
  Show "$out/search/RESULTS.TXT"
done

# The server's port is chosen first: every menu line names it.
gophernicus=$(command -v gophernicus || echo /usr/sbin/gophernicus)
serve=1
if ! [[ -x $gophernicus ]] || ! command -v curl >/dev/null ||
   ! command -v systemd-socket-activate >/dev/null; then
  serve=0
fi
port=70
. scripts/gopher_server.sh
server_pid=
trap StopGopherServer EXIT
as_server=()
if ((EUID == 0)); then
  # gophernicus refuses to run as root: it runs as its own user (else
  # nobody), who may write the glue's two directories.
  user=nobody
  id _gophernicus >/dev/null 2>&1 && user=_gophernicus
  chown "$user:$(id -gn "$user")" "$out/search" "$out/results"
  as_server=(setpriv --reuid="$user" --regid="$(id -gn "$user")" --clear-groups --)
fi
# GOPHERTAB_SETTINGS= : the glue's settings are these, never those of
# /etc/default/gophertab. -nm: the demo's hits are not counted with those
# of the machine's other servers, whose throttle would make it wait.
server=(-E GOPHERTAB_SETTINGS= -E MYIP=127.0.0.1 -E MYPORT={port}
        -E GOPHERTAB_TABLES="$tables" -E GOPHERTAB_SEEKWELL="$out/search/Seekwell"
        -E GOPHERTAB_RESULTS="$out/results"
        "${as_server[@]}" "$gophernicus" -r "$root" -h 127.0.0.1 -p {port}
        -g 00GOPHER.GOP -no -nf -nv -nm -R "/0$root/=/" -R "/1$root/=/")
if ((serve)); then
  StartGopherServer "$out/server.log" "${server[@]}" || { cat "$out/server.log"; exit 1; }
fi

Say "Writing the Gopher menus of the example tree (menumill -d, port $port)"
cp -R examples/gopher/. "$root/"
# Served as the server serves: files everyone may read, directories everyone
# may enter (menumill passes over anything else), whatever the umask.
chmod -R go-w,a+rX "$root"
# The search items, kept outside the tree, end the main menu (-a).
for field in NAME CITY AMOUNT; do
  printf '7Search PEOPLE by %s\t/cgi-bin/seekwell?PEOPLE %s\t127.0.0.1\t%s\n' \
    "$field" "$field" "$port"
done >"$out/search-items"
MYIP=127.0.0.1 MYPORT=$port "$bin/menumill" -d -a "$out/search-items" "$root" '*.TXT' </dev/null
echo "$root/00GOPHER.GOP:"
Show "$root/00GOPHER.GOP"
chmod -R go-w,a+rX "$root" "$tables"

if ((!serve)); then
  Say "Not served: install gophernicus, curl and systemd to browse the site"
else
  Say "Serving $root with gophernicus on 127.0.0.1:$port"
  printf '%q ' systemd-socket-activate --accept --inetd -l "127.0.0.1:$port" \
    "${server[@]//\{port\}/$port}"
  echo
  url=gopher://127.0.0.1:$port
  # Fetches a selector of the given type, shows it, keeps it in $out/$3.
  Browse() {  # type selector name comment
    local path=${2// /%20}
    path=${path//$'\t'/%09}
    echo
    echo "\$ curl '$url/$1$path'   # $4"
    curl -sS "$url/$1$path" -o "$out/$3"
    Show "$out/$3"
  }
  # The selector of the first line of a fetched menu that begins with text.
  Selector() {  # name text
    grep -a -m 1 "^$2" "$out/$1" | cut -f 2
  }
  Browse 1 / menu.got "the main menu"
  Browse 1 "$(Selector menu.got 1places/)" places.got "a subdirectory"
  Browse 1 "$(Selector places.got 1coast/)" coast.got "one below it"
  Browse 0 "$(Selector coast.got 0)" document.got "its document"
  Browse 7 "/cgi-bin/seekwell?PEOPLE NAME"$'\t'"van Dijk" search.got "a search"
  Browse 0 "$(Selector search.got '0Search Results')" results.got \
    "the search's own results, where its link leads"
  if [[ -t 0 && -t 1 ]]; then
    echo
    echo "The site is up at $url/ (for example: lynx $url/)."
    read -r -p "Press Enter to stop the server. " _
  fi
  StopGopherServer
  echo "(server stopped)"
fi

Say "Where the files are"
cat <<EOF
programs:         $bin/
example input:    $repo/examples/PEOPLE.QSL, PEOPLE.QED, gopher/
table:            $tables/PEOPLE.DB
served tree:      $root/ (00GOPHER.GOP in each directory)
search glue:      $root/cgi-bin/seekwell
Seekwell's copy:  $out/search/Seekwell (RESULTS.PDX, RESULTS.TXT beside it)
search results:   $out/results/ (one copy per search)
EOF
