#!/usr/bin/env bash
# The Debian package on this machine, as a site installs it and lives with it:
#   1. a site of version 1.0's layout (programs and data in /opt/kelmar, the user kelmar's),
#      installed with apt, configured as the 1.0 README says and serving a handheld;
#   2. upgraded to this tree's package while a waiter keeps logging in: the gateway started
#      by hand from the old folder is stopped by the package, the data moves to
#      /var/lib/kelmar, /opt/kelmar becomes root's, and the service starts again (systemd's
#      start played by the test, as no systemd runs here); every datum moved, nothing of the
#      programs' folder is the service user's, a login is served across the upgrade;
#   3. the new layout: its files, unit and user, root's commands acting as kelmar on the site
#      folder, every file owner-only;
#   4. upgraded again under the running gateway (nothing stopped: the gateway replaces the
#      driver that runs the replaced file);
#   5. removed (the site stays) and purged (nothing stays).
# Built from this build's programs (no second build); version 1.0's package is made from the
# same programs with 1.0's unit and maintainer scripts (layout-1.0/).
#
# A configured site in /opt/kelmar or /var/lib/kelmar that this test did not make is never
# touched: the test skips. It restarts the private MariaDB server on fresh demo data at its
# end (CTest holds the database lock), since it registers devices.
#
#   package_test.sh SOURCE-DIR BUILD-DIR
# Exit status: 0 passed, 77 skipped (the reason on standard output), anything else failed.
set -uo pipefail

source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
programs=/opt/kelmar
site=/var/lib/kelmar
unit_file=/lib/systemd/system/kelmar-gateway.service
old_mark=$programs/.package-test
mark=$site/.package-test

fail() {
  echo "package test: $*" >&2
  exit 1
}
skip() {
  echo "SKIP: package test: $*"
  exit 77
}

# --- What the machine must have -------------------------------------------------------------
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
for tool in apt-get dpkg dpkg-deb dpkg-statoverride setpriv help2man; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
# dpkg and apt hold these files' fcntl locks while they work; /proc/locks names the inode.
for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock; do
  [ -e "$lock" ] || continue
  inode=$(stat -c %i "$lock")
  grep -q ":$inode " /proc/locks && skip "dpkg is busy ($lock is locked by another program)"
done
command -v mariadbd >/dev/null || skip "the MariaDB server (mariadbd) is not installed"
[ "${KELMAR_DB_PORT:-3308}" = 3308 ] ||
  skip "the gateway reaches the private server on port 3308 only (KELMAR_DB_PORT is $KELMAR_DB_PORT)"
for folder in "$programs" "$site"; do
  if [ -e "$folder/KelmarHand.ini" ] && [ ! -e "$folder/.package-test" ]; then
    skip "$folder holds a configured site (KelmarHand.ini); the test never purges it"
  fi
done
for program in KelmarHand Orvex possim handheldsim; do
  [ -x "$build_dir/bin/$program" ] || fail "$build_dir/bin/$program is not built"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmar-package-test.XXXXXX") || fail "no temporary folder"
chmod 0755 "$work"  # the user kelmar runs the simulator from here
pids=()
export DEBIAN_FRONTEND=noninteractive
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' kelmar 2>/dev/null)" != "" ] &&
  [ "$(dpkg-query -W -f='${db:Status-Status}' kelmar 2>/dev/null)" != not-installed ]; }
ours() { [ -e "$old_mark" ] || [ -e "$mark" ]; }
cleanup() {
  local pid
  exec 3>&-
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # A program of this test's install that a failure left running (the driver of a gateway
  # that did not stop), so that the purge can remove the user.
  if ours; then
    for pid in $(installed_processes | cut -d: -f1); do kill -KILL "$pid" 2>/dev/null; done
  fi
  if ours && installed; then apt-get purge -y -qq kelmar >/dev/null 2>&1; fi
  rm -f /etc/systemd/system/kelmar-gateway.service.d/package-test.conf
  rmdir /etc/systemd/system/kelmar-gateway.service.d 2>/dev/null
  # The fresh demo data for the tests after this one.
  (cd "$source_dir" && scripts/mariadb-stop >/dev/null 2>&1; scripts/mariadb-start >/dev/null) ||
    echo "package test: the private MariaDB server did not start again" >&2
  rm -rf "$work"
}
trap cleanup EXIT

show() {  # FILE...: what a failure needs to be understood
  local file
  for file in "$@"; do
    [ -f "$file" ] || continue
    echo "--- $file:"
    if [[ $file == *ErrorLog* ]]; then iconv -f GBK -t UTF-8 "$file" | tr -d '\r' | tail -n 40; else tail -n 40 "$file"; fi
  done
}
# Processes whose executable is a file of the programs' folder (replaced files included).
installed_processes() {
  local proc exe
  for proc in /proc/[0-9]*; do
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    case $exe in "$programs"/*) echo "${proc#/proc/}:$exe" ;; esac
  done
}
as_kelmar() { setpriv --reuid=kelmar --regid=kelmar --init-groups -- "$@"; }

# --- The packages, from this build ---------------------------------------------------------
deb=$("$source_dir/scripts/package" --build-dir "$build_dir" --output "$work" --fast) ||
  fail "scripts/package --build-dir $build_dir failed"
[ -f "$deb" ] || fail "scripts/package printed \"$deb\", which is no file"
if command -v lintian >/dev/null; then
  # Programs in /opt are what lintian names; the README explains why they stay there.
  lintian --suppress-tags dir-or-file-in-opt --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 ||
    { cat "$work/lintian.out"; fail "lintian finds faults in the package"; }
else
  echo "lintian is not installed: the package is not checked by it"
fi
depends=$(dpkg-deb -f "$deb" Depends)
for unwanted in mariadb-server mysql-server default-mysql-server gcc g++ build-essential cmake; do
  [[ ",$depends," =~ [,\ ]$unwanted[\ ,] ]] && fail "the package depends on $unwanted: $depends"
done
for wanted in libmariadb3 libqt6core6 adduser; do
  [[ $depends == *"$wanted"* ]] || fail "the package does not depend on $wanted: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == *qt6-translations-l10n* ]] ||
  fail "the package does not recommend qt6-translations-l10n, which puts Qt's own texts in Chinese"
mkdir "$work/old"
old_deb=$("$source_dir/tests/integration/package/layout-1.0/make-package" "$build_dir" "$work/old" "$depends") ||
  fail "the package of version 1.0's layout could not be made"

# --- An earlier install purged, version 1.0 installed and configured -----------------------
if installed; then
  apt-get purge -y -qq kelmar >"$work/apt.out" 2>&1 || { cat "$work/apt.out"; fail "purging the earlier install failed"; }
fi
for gone in "$programs" "$site"; do [ -e "$gone" ] && fail "$gone is still there after purging the earlier install"; done
getent passwd kelmar >/dev/null && fail "the user kelmar is still there after purging the earlier install"
apt-get install -y -qq --no-install-recommends "$old_deb" >"$work/apt.out" 2>&1 ||
  { cat "$work/apt.out"; fail "apt-get install of version 1.0 failed"; }
(umask 077 && as_kelmar touch "$old_mark")
[ "$(stat -c '%U %a' "$programs")" = "kelmar 755" ] || fail "version 1.0 did not give $programs to kelmar"

"$build_dir/bin/possim" >"$work/possim.out" 2>&1 &
pids+=($!)
cp "$build_dir/bin/handheldsim" "$work/handheldsim"
# A simulator as kelmar, its script through a pipe (fd 3 writes it): NUMBER. Its base
# station COM1 is a new pseudo-terminal, which it names on its first line.
simulate() {
  mkfifo "$work/script$1"
  as_kelmar "$work/handheldsim" --station COM1:1 --script - <"$work/script$1" >"$work/handhelds$1.out" 2>&1 &
  simulator=$!
  pids+=("$simulator")
  exec 3>"$work/script$1"
  for _ in $(seq 100); do grep -q '^COM1 /dev/' "$work/handhelds$1.out" && break; sleep 0.1; done
  station_device=$(sed -n 's#^COM1 \(/dev/.*\)$#\1#p' "$work/handhelds$1.out")
  [ -n "$station_device" ] || { show "$work/handhelds$1.out"; fail "the simulator named no station device"; }
}
simulate 1
# Version 1.0's site, configured through the links as root (who acts as the folder's owner).
(cd / && exec /usr/sbin/Orvex --set-port COM1 "$station_device") >"$work/step.out" 2>&1 ||
  { cat "$work/step.out"; fail "Orvex --set-port COM1 $station_device as root failed on version 1.0's layout"; }
printf 'fjordex\n' >"$work/db-password"
chmod 0600 "$work/db-password"
(cd / && exec /usr/sbin/KelmarHand --init --server-ip 127.0.0.1 --db-user root \
  --db-password-file "$work/db-password" --stations COM1:1) >"$work/init.out" 2>&1 ||
  { cat "$work/init.out"; fail "KelmarHand --init as root failed on version 1.0's layout"; }

# The unit's way to run a program (as_unit, unit_value).
source "$source_dir/tests/support/as_unit.sh"
start_service() {  # UNIT-FILE: the unit's ExecStart, in the background; sets $gateway
  local -a exec_start
  unit_command "$1"
  as_unit "$1" "${exec_start[@]}" >>"$work/gateway.out" 2>&1 3>&- &
  gateway=$!
  pids+=("$gateway")
  for _ in $(seq 50); do [ "$(readlink "/proc/$gateway/exe")" = "$programs/KelmarHand" ] && break; sleep 0.1; done
  [ "$(readlink "/proc/$gateway/exe")" = "$programs/KelmarHand" ] || fail "process $gateway is not the installed gateway"
}
login() {  # handheld 001 powers on, the waiter 张三 logs in, the answers are awaited
  printf '001 power\n001 await 60\n001 send 29 SN00000001A001123456  \n001 await 60\n' >&3
}
served='[COM1 001] login answer: result 1, name "张三'
count() { grep -cF -- "$1" "$work/handhelds1.out"; }
wait_served() {  # WHAT: waits up to 60 s for one more login answer than there are now
  local before
  before=$(count 'login answer: result 1')
  for _ in $(seq 600); do [ "$(count 'login answer: result 1')" -gt "$before" ] && return 0; sleep 0.1; done
  show "$work/handhelds1.out" "$work/gateway.out" "$@"
  fail "no login was served $1"
}

cp "$unit_file" "$work/unit-1.0"
login
start_service "$work/unit-1.0"
old_gateway=$gateway
for _ in $(seq 600); do grep -qF "$served" "$work/handhelds1.out" && break; sleep 0.1; done
grep -qF "$served" "$work/handhelds1.out" || {
  show "$work/handhelds1.out" "$work/gateway.out" "$programs"/Log/ErrorLog*.TXT "$work/possim.out"
  fail "the gateway of version 1.0's layout did not serve handheld 001's login"
}
# A table query, whose reply the gateway remembers for the handheld's repeat.
printf '001 send 26 A01    0001\n001 await 60\nsay queried\n' >&3
for _ in $(seq 600); do grep -qxF -- "--- queried" "$work/handhelds1.out" && break; sleep 0.1; done
grep -qF '(code 26)' "$work/handhelds1.out" && [ -s "$programs/RecentReplies.dat" ] || {
  show "$work/handhelds1.out" "$programs"/Log/ErrorLog*.TXT
  fail "the gateway of version 1.0's layout answered no table query or remembered no reply"
}

# What a site of the old layout holds besides the programs, and what the service user may
# have put there: a test record, a program of its own beside a renamed one, and a link to a
# file only root may read, which nothing may follow.
(
  umask 077  # as the programs make their files
  as_kelmar mkdir -p "$programs/测试数据"
  as_kelmar sh -c "printf '<html>record</html>' > '$programs/测试数据/测试记录$(date +%F)第01.html'"
  as_kelmar cp "$programs/Orvex" "$programs/Orvex.real"
  as_kelmar ln -s /etc/shadow "$programs/shadow-link"
)
# Every file of the old site: those that stay as they are with their checksum, a link with
# its target, those that change while the gateway serves (the day's log, the remembered
# replies, the driver's log, the gateway's lock) by their names. The request and reply
# files come and go with each request.
manifest() {  # FOLDER: one line per file
  (cd "$1" && find . \( -path ./KelmarHand -o -path ./Orvex -o -path ./site-folder -o -path ./.package-test \
    -o -path ./TXT/T1.TXT -o -path ./TXT/R1.TXT \) -prune -o \( -type f -o -type l \) -print | sort |
    while IFS= read -r path; do
      case $path in
        ./Log/* | ./RecentReplies.dat | ./Orvex.txt | ./.link/*) echo "$path" ;;
        *) if [ -L "$path" ]; then echo "$path -> $(readlink "$path")"; else echo "$path $(md5sum <"$path" | cut -c1-32)"; fi ;;
      esac
    done)
}
manifest "$programs" >"$work/manifest.before"
for file in KelmarHand.ini Orvex.dat TXT/菜品表.TXT RecentReplies.dat; do
  grep -q "^\./$file" "$work/manifest.before" || { cat "$work/manifest.before"; fail "the 1.0 site has no $file"; }
done
day_log=$(cd "$programs" && ls Log/ErrorLog*.TXT | head -n 1)
cp "$programs/$day_log" "$work/log.before"

# --- Upgraded to this tree's package while a waiter keeps logging in -------------------------
# Without systemd the old prerm stops nothing: the gateway runs as one started by hand, and
# the new preinst must stop it before its data moves. Then the test does what systemd does
# after the postinst, which starts the service again: it runs the new unit's ExecStart.
load() {
  local round=0
  while [ ! -e "$work/load.stop" ]; do
    round=$((round + 1))
    printf '001 send 29 SN00000001A001123456  \n001 await 5\nsay round %d\n' "$round" >&3
    for _ in $(seq 100); do grep -qxF -- "--- round $round" "$work/handhelds1.out" && break; sleep 0.1; done
  done
}
load &
loader=$!
pids+=("$loader")
for _ in $(seq 100); do [ "$(count 'login answer: result 1')" -ge 3 ] && break; sleep 0.1; done
[ "$(count 'login answer: result 1')" -ge 3 ] || { show "$work/handhelds1.out"; fail "the logins in a loop are not served"; }
# A drop-in of the old unit, as its comment invited, that runs a second site from a folder of
# its own: the upgrade leaves it and its site as they are.
dropin=/etc/systemd/system/kelmar-gateway.service.d
mkdir -p "$dropin" "$work/elsewhere"
printf '[Service]\nExecStart=\nExecStart=%s/KelmarHand --headless\nWorkingDirectory=%s\n' \
  "$work/elsewhere" "$work/elsewhere" >"$dropin/package-test.conf"
printf '[Configs]\r\nServerIP=127.0.0.1\r\n' >"$work/elsewhere/KelmarHand.ini"
elsewhere_before=$(cd "$work" && find elsewhere "$dropin/package-test.conf" -type f -exec md5sum {} + | sort)
uid_before=$(id -u kelmar)
upgrade_began=$(date +%s%N)
apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.out" 2>&1 ||
  { cat "$work/apt.out"; fail "the upgrade from version 1.0 failed"; }
upgrade_ended=$(date +%s%N)
grep -qF "the site of $work/elsewhere is left as it is" "$work/apt.out" ||
  { cat "$work/apt.out"; fail "the upgrade did not say that it leaves the drop-in's site alone"; }
[ "$(cd "$work" && find elsewhere "$dropin/package-test.conf" -type f -exec md5sum {} + | sort)" = "$elsewhere_before" ] ||
  fail "the upgrade changed the drop-in or the site it runs"
rm -f "$dropin/package-test.conf"
rmdir "$dropin" 2>/dev/null || true
grep -q "stopping the gateway started by hand from $programs" "$work/apt.out" ||
  { cat "$work/apt.out"; fail "the upgrade did not say that it stopped the gateway of $programs"; }
kill -0 "$old_gateway" 2>/dev/null && fail "the gateway of $programs still runs after the upgrade"
wait "$old_gateway"
status=$?
[ "$status" = 0 ] || { show "$work/gateway.out"; fail "the old gateway ended with $status when the upgrade stopped it"; }
(umask 077 && as_kelmar touch "$mark")
[ "$(id -u kelmar)" = "$uid_before" ] || fail "the upgrade made a new user kelmar"
[ -z "$(installed_processes)" ] || fail "after the upgrade, before the service starts, these run: $(installed_processes)"
start_service "$unit_file"
wait_served "by the new service after the upgrade" "$site"/Log/ErrorLog*.TXT
echo "package test: the upgrade from 1.0 (the gateway stopped, the site moved) took" \
  "$(((upgrade_ended - upgrade_began) / 1000000)) ms; a login was served" \
  "$((($(date +%s%N) - upgrade_began) / 1000000)) ms after it began"

# Nothing in the programs' folder is the service user's to change.
while read -r path expected; do
  actual=$(stat -c '%F %U:%G %a' "$path" 2>/dev/null) || fail "$path is not installed"
  [ "$actual" = "$expected" ] || fail "$path is \"$actual\", expected \"$expected\""
done <<LAYOUT
$programs directory root:root 755
$programs/KelmarHand regular file root:root 755
$programs/Orvex regular file root:root 755
$programs/site-folder regular file root:root 644
$site directory kelmar:kelmar 700
LAYOUT
left=$(find "$programs" -mindepth 1 ! -path "$programs/KelmarHand" ! -path "$programs/Orvex" ! -path "$programs/site-folder")
[ -z "$left" ] || fail "the upgrade left in $programs: $left"
writable=$(as_kelmar find "$programs" -writable)
[ -z "$writable" ] || fail "kelmar may change in $programs: $writable"
[ "$(cat "$programs/site-folder")" = "$site" ] || fail "$programs/site-folder names $(cat "$programs/site-folder")"
dpkg-statoverride --list "$programs" >/dev/null && fail "the statoverride of $programs is still there after the upgrade"
as_kelmar mv "$programs/Orvex" "$programs/Orvex.moved" 2>/dev/null &&
  fail "kelmar could rename $programs/Orvex after the upgrade"

# Every datum moved: the same files with the same content; the day's log as it was, and more.
manifest "$site" >"$work/manifest.after"
missing=$(comm -23 "$work/manifest.before" "$work/manifest.after")
[ -z "$missing" ] || { diff "$work/manifest.before" "$work/manifest.after"; fail "the upgrade lost or changed: $missing"; }
cmp -s -n "$(stat -c %s "$work/log.before")" "$work/log.before" "$site/$day_log" ||
  fail "the day's log in $site does not begin with what it held in $programs"
[ "$(readlink "$site/shadow-link")" = /etc/shadow ] || fail "the planted link was not moved as a link"

# --- The new layout: unit, links, user; root's commands act as kelmar on the site folder ----
[ "$(unit_value "$unit_file" ExecStart)" = "$programs/KelmarHand --headless --folder $site" ] ||
  fail "the unit starts $(unit_value "$unit_file" ExecStart)"
while read -r key expected; do
  [ "$(unit_value "$unit_file" "$key")" = "$expected" ] ||
    fail "$unit_file has $key=$(unit_value "$unit_file" "$key"), expected $expected"
done <<UNIT
User kelmar
Group kelmar
SupplementaryGroups dialout
WorkingDirectory $site
StateDirectory kelmar
StateDirectoryMode 0700
UMask 0077
Restart always
RestartSec 10
StartLimitIntervalSec 0
KillMode mixed
WantedBy multi-user.target
UNIT
grep -q '^ExecReload=' "$unit_file" && fail "$unit_file has ExecReload, but the gateway reads its settings only at its start"
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=no "$unit_file" >"$work/verify.out" 2>&1 && [ ! -s "$work/verify.out" ] ||
    { cat "$work/verify.out"; fail "systemd-analyze verify finds faults in $unit_file"; }
fi
compgen -G "/etc/systemd/system/*/kelmar-gateway.service" >/dev/null && fail "the upgrade enabled the service"
for program in KelmarHand Orvex; do
  [ "$(readlink /usr/sbin/$program)" = "$programs/$program" ] || fail "/usr/sbin/$program is no link to $programs/$program"
  page=$(zcat "/usr/share/man/man8/$program.8.gz")
  grep -q "^\.TH ${program^^} \"8\"" <<<"$page" || fail "the man page of $program is no section 8 page"
  grep -qF '基站.TXT' <<<"$page" || fail "the man page of $program lost the Chinese file names of its --help"
done
IFS=: read -r _ _ uid _ _ _ shell < <(getent passwd kelmar) || fail "no user kelmar"
[ "$uid" -lt 1000 ] && [ "$shell" = /usr/sbin/nologin ] || fail "kelmar is no system user without a login"
[[ " $(id -nG kelmar) " == *" dialout "* ]] || fail "kelmar is not in dialout"
# Root's one-shot commands through the links find the site by the package's marker and act
# as its owner: everything they make is kelmar's and kelmar's alone.
(cd / && exec /usr/sbin/KelmarHand --write-device-files) >"$work/step.out" 2>&1 ||
  { cat "$work/step.out"; fail "KelmarHand --write-device-files as root failed on the installed site"; }
(cd / && exec /usr/sbin/Orvex --set-port COM1 "$station_device") >"$work/step.out" 2>&1 ||
  { cat "$work/step.out"; fail "Orvex --set-port as root failed on the installed site"; }
grep -qF "$site/Orvex.dat" "$work/step.out" || { cat "$work/step.out"; fail "Orvex --set-port did not name $site/Orvex.dat"; }
not_kelmars=$(find "$site" ! -user kelmar)
[ -z "$not_kelmars" ] || fail "files of the site that are not kelmar's: $not_kelmars"
open_to_others=$(find "$site" ! -type l ! -type s -perm /077)
[ -z "$open_to_others" ] || fail "files of the site that others may read or write: $open_to_others"

# --- Upgraded again under the running gateway ---------------------------------------------
# Nothing is stopped: dpkg writes the new files over the running ones, and the gateway ends
# the driver that runs the replaced file and starts the new one (within its 20-second
# watchdog), which opens the line the old one left. The waiter goes on logging in.
driver=$(installed_processes | sed -n "s#^\([0-9]*\):$programs/Orvex\$#\1#p")
[ -n "$driver" ] || fail "no driver runs from $programs/Orvex"
[ "$(stat -c %U "/proc/$driver")" = kelmar ] || fail "the driver does not run as kelmar"
version=$(dpkg-deb -f "$deb" Version)
mkdir "$work/next"
next=$("$source_dir/scripts/package" --build-dir "$build_dir" --version "$version+next" --output "$work/next" --fast) ||
  fail "scripts/package --version $version+next failed"
cp -p "$site/KelmarHand.ini" "$work/settings.before"
apt-get install -y -qq --no-install-recommends "$next" >"$work/apt.out" 2>&1 ||
  { cat "$work/apt.out"; fail "the upgrade to $version+next failed"; }
upgraded=$(date +%s%N)
[ "$(dpkg-query -W -f='${Version}' kelmar)" = "$version+next" ] || fail "the upgrade did not install $version+next"
kill -0 "$gateway" 2>/dev/null || fail "the upgrade to $version+next stopped the running gateway"
cmp -s "$work/settings.before" "$site/KelmarHand.ini" || fail "the upgrade changed KelmarHand.ini"
[ "$(stat -c '%U:%G %a' "$programs")" = "root:root 755" ] || fail "the upgrade left $programs as $(stat -c '%U:%G %a' "$programs")"
new_driver_runs() {
  local running
  running=$(installed_processes)
  ! grep -qx "[0-9]*:$programs/Orvex (deleted)" <<<"$running" && grep -qx "[0-9]*:$programs/Orvex" <<<"$running"
}
for _ in $(seq 450); do new_driver_runs && break; sleep 0.1; done
new_driver_runs || {
  show "$work/gateway.out" "$site"/Log/ErrorLog*.TXT
  fail "45 s after the upgrade these run from $programs: $(installed_processes | tr '\n' ' ')"
}
# From here on no old driver runs: an answer that comes now is the new driver's.
started=$(date +%s%N)
replaced_after=$(((started - upgraded) / 1000000))
answers_before=$(count 'login answer:')
for _ in $(seq 300); do [ "$(count 'login answer:')" -gt "$answers_before" ] && break; sleep 0.1; done
[ "$(count 'login answer:')" -gt "$answers_before" ] || {
  show "$work/handhelds1.out" "$work/gateway.out" "$site"/Log/ErrorLog*.TXT
  fail "the new driver served no handheld within 30 s of its start"
}
served_after=$((($(date +%s%N) - started) / 1000000))
answers_new=$(count 'login answer:')
for _ in $(seq 150); do [ "$(count 'login answer:')" -ge $((answers_new + 3)) ] && break; sleep 0.1; done
touch "$work/load.stop"
wait "$loader"
printf '001 await 30\nsay drained\n' >&3
for _ in $(seq 350); do grep -qxF -- "--- drained" "$work/handhelds1.out" && break; sleep 0.1; done
# Every login keyed across both upgrades has its answer: the login itself, or the busy text
# while no gateway served.
keyed=$(count '[COM1 001] keys DL')
answered=$(count 'login answer:')
busy=$(grep -F '系统繁忙' "$work/handhelds1.out" | grep -vcF 'login answer:')
unanswered=$(($(count 'got no answer') + busy))
echo "package test: across both upgrades $keyed logins keyed, $answered answered, $unanswered went unanswered" \
  "in time (no answer within 5 s or \"系统繁忙\"); the driver was replaced $replaced_after ms after the second" \
  "upgrade and served $served_after ms after its start"
[ $((answered + busy)) -ge "$keyed" ] || {
  # Each login keyed without an answer before the next one, with what surrounds it.
  awk '/ keys DL /{ if (open) print prev; open = 1; prev = NR ": " $0; next }
       / answer: |系统繁忙/{ open = 0 } END { if (open) print prev }' "$work/handhelds1.out"
  grep -n -B3 -A6 "got no answer" "$work/handhelds1.out" | head -n 60
  fail "of $keyed logins keyed across the upgrades only $answered were answered ($busy busy)"
}
grep -q "^[0-9]*:$programs/Orvex (deleted)\$" <<<"$(installed_processes)" && fail "a driver of the old version runs again"
grep -q "^$driver:" <<<"$(installed_processes)" && fail "the driver that ran before the upgrade still runs"

# systemctl stop: SIGTERM to the gateway, which ends its driver; within the unit's time-out.
kill -TERM "$gateway"
for _ in $(seq 200); do [ -z "$(installed_processes)" ] && break; sleep 0.1; done
[ -z "$(installed_processes)" ] || fail "after SIGTERM to the gateway these still run: $(installed_processes)"
wait "$gateway"
status=$?
[ "$status" = 0 ] || { show "$work/gateway.out"; fail "the gateway ended with $status after SIGTERM"; }
exec 3>&-

# --- Remove keeps the site, purge leaves nothing --------------------------------------------
systemctl enable kelmar-gateway.service >/dev/null 2>&1 ||
  echo "systemctl cannot enable units here: the purge's removal of the unit's links is not checked"
apt-get remove -y -qq kelmar >"$work/apt.out" 2>&1 || { cat "$work/apt.out"; fail "apt-get remove kelmar failed"; }
for gone in "$programs" /usr/sbin/KelmarHand /usr/sbin/Orvex "$unit_file"; do
  [ -e "$gone" ] || [ -L "$gone" ] && fail "$gone is still there after remove"
done
for kept in "$site/KelmarHand.ini" "$site/Orvex.dat" "$site/TXT" "$site/Log"; do
  [ -e "$kept" ] || fail "remove took $kept, which belongs to the site"
done
getent passwd kelmar >/dev/null || fail "remove took the user kelmar"

apt-get purge -y -qq kelmar >"$work/apt.out" 2>&1 || { cat "$work/apt.out"; fail "apt-get purge kelmar failed"; }
installed && fail "kelmar is still known to dpkg after purge"
for gone in "$programs" "$site" /usr/share/doc/kelmar /usr/share/man/man8/KelmarHand.8.gz; do
  [ -e "$gone" ] && fail "$gone is still there after purge"
done
compgen -G "/etc/systemd/system/*/kelmar-gateway.service" >/dev/null && fail "the unit's links are still there after purge"
getent passwd kelmar >/dev/null && fail "the user kelmar is still there after purge"
getent group kelmar >/dev/null && fail "the group kelmar is still there after purge"
echo "package test: version 1.0's site moved out of $programs under load, served as the unit, upgraded under the running gateway, removed and purged cleanly"
exit 0
