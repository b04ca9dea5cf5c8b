#!/bin/bash
# Runs the tools on the bundled example: builds them (into build/, when
# needed), loads the example table PEOPLE with Tabform and Tabfill, writes
# the menus of the example document tree with menumill, answers a few
# searches with Seekwell, and, when gophernicus is installed, serves the
# tree on 127.0.0.1 and fetches a menu, a document and a search result with
# curl. Everything lands in demo-out/; the server is stopped at the end.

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

Say "Writing the Gopher menus of the example tree (menumill)"
cp -R examples/gopher/. "$root/"
MYIP=127.0.0.1 "$bin/menumill" "$root" '*.TXT' </dev/null
echo "$root/00GOPHER.GOP:"
Show "$root/00GOPHER.GOP"

# The search program as a server runs it: the glue in cgi-bin; outside the
# served tree a copy of Seekwell in search/, where its result files appear,
# and results/, where the glue keeps a copy of each search's results.
mkdir "$root/cgi-bin" "$out/search" "$out/results"
install -m 755 "$bin/seekwell-cgi" "$root/cgi-bin/seekwell"
install -m 755 "$bin/Seekwell" "$out/search/Seekwell"
printf '7Search PEOPLE by NAME\t/cgi-bin/seekwell?PEOPLE NAME\t127.0.0.1\t70\r\n' \
  >>"$root/00GOPHER.GOP"
printf '7Search PEOPLE by AMOUNT\t/cgi-bin/seekwell?PEOPLE AMOUNT\t127.0.0.1\t70\r\n' \
  >>"$root/00GOPHER.GOP"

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
echo "RESULTS.PDX:"
Show "$out/search/RESULTS.PDX"

chmod -R go-w,a+rX "$out"

gophernicus=$(command -v gophernicus || echo /usr/sbin/gophernicus)
if ! [[ -x $gophernicus ]] || ! command -v curl >/dev/null ||
   ! command -v systemd-socket-activate >/dev/null; then
  Say "Not served: install gophernicus, curl and systemd to see the tree served"
else
  server_pid=
  trap '[[ -z $server_pid ]] || { kill "$server_pid"; wait "$server_pid"; } 2>/dev/null || true' EXIT
  root_check=()
  ((EUID != 0)) || root_check=(-nr)  # gophernicus refuses root without it
  server=("$gophernicus" "${root_check[@]}" -r "$root" -h 127.0.0.1
          -g 00GOPHER.GOP -no -nf -nv -R "/0$root/=/")
  for _ in {1..20}; do
    port=$((20000 + RANDOM % 40000))
    : >"$out/server.log"
    setsid systemd-socket-activate --accept --inetd -l "127.0.0.1:$port" \
      -E MYIP=127.0.0.1 -E GOPHERTAB_TABLES="$tables" \
      -E GOPHERTAB_SEEKWELL="$out/search/Seekwell" -E GOPHERTAB_RESULTS="$out/results" \
      "${server[@]}" -p "$port" >"$out/server.log" 2>&1 </dev/null &
    server_pid=$!
    until grep -q '^Listening on' "$out/server.log" ||
          ! kill -0 "$server_pid" 2>/dev/null; do
      sleep 0.1
    done
    kill -0 "$server_pid" 2>/dev/null && break
    wait "$server_pid" || true
    server_pid=
  done
  [[ -n $server_pid ]] || { cat "$out/server.log"; exit 1; }

  Say "Serving $root with gophernicus on 127.0.0.1:$port"
  printf '%q ' systemd-socket-activate --accept --inetd -l "127.0.0.1:$port" \
    -E MYIP=127.0.0.1 -E GOPHERTAB_TABLES="$tables" "${server[@]}" -p "$port"
  echo
  url=gopher://127.0.0.1:$port
  echo
  echo "\$ curl $url/1/                   # the main menu"
  curl -sS "$url/1/" -o "$out/menu.got"
  Show "$out/menu.got"
  selector=$(head -n 1 "$out/menu.got" | cut -f 2)
  echo
  echo "\$ curl $url/0$selector   # its first document"
  curl -sS "$url/0$selector" -o "$out/document.got"
  Show "$out/document.got"
  echo
  echo "\$ curl '$url/7/cgi-bin/seekwell?PEOPLE%20NAME%09van%20Dijk'   # a search"
  curl -sS "$url/7/cgi-bin/seekwell?PEOPLE%20NAME%09van%20Dijk" -o "$out/search.got"
  Show "$out/search.got"
  selector=$(head -n 1 "$out/search.got" | cut -f 2)
  echo
  echo "\$ curl $url/0$selector   # the search result it leads to"
  curl -sS "$url/0$selector"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  echo "(server stopped; the menus name port 70, where a server of the system listens)"
fi

Say "Where the files are"
cat <<EOF
programs:         $bin/
example input:    $repo/examples/PEOPLE.QSL, PEOPLE.QED, gopher/
table:            $tables/PEOPLE.DB
served tree:      $root/ (00GOPHER.GOP in each directory)
search glue:      $root/cgi-bin/seekwell
search results:   $root/search/RESULTS.PDX, RESULTS.TXT
EOF
