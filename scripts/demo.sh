#!/bin/bash
# Runs the tools on the bundled example: builds them (into build/, when
# needed), loads the example table PEOPLE with Tabform and Tabfill, answers
# a few searches with Seekwell, writes the menus of the example document
# tree with menumill -d, and, when gophernicus is installed, serves the
# tree on a free port of 127.0.0.1 and browses it with curl as a visitor
# would: the main menu, a subdirectory, a document, a search and the
# results it links to. On a terminal the site stays up until Enter is
# pressed, for a Gopher client of your own; otherwise it runs unattended.
# Everything lands in demo-out/. Run by root, the server runs as its own
# user: when that user cannot enter demo-out/ (a clone in /root, mode
# 0700), the demo serves a copy of the site from a new directory below /tmp
# and removes it at the end. A demo that cannot serve, or whose visitor is
# not answered, says why and ends with exit code 1.

set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bin=$repo/build/bin
out=$repo/demo-out
tables=$out/tables
root=$out/gopher
tools=(Seekwell menumill Tabform Tabfill Tabdump seekwell-cgi)

Say() { printf '\n== %s\n' "$*"; }
# Ends the demo with the reason why the site was not served.
NotServed() { printf '\n== Not served: %s\n' "$*" >&2; exit 1; }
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

# The search as a server runs it: the glue in cgi-bin, which searches in
# its own process; outside the served tree results/, where it keeps a copy
# of each search's results, and a copy of Seekwell in search/, where
# Seekwell's own result files appear.
mkdir "$root/cgi-bin" "$out/search" "$out/results"
install -m 755 "$bin/seekwell-cgi" "$root/cgi-bin/seekwell"
install -m 755 "$bin/Seekwell" "$out/search/Seekwell"

Say "Searching with Seekwell (run in $tables)"
# Seekwell's own searches, then the visitor's search (-i: letter case and
# accents ignored, a prefix across values) that the site's search items get.
for search in "PEOPLE NAME Berg" "PEOPLE NAME Nov*" "PEOPLE AMOUNT 1250" \
              "PEOPLE NAME Nobody" "-i PEOPLE NAME berg" "-i PEOPLE NAME smi*"; do
  read -r -a words <<<"$search"
  echo "\$ Seekwell $search"
  status=0
  (cd "$tables" && MYIP=127.0.0.1 "$out/search/Seekwell" "${words[@]}") \
    </dev/null || status=$?
  echo "exit code $status; RESULTS.TXT:"
  Show "$out/search/RESULTS.TXT"
done

# The server's port is chosen first: every menu line names it.
gophernicus=$(command -v gophernicus || echo /usr/sbin/gophernicus)
if ! [[ -x $gophernicus ]] || ! command -v curl >/dev/null ||
   ! command -v systemd-socket-activate >/dev/null; then
  NotServed "gophernicus, curl or systemd-socket-activate is missing" \
    "(apt-get install -y gophernicus curl systemd)"
fi
port=70
. scripts/gopher_server.sh
server_pid=
site=$out    # Where the server reads the site: tree, table, glue folders.
copy=        # The copy below /tmp, when the server's user cannot enter $out.
Cleanup() {
  StopGopherServer
  if [[ -n $copy ]]; then rm -rf -- "$copy"; fi
}
trap Cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
as_server=()
if ((EUID == 0)); then
  # gophernicus refuses to run as root: it runs as its own user (else
  # nobody), who may write the glue's results directory.
  user=nobody
  id _gophernicus >/dev/null 2>&1 && user=_gophernicus
  group=$(id -gn "$user")
  as_server=(setpriv --reuid="$user" --regid="$group" --clear-groups --)
  # A user who cannot enter demo-out/ (or a directory above it) is served
  # "File or directory not found!" for every request.
  if ! "${as_server[@]}" test -x "$out" 2>/dev/null; then
    copy=$(mktemp -d /tmp/gophertab-demo.XXXXXXXX)
    chmod 755 "$copy"
    "${as_server[@]}" test -x "$copy" ||
      NotServed "the server's user $user cannot enter $copy either"
    echo "The server's user $user cannot enter $out: serving a copy in $copy"
    site=$copy
    cp -a "$out/tables" "$out/search" "$out/results" "$site/"
    mkdir "$site/gopher"
  fi
  chown "$user:$group" "$site/results"
fi
# GOPHERTAB_SETTINGS= : the glue's settings are these, never those of
# /etc/default/gophertab. -nm: the demo's hits are not counted with those
# of the machine's other servers, whose throttle would make it wait.
server=(-E GOPHERTAB_SETTINGS= -E MYIP=127.0.0.1 -E MYPORT={port}
        -E GOPHERTAB_TABLES="$site/tables" -E GOPHERTAB_RESULTS="$site/results"
        "${as_server[@]}" "$gophernicus" -r "$site/gopher" -h 127.0.0.1 -p {port}
        -g 00GOPHER.GOP -no -nf -nv -nm -R "/0$site/gopher/=/" -R "/1$site/gopher/=/")
StartGopherServer "$out/server.log" "${server[@]}" ||
  NotServed "no port of 127.0.0.1 could be had: $(cat "$out/server.log")"

# The search items, kept outside the tree, end the main menu (-a).
for field in NAME CITY AMOUNT; do
  printf '7Search PEOPLE by %s\t/cgi-bin/seekwell?PEOPLE %s\t127.0.0.1\t%s\n' \
    "$field" "$field" "$port"
done >"$out/search-items"
# Writes the example tree's menus into the tree tree; their selectors name
# its full paths.
WriteMenus() {  # tree
  cp -R examples/gopher/. "$1/"
  if [[ $1 != "$root" ]]; then cp -R "$root/cgi-bin" "$1/"; fi
  # Served as the server serves: files everyone may read, directories
  # everyone may enter (menumill passes over anything else), whatever the
  # umask.
  chmod -R go-w,a+rX "$1"
  MYIP=127.0.0.1 MYPORT=$port "$bin/menumill" -d -a "$out/search-items" "$1" '*.TXT' </dev/null
}
Say "Writing the Gopher menus of the example tree (menumill -d, port $port)"
WriteMenus "$root"
echo "$root/00GOPHER.GOP:"
Show "$root/00GOPHER.GOP"
if [[ -n $copy ]]; then WriteMenus "$site/gopher" >/dev/null 2>&1; fi
chmod -R go-w,a+rX "$site/gopher" "$site/tables"

Say "Serving $site/gopher with gophernicus on 127.0.0.1:$port"
printf '%q ' systemd-socket-activate --accept --inetd -l "127.0.0.1:$port" \
  "${server[@]//\{port\}/$port}"
echo
url=gopher://127.0.0.1:$port
# Fetches a selector of the given type, shows it, keeps it in $out/$3, and
# ends the demo when the answer lacks what it must hold (a line that begins
# with the text expect).
Browse() {  # type selector name comment expect
  local path=${2// /%20}
  path=${path//$'\t'/%09}
  echo
  echo "\$ curl '$url/$1$path'   # $4"
  curl -sS "$url/$1$path" -o "$out/$3" ||
    NotServed "curl could not fetch $url/$1$path (the server's log: $out/server.log)"
  Show "$out/$3"
  if ! grep -aq "^$5" "$out/$3"; then
    NotServed "the server's answer to $url/$1$path holds no line" \
      "beginning with \"$5\": $(head -c 200 "$out/$3")" \
      "(the server's log: $out/server.log)"
  fi
}
# The selector of the first line of a fetched menu that begins with text.
Selector() {  # name text
  grep -a -m 1 "^$2" "$out/$1" | cut -f 2
}
Browse 1 / menu.got "the main menu" 1places/
Browse 1 "$(Selector menu.got 1places/)" places.got "a subdirectory" 1coast/
Browse 1 "$(Selector places.got 1coast/)" coast.got "one below it" 0
Browse 0 "$(Selector coast.got 0)" document.got "its document" \
  "$(head -n 1 examples/gopher/places/coast/COAST.TXT | tr -d '\r')"
Browse 7 "/cgi-bin/seekwell?PEOPLE NAME"$'\t'"van Dijk" search.got "a search" \
  "0Search Results"
Browse 0 "$(Selector search.got '0Search Results')" results.got \
  "the search's own results, where its link leads" "NAME        : van Dijk"
if [[ -t 0 && -t 1 ]]; then
  echo
  echo "The site is up at $url/ (for example: lynx $url/)."
  read -r -p "Press Enter to stop the server. " _
fi
StopGopherServer
echo "(server stopped)"
if [[ -n $copy ]]; then
  # The glue's copies of the results come back to demo-out/results/.
  cp -R "$site/results/." "$out/results/"
  rm -rf -- "$copy"
  copy=
  echo "(the copy in $site removed)"
  copy_note="
                  served from a copy in $site, now removed"
fi

Say "Where the files are"
cat <<EOF
programs:         $bin/
example input:    $repo/examples/PEOPLE.QSL, PEOPLE.QED, gopher/
table:            $tables/PEOPLE.DB
served tree:      $root/ (00GOPHER.GOP in each directory)${copy_note:-}
search glue:      $root/cgi-bin/seekwell
Seekwell's copy:  $out/search/Seekwell (RESULTS.PDX, RESULTS.TXT beside it)
search results:   $out/results/ (one copy per search)
EOF
