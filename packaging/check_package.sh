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
# Modes as the server's user and every user need them, whatever the umask
# of the build: directories and programs 0755, other files 0644.
modes=$(dpkg-deb -c "$deb" | awk '$1 !~ /^(drwxr-xr-x|-rwxr-xr-x|-rw-r--r--|lrwxrwxrwx)$/')
[[ -z $modes ]] || Fail "modes: $modes"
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
# Each library once.
twice=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | sort | uniq -d)
[[ -z $twice ]] || Fail "Depends names $twice more than once: $depends"
# The MIT licence, in DEP-5 form.
copyright=$root/usr/share/doc/gophertab/copyright
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" &&
  grep -qx 'License: Expat' "$copyright" &&
  grep -q 'Permission is hereby granted, free of charge' "$copyright" ||
  Fail "the copyright file does not give the MIT (Expat) licence"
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
# The Seekwell copy folder of earlier releases is the admin's to remove.
mkdir -p "$root/var/lib/gophertab/search"
echo old >"$root/var/lib/gophertab/search/Seekwell"
Script postinst configure 1.0.0
[[ -L $timer_link ]] || Fail "an upgrade disabled menumill.timer"
[[ $(cat "$root/var/lib/gophertab/search/Seekwell") == old ]] ||
  Fail "an upgrade touched the old Seekwell copy folder"
rm -r -- "$root/var/lib/gophertab"
Script prerm remove
Script postrm remove
[[ ! -L $timer_link ]] || Fail "a removed package left menumill.timer enabled"
EnableTimer
Script postrm purge
[[ ! -L $timer_link ]] || Fail "a purged package left menumill.timer enabled"
left=$(find "$root/var/lib/systemd" "$root/etc/systemd" -mindepth 1 ! -type d)
[[ -z $left ]] || Fail "a purge left: $left"
rm -rf -- "$root/var/lib/systemd" "$root/etc/systemd"
# What the programs made at run time in the places the package names goes
# with a purge; a table never does, not even one put among the copies.
made=(usr/bin/RESULTS.PDX usr/bin/RESULTS.TXT usr/bin/.RESULTS.LCK
      var/lib/gophertab/search/{Seekwell,RESULTS.PDX,RESULTS.TXT,.RESULTS.LCK}
      var/lib/gophertab/search/.RESULTS.TXT.abcdefgh.tmp
      var/lib/gophertab/results/{0000018d2a3b4c5d-00001234-PEOPLE-NAME-0123456789abcdef.TXT,.partial})
kept=(var/lib/gophertab/tables/{PEOPLE.DB,PEOPLE.DB-wal,PEOPLE.DB-shm,.PEOPLE.DB.LCK}
      var/lib/gophertab/results/{MINE.DB,MINE.DB-wal,MINE.DB-shm,.MINE.DB.LCK})
mkdir -p "$root"/var/lib/gophertab/{search,results,tables}
for path in "${made[@]}" "${kept[@]}"; do echo made >"$root/$path"; done
Script postrm purge
for path in "${made[@]}"; do
  [[ ! -e $root/$path ]] || Fail "a purge left /$path"
done
for path in "${kept[@]}"; do
  [[ -f $root/$path ]] || Fail "a purge removed /$path"
done
[[ ! -e $root/var/lib/gophertab/search ]] || Fail "a purge left /var/lib/gophertab/search"
rm -rf -- "$root/var"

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

# The service with the settings file as installed names no tree: its
# condition skips the run with a line that says what to set, and its
# command, run all the same, writes no menu. Both as systemd runs them:
# the settings' variables in the environment, "$$" a "$", "$NAME" split at
# blanks and "${NAME}" one word.
Say "menumill.service with the settings as installed"
unit=$root/usr/lib/systemd/system/menumill.service
settings_env=()
while IFS= read -r line; do
  [[ $line =~ ^[A-Za-z_][A-Za-z0-9_]*= ]] && settings_env+=("$line")
done <"$root/etc/default/gophertab"
UnitCommand() {  # key: runs the unit's key= command line in $work/unit
  local line words=() word
  line=$(sed -n "s/^$1=//p" "$unit")
  [[ -n $line ]] || Fail "menumill.service has no $1"
  line=${line//\/usr\/bin\//$bin/}
  line=$(sed -E 's/\$\{([A-Za-z_][A-Za-z0-9_]*)\}/"${\1}"/g' <<<"$line")
  (
    set -f
    for assignment in "${settings_env[@]}"; do export "$assignment"; done
    eval "words=($line)"
    for word in "${words[@]}"; do printf '%s\0' "${word//\$\$/\$}"; done
  ) >"$scratch/words" || Fail "menumill.service $1"
  mapfile -d '' words <"$scratch/words"
  (cd "$work/unit" && env -i PATH=/usr/bin:/bin "${settings_env[@]}" "${words[@]}") \
    </dev/null >"$scratch/unit.out" 2>&1
}
mkdir -p "$work/unit"
cp -R "$src/examples/gopher/." "$work/unit/"
status=0
UnitCommand ExecCondition || status=$?
((status >= 1 && status <= 254)) && grep -q 'set MENUMILL_TREE' "$scratch/unit.out" ||
  Fail "menumill.service's ExecCondition with the installed settings ended $status: $(cat "$scratch/unit.out")"
cat "$scratch/unit.out"
UnitCommand ExecStart || true
menus=$(find "$work/unit" "$root" -name 00GOPHER.GOP)
[[ -z $menus ]] || Fail "menumill.service with the installed settings wrote $menus"
echo "menumill.service as installed skips its run and writes no menu"

# The installed Seekwell writes its result files where SEEKWELL_DIR says,
# not into the program's directory.
mkdir "$work/first"
(cd "$work/tables" && SEEKWELL_DIR=../first "$bin/seekwell" PEOPLE NAME Berg) \
  </dev/null 2>/dev/null || Fail "SEEKWELL_DIR=../first seekwell PEOPLE NAME Berg"
grep -q '^NAME        : Berg' "$work/first/RESULTS.TXT" &&
  [[ -f $work/first/RESULTS.PDX && ! -e $bin/RESULTS.TXT && ! -e $bin/RESULTS.PDX &&
     ! -e $bin/.RESULTS.LCK ]] || Fail "SEEKWELL_DIR: $(ls -a "$work/first" "$bin")"
echo "seekwell with SEEKWELL_DIR wrote $work/first/RESULTS.TXT"

install -m 755 "$bin/Seekwell" "$work/search/Seekwell"
(cd "$work/tables" && MYIP=127.0.0.1 "$work/search/Seekwell" PEOPLE NAME Berg) \
  </dev/null 2>/dev/null || Fail "Seekwell PEOPLE NAME Berg"
grep -q 'Berg' "$work/search/RESULTS.TXT" || Fail "no Berg in RESULTS.TXT"
# The glue, with the package's settings file pointed at the example, as
# the server's user (nobody, when run as root: the glue refuses root). Its
# log goes to the system log, nothing to standard error.
mkdir -p "$work/results"
sed -e "s|^GOPHERTAB_TABLES=.*|GOPHERTAB_TABLES=$work/tables|" \
    -e "s|^GOPHERTAB_RESULTS=.*|GOPHERTAB_RESULTS=$work/results|" \
    "$root/etc/default/gophertab" >"$work/settings"
as_server=()
if ((EUID == 0)); then
  chmod -R a+rX "$scratch"
  chown nobody "$work/results"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
answer=$(env -i GOPHERTAB_SETTINGS="$work/settings" SERVER_NAME=127.0.0.1 QUERY_STRING='PEOPLE NAME' \
         SEARCHREQUEST=Berg "${as_server[@]}" "$glue" 2>"$work/glue.log") ||
  Fail "seekwell-cgi: $answer"
grep -q '^iNAME        : Berg' <<<"$answer" || Fail "the glue's answer: $answer"
[[ ! -s $work/glue.log ]] || Fail "seekwell-cgi wrote to standard error: $(cat "$work/glue.log")"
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
