#!/usr/bin/env bash
# Checks a Debian package of gophertab: lintian reports no error, the
# package holds every program, link, manual page and Debian file, and the
# programs it installs, unpacked into a scratch root, run the bundled
# example (load the table, read it by name, write the menus, search).
#
#   packaging/check_package.sh build/gophertab_1.0.0_amd64.deb

set -euo pipefail
deb=$(realpath -- "${1:?usage: check_package.sh PACKAGE.deb}")
src=$(cd "$(dirname "$0")/.." && pwd)

Fail() { printf 'check_package: %s\n' "$*" >&2; exit 1; }
Say() { printf '== %s\n' "$*"; }

Say "lintian $deb"
lintian --fail-on error "$deb" || Fail "lintian reports an error"

scratch=$(mktemp -d)
trap 'rm -rf -- "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$scratch/control"

Say "contents"
for path in usr/bin/{Seekwell,menumill,Tabform,Tabfill,Tabdump} \
            usr/libexec/gophertab/seekwell-cgi \
            usr/share/man/man1/{Seekwell,menumill,Tabform,Tabfill,Tabdump}.1.gz \
            usr/share/man/man8/seekwell-cgi.8.gz \
            etc/default/gophertab usr/lib/systemd/system/menumill.{service,timer} \
            usr/share/doc/gophertab/{copyright,changelog.gz}; do
  [[ -f $root/$path ]] || Fail "missing /$path"
done
for name in seekwell tabform tabfill tabdump; do
  upper=$(basename "$(readlink "$root/usr/bin/$name")")
  [[ ${upper,,} == "$name" && -x $root/usr/bin/$upper ]] || Fail "link /usr/bin/$name"
  [[ $(readlink "$root/usr/share/man/man1/$name.1.gz") == "$upper.1.gz" ]] ||
    Fail "link /usr/share/man/man1/$name.1.gz"
done
grep -qx /etc/default/gophertab "$scratch/control/conffiles" ||
  Fail "/etc/default/gophertab is not a conffile"
# The package asks for an SQLite no older than the one the engine accepts.
least=$(sed -n 's/^constexpr int kLeastSqliteVersion = \([0-9]*\);.*/\1/p' \
          "$src/common/engine/engine.cpp")
[[ -n $least ]] || Fail "no kLeastSqliteVersion in common/engine/engine.cpp"
least=$((least / 1000000)).$((least / 1000 % 1000)).$((least % 1000))
depends=$(dpkg-deb -f "$deb" Depends)
asked=$(grep -o 'libsqlite3-0 (>= [^)]*)' <<<"$depends" | sed 's/.*>= //; s/)//' |
        sort -V | tail -n 1)
[[ -n $asked ]] && dpkg --compare-versions "$asked" ge "$least" ||
  Fail "Depends asks for libsqlite3-0 ${asked:-of any version}, the engine for $least: $depends"
grep -qx 'OnCalendar=hourly' "$root/usr/lib/systemd/system/menumill.timer" &&
  grep -qx 'Persistent=true' "$root/usr/lib/systemd/system/menumill.timer" ||
  Fail "menumill.timer"
grep -qx 'Type=oneshot' "$root/usr/lib/systemd/system/menumill.service" &&
  grep -qx 'EnvironmentFile=/etc/default/gophertab' \
    "$root/usr/lib/systemd/system/menumill.service" || Fail "menumill.service"

# The units as systemd reads them, with the program from the scratch root.
if command -v systemd-analyze >/dev/null; then
  mkdir "$scratch/units"
  for unit in menumill.service menumill.timer; do
    sed "s|=/usr/bin/menumill |=$root/usr/bin/menumill |" \
      "$root/usr/lib/systemd/system/$unit" >"$scratch/units/$unit"
  done
  systemd-analyze verify --man=no "$scratch"/units/menumill.{service,timer} ||
    Fail "systemd-analyze verify menumill.service menumill.timer"
fi

# The maintainer scripts, run on the scratch root (DPKG_ROOT, where they
# leave systemd alone): the package never enables the timer, keeps it
# enabled across an upgrade, and a remove or a purge takes its link away.
Say "maintainer scripts"
Script() {
  DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=gophertab DPKG_MAINTSCRIPT_NAME=$1 \
    "$scratch/control/$1" "${@:2}" || Fail "$1 $*"
}
timer_link=$root/etc/systemd/system/timers.target.wants/menumill.timer
EnableTimer() {
  mkdir -p "${timer_link%/*}"
  ln -s /usr/lib/systemd/system/menumill.timer "$timer_link"
}
Script postinst configure
[[ ! -e $timer_link && ! -L $timer_link ]] || Fail "postinst enabled menumill.timer"
EnableTimer
Script postinst configure 1.0.0
[[ -L $timer_link ]] || Fail "an upgrade disabled menumill.timer"
Script prerm remove
Script postrm remove
[[ ! -L $timer_link ]] || Fail "a removed package left menumill.timer enabled"
EnableTimer
Script postrm purge
[[ ! -L $timer_link ]] || Fail "a purged package left menumill.timer enabled"
left=$(find "$root/var/lib/systemd" "$root/etc/systemd" -mindepth 1 ! -type d)
[[ -z $left ]] || Fail "a purge left: $left"
rm -rf -- "$root/var/lib/systemd" "$root/etc/systemd"

bin=$root/usr/bin
Say "the bundled example with the programs from the package"
glue=$root/usr/libexec/gophertab/seekwell-cgi
for tool in "$bin"/{Seekwell,menumill,Tabform,Tabfill,Tabdump} "$glue"; do
  "$tool" --version
  [[ $("$tool" --help | head -n 1) == "usage: ${tool##*/} "* ]] || Fail "$tool --help"
done

work=$scratch/work
mkdir -p "$work/tables" "$work/search"
cp "$src/examples/PEOPLE.QSL" "$src/examples/PEOPLE.QED" "$work/tables/"
(cd "$work/tables" && "$bin/Tabform" PEOPLE 2 && "$bin/Tabfill" PEOPLE) \
  </dev/null >/dev/null 2>&1 || Fail "Tabform and Tabfill on the example"
records=$(sqlite3 "$work/tables/PEOPLE.DB" 'SELECT count(*) FROM PEOPLE')
[[ $records == 300 ]] || Fail "the view PEOPLE holds $records records, not 300"
sqlite3 -header -csv "$work/tables/PEOPLE.DB" 'SELECT * FROM PEOPLE LIMIT 3'

cp -R "$src/examples/gopher" "$work/gopher"
printf '7Search PEOPLE by NAME\t/cgi-bin/seekwell?PEOPLE NAME\t127.0.0.1\t70\n' \
  >"$work/search-items"
MYIP=127.0.0.1 "$bin/menumill" -d -a "$work/search-items" "$work/gopher" '*.TXT' \
  </dev/null 2>/dev/null || Fail "menumill on the example tree"
grep -q "$work/gopher/ABOUT.TXT" "$work/gopher/00GOPHER.GOP" &&
  tail -n 1 "$work/gopher/00GOPHER.GOP" | grep -q '^7Search PEOPLE by NAME' ||
  Fail "the menu"

install -m 755 "$bin/Seekwell" "$work/search/Seekwell"
(cd "$work/tables" && MYIP=127.0.0.1 "$work/search/Seekwell" PEOPLE NAME Berg) \
  </dev/null 2>/dev/null || Fail "Seekwell PEOPLE NAME Berg"
grep -q 'Berg' "$work/search/RESULTS.TXT" || Fail "no Berg in RESULTS.TXT"
# The glue, with the package's settings file pointed at the example; it
# makes its Seekwell copy from the installed program.
mkdir -p "$work/glue-search" "$work/results"
sed -e "s|^GOPHERTAB_TABLES=.*|GOPHERTAB_TABLES=$work/tables|" \
    -e "s|^GOPHERTAB_SEEKWELL=.*|GOPHERTAB_SEEKWELL=$work/glue-search/Seekwell|" \
    -e "s|^GOPHERTAB_RESULTS=.*|GOPHERTAB_RESULTS=$work/results|" \
    "$root/etc/default/gophertab" >"$work/settings"
answer=$(env -i GOPHERTAB_SETTINGS="$work/settings" QUERY_STRING='PEOPLE NAME' \
         SEARCHREQUEST=Berg "$glue" 2>"$work/glue.log") ||
  Fail "seekwell-cgi: $(cat "$work/glue.log")"
grep -q '^iNAME        : Berg' <<<"$answer" || Fail "the glue's answer: $answer"
cmp -s "$bin/Seekwell" "$work/glue-search/Seekwell" || Fail "the glue's Seekwell copy"
echo "seekwell-cgi answered the search PEOPLE NAME Berg"

(cd "$work/tables" && "$bin/Tabdump" PEOPLE) </dev/null 2>/dev/null ||
  Fail "Tabdump PEOPLE"
cmp -s <(tr -d '\r' <"$src/examples/PEOPLE.QED" | sort) \
       <(tr -d '\r' <"$work/tables/PEOPLE.QED" | sort) ||
  Fail "Tabdump's PEOPLE.QED differs from the example's"

Say "the manual pages"
for page in "$root"/usr/share/man/man[18]/*.gz; do
  [[ -L $page ]] && continue
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || Fail "$page"
  [[ -z $warnings ]] || Fail "$page: $warnings"
  if command -v mandoc >/dev/null; then
    warnings=$(mandoc -T lint -W warning "$page" 2>&1) || Fail "$page: $warnings"
  fi
done
echo "package checked: $deb"
