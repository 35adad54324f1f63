#!/usr/bin/env bash
# The Debian package on this machine, as a site installs it: built from this build (no second
# build), an earlier install purged, installed with apt, its layout, user and unit checked,
# the site configured with Orvex --set-port, KelmarHand --init and --check, the installed
# gateway run as the unit runs it (its user, groups, umask and working directory) against the
# private database, the POS substitute and the handheld simulator, upgraded while a handheld
# keeps logging in, then removed and purged, with nothing left behind.
#
# A configured site in /opt/kelmar (KelmarHand.ini without this test's mark) is never
# purged: the test skips. The test restarts the private MariaDB server on fresh demo data at
# its end (CTest holds the database lock), since it registers devices.
#
#   package_test.sh SOURCE-DIR BUILD-DIR
# Exit status: 0 passed, 77 skipped (the reason on standard output), anything else failed.
set -uo pipefail

source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
folder=/opt/kelmar
unit_file=/lib/systemd/system/kelmar-gateway.service
mark=$folder/.package-test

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
if [ -e "$folder/KelmarHand.ini" ] && [ ! -e "$mark" ]; then
  skip "$folder holds a configured site (KelmarHand.ini); the test never purges it"
fi
for program in KelmarHand Orvex possim handheldsim; do
  [ -x "$build_dir/bin/$program" ] || fail "$build_dir/bin/$program is not built"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelmar-package-test.XXXXXX") || fail "no temporary folder"
chmod 0755 "$work"  # the user kelmar runs the simulator from here
pids=()
export DEBIAN_FRONTEND=noninteractive
installed() { [ "$(dpkg-query -W -f='${db:Status-Status}' kelmar 2>/dev/null)" != "" ] &&
  [ "$(dpkg-query -W -f='${db:Status-Status}' kelmar 2>/dev/null)" != not-installed ]; }
cleanup() {
  local pid
  exec 3>&-
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # A program of this test's install that a failure left running (the driver of a gateway
  # that did not stop), so that the purge can remove the user.
  if [ -e "$mark" ]; then
    for pid in $(folder_processes | cut -d: -f1); do kill -KILL "$pid" 2>/dev/null; done
  fi
  if [ -e "$mark" ] && installed; then apt-get purge -y -qq kelmar >/dev/null 2>&1; fi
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
# Processes whose executable is a file of the program folder (replaced files included).
folder_processes() {
  local proc exe
  for proc in /proc/[0-9]*; do
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    case $exe in "$folder"/*) echo "${proc#/proc/}:$exe" ;; esac
  done
}

# --- The package, from this build ----------------------------------------------------------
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

# --- An earlier install purged, this one installed -----------------------------------------
if installed; then
  apt-get purge -y -qq kelmar >"$work/apt.out" 2>&1 || { cat "$work/apt.out"; fail "purging the earlier install failed"; }
fi
[ -e "$folder" ] && fail "$folder is still there after purging the earlier install"
getent passwd kelmar >/dev/null && fail "the user kelmar is still there after purging the earlier install"
apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.out" 2>&1 ||
  { cat "$work/apt.out"; fail "apt-get install $deb failed"; }
touch "$mark"

# --- Layout, user, unit ----------------------------------------------------------------------
while read -r path expected; do
  actual=$(stat -c '%F %U:%G %a' "$path" 2>/dev/null) || fail "$path is not installed"
  [ "$actual" = "$expected" ] || fail "$path is \"$actual\", expected \"$expected\""
done <<EOF
$folder directory kelmar:kelmar 755
$folder/KelmarHand regular file root:root 755
$folder/Orvex regular file root:root 755
$unit_file regular file root:root 644
/usr/share/man/man8/KelmarHand.8.gz regular file root:root 644
/usr/share/man/man8/Orvex.8.gz regular file root:root 644
/usr/share/doc/kelmar/copyright regular file root:root 644
EOF
for program in KelmarHand Orvex; do
  [ "$(readlink /usr/sbin/$program)" = "$folder/$program" ] || fail "/usr/sbin/$program is no link to $folder/$program"
  page=$(zcat "/usr/share/man/man8/$program.8.gz")
  grep -q "^\.TH ${program^^} \"8\"" <<<"$page" ||
    fail "the man page of $program is no section 8 page"
  grep -qF -- '\-\-help' <<<"$page" ||
    fail "the man page of $program lacks the options of its --help"
  grep -qF '基站.TXT' <<<"$page" ||
    fail "the man page of $program lost the Chinese file names of its --help"
done
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd kelmar) || fail "no user kelmar"
[ "$uid" -lt 1000 ] || fail "kelmar is no system user (uid $uid)"
[ "$shell" = /usr/sbin/nologin ] || fail "kelmar's shell is $shell, not /usr/sbin/nologin"
groups=" $(id -nG kelmar) "
[[ $groups == *" kelmar "* && $groups == *" dialout "* ]] || fail "kelmar is in the groups$groups, not kelmar and dialout"
dpkg-statoverride --list "$folder" | grep -qxE "kelmar kelmar 0?755 $folder" ||
  fail "no statoverride keeps $folder for kelmar across upgrades"
# Installed, not enabled, not started: the site is configured first.
compgen -G "/etc/systemd/system/*/kelmar-gateway.service" >/dev/null && fail "the install enabled the service"
[ -z "$(folder_processes)" ] || fail "the install started a program: $(folder_processes)"

if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify --man=no "$unit_file" >"$work/verify.out" 2>&1 && [ ! -s "$work/verify.out" ] ||
    { cat "$work/verify.out"; fail "systemd-analyze verify finds faults in $unit_file"; }
else
  echo "systemd-analyze is not installed: the unit is checked by its text only"
fi
unit_value() { sed -n "s/^$1=//p" "$unit_file" | tail -n 1; }
while read -r key expected; do
  [ "$(unit_value "$key")" = "$expected" ] || fail "$unit_file has $key=$(unit_value "$key"), expected $expected"
done <<EOF
User kelmar
Group kelmar
SupplementaryGroups dialout
WorkingDirectory $folder
ExecStart $folder/KelmarHand --headless
UMask 0077
Restart always
RestartSec 10
StartLimitIntervalSec 0
KillMode mixed
WantedBy multi-user.target
EOF
grep -q '^ExecReload=' "$unit_file" && fail "$unit_file has ExecReload, but the gateway reads its settings only at its start"

# --- The installed programs, run as the unit runs them -------------------------------------
user=$(unit_value User)
group=$(unit_value Group)
supplementary=$(unit_value SupplementaryGroups)
umask_value=$(unit_value UMask)
directory=$(unit_value WorkingDirectory)
read -r -a exec_start <<<"$(unit_value ExecStart)"
# The unit's user and groups, and the environment systemd gives it (no terminal's).
# It replaces the shell that calls it: run it in a subshell, or in the background, where the
# process id it leaves is the program's own.
as_unit() {
  cd "$directory" && umask "$umask_value" &&
    exec env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/nonexistent USER="$user" \
      LOGNAME="$user" LANG=C.UTF-8 ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
      setpriv --reuid="$user" --regid="$group" --groups="$supplementary" -- "$@"
}
# An installer's one-shot commands run through the link, from another folder: the program
# finds its folder through the link.
as_installer() {
  (cd / && exec setpriv --reuid=kelmar --regid=kelmar --init-groups -- "$@")
}

"$build_dir/bin/possim" >"$work/possim.out" 2>&1 &
pids+=($!)

cp "$build_dir/bin/handheldsim" "$work/handheldsim"
# A simulator as kelmar, its script through a pipe (fd 3 writes it): NUMBER. Its base
# station COM1 is a new pseudo-terminal, which it names on its first line.
simulate() {
  mkfifo "$work/script$1"
  setpriv --reuid=kelmar --regid=kelmar --init-groups -- "$work/handheldsim" --station COM1:1 \
    --script - <"$work/script$1" >"$work/handhelds$1.out" 2>&1 &
  simulator=$!
  pids+=("$simulator")
  exec 3>"$work/script$1"
  for _ in $(seq 100); do grep -q '^COM1 /dev/' "$work/handhelds$1.out" && break; sleep 0.1; done
  station_device=$(sed -n 's#^COM1 \(/dev/.*\)$#\1#p' "$work/handhelds$1.out")
  [ -n "$station_device" ] || { show "$work/handhelds$1.out"; fail "the simulator named no station device"; }
}
simulate 1

# --- The site configured with no editor, through the links ------------------------------------
# Run as root, both commands act as the folder's owner kelmar.
(cd / && exec /usr/sbin/Orvex --set-port COM1 "$station_device") >"$work/step.out" 2>&1 ||
  { cat "$work/step.out"; fail "Orvex --set-port COM1 $station_device as root failed"; }
printf 'fjordex\n' >"$work/db-password"
chmod 0600 "$work/db-password"
(cd / && exec /usr/sbin/KelmarHand --init --server-ip 127.0.0.1 --db-user root \
  --db-password-file "$work/db-password" --stations COM1:1) >"$work/init.out" 2>&1 ||
  { cat "$work/init.out"; fail "KelmarHand --init as root failed"; }
written=$(find "$folder" -mindepth 1 ! -user kelmar ! -path "$folder/KelmarHand" ! -path "$folder/Orvex" ! -path "$mark")
[ -z "$written" ] || fail "files the site's commands wrote as root are not kelmar's: $written"
for file in KelmarHand.ini Orvex.dat TXT/基站.TXT; do
  [ -f "$folder/$file" ] || { cat "$work/init.out"; fail "the site's commands wrote no $folder/$file"; }
done
[ "$(stat -c '%U %a' "$folder/KelmarHand.ini")" = "kelmar 600" ] ||
  fail "KelmarHand.ini, which holds the password, is $(stat -c '%U %a' "$folder/KelmarHand.ini")"
# The check takes the simulator, which holds the station's pseudo-terminal, for the station.
(cd / && exec /usr/sbin/KelmarHand --check) >"$work/check.out" 2>&1 ||
  { cat "$work/check.out"; fail "KelmarHand --check failed on the site --init wrote"; }

login() {  # handheld 001 powers on, the waiter 张三 logs in, the answers are awaited
  printf '001 power\n001 await 60\n001 send 29 SN00000001A001123456  \n001 await 60\n' >&3
}
served='[COM1 001] login answer: result 1, name "张三'
login

as_unit "${exec_start[@]}" >"$work/gateway.out" 2>&1 3>&- &
gateway=$!
pids+=("$gateway")
for _ in $(seq 50); do [ "$(readlink "/proc/$gateway/exe")" = "$folder/KelmarHand" ] && break; sleep 0.1; done
[ "$(readlink "/proc/$gateway/exe")" = "$folder/KelmarHand" ] || fail "process $gateway is not the installed gateway"
for _ in $(seq 600); do grep -qF "$served" "$work/handhelds1.out" && break; sleep 0.1; done
grep -qF "$served" "$work/handhelds1.out" || {
  show "$work/handhelds1.out" "$work/gateway.out" "$folder"/Log/ErrorLog*.TXT "$work/possim.out"
  fail "the installed gateway did not serve handheld 001's login"
}
driver=$(folder_processes | sed -n "s#^\([0-9]*\):$folder/Orvex\$#\1#p")
[ -n "$driver" ] || fail "no driver runs from $folder/Orvex"
[ "$(stat -c %U "/proc/$driver")" = kelmar ] || fail "the driver does not run as kelmar"
[ "$(stat -c %U "$folder/.link")" = kelmar ] || fail "the link folder is not kelmar's"

# --- An upgrade under the running gateway keeps the site -----------------------------------
# Without systemd the maintainer scripts stop nothing: dpkg writes the new files over the
# running ones, and the gateway ends the driver that runs the replaced file and starts the
# new one (within its 20-second watchdog), which opens the line the old one left. Meanwhile
# the waiter keeps logging in, one login after the other, each awaited for 5 s; a login the
# driver cannot take (its gap) stays queued on the handheld and is sent again.
load() {
  local round=0
  while [ ! -e "$work/load.stop" ]; do
    round=$((round + 1))
    printf '001 send 29 SN00000001A001123456  \n001 await 5\nsay round %d\n' "$round" >&3
    for _ in $(seq 100); do grep -qxF -- "--- round $round" "$work/handhelds1.out" && break; sleep 0.1; done
  done
}
count() { grep -cF -- "$1" "$work/handhelds1.out"; }
load &
loader=$!
pids+=("$loader")
for _ in $(seq 100); do [ "$(count 'login answer: result 1')" -ge 3 ] && break; sleep 0.1; done
[ "$(count 'login answer: result 1')" -ge 3 ] || { show "$work/handhelds1.out"; fail "the logins in a loop are not served"; }
version=$(dpkg-deb -f "$deb" Version)
mkdir "$work/next"
next=$("$source_dir/scripts/package" --build-dir "$build_dir" --version "$version+next" --output "$work/next" --fast) ||
  fail "scripts/package --version $version+next failed"
cp -p "$folder/KelmarHand.ini" "$work/settings.before"
uid_before=$(id -u kelmar)
apt-get install -y -qq --no-install-recommends "$next" >"$work/apt.out" 2>&1 ||
  { cat "$work/apt.out"; fail "the upgrade to $version+next failed"; }
upgraded=$(date +%s%N)
[ "$(dpkg-query -W -f='${Version}' kelmar)" = "$version+next" ] || fail "the upgrade did not install $version+next"
[ "$(stat -c '%U:%G %a' "$folder")" = "kelmar:kelmar 755" ] || fail "the upgrade left $folder as $(stat -c '%U:%G %a' "$folder")"
cmp -s "$work/settings.before" "$folder/KelmarHand.ini" || fail "the upgrade changed KelmarHand.ini"
[ "$(id -u kelmar)" = "$uid_before" ] || fail "the upgrade made a new user kelmar"
compgen -G "/etc/systemd/system/*/kelmar-gateway.service" >/dev/null && fail "the upgrade enabled the service"
new_driver_runs() {
  local running
  running=$(folder_processes)
  ! grep -qx "[0-9]*:$folder/Orvex (deleted)" <<<"$running" && grep -qx "[0-9]*:$folder/Orvex" <<<"$running"
}
for _ in $(seq 450); do new_driver_runs && break; sleep 0.1; done
new_driver_runs || {
  show "$work/gateway.out" "$folder"/Log/ErrorLog*.TXT
  fail "45 s after the upgrade these run from the folder: $(folder_processes | tr '\n' ' ')"
}
# From here on no old driver runs: an answer that comes now is the new driver's.
started=$(date +%s%N)
replaced_after=$(((started - upgraded) / 1000000))
answers_before=$(count 'login answer:')
for _ in $(seq 300); do [ "$(count 'login answer:')" -gt "$answers_before" ] && break; sleep 0.1; done
[ "$(count 'login answer:')" -gt "$answers_before" ] || {
  show "$work/handhelds1.out" "$work/gateway.out" "$folder"/Log/ErrorLog*.TXT
  fail "the new driver served no handheld within 30 s of its start"
}
served_after=$((($(date +%s%N) - started) / 1000000))
# A few more rounds, then every login keyed must have its answer, and no old driver returned.
answers_new=$(count 'login answer:')
for _ in $(seq 150); do [ "$(count 'login answer:')" -ge $((answers_new + 3)) ] && break; sleep 0.1; done
touch "$work/load.stop"
wait "$loader"
printf '001 await 30\nsay drained\n' >&3
for _ in $(seq 350); do grep -qxF -- "--- drained" "$work/handhelds1.out" && break; sleep 0.1; done
keyed=$(count '[COM1 001] keys')
answered=$(count 'login answer:')
busy=$(grep -F '系统繁忙' "$work/handhelds1.out" | grep -vcF 'login answer:')
unanswered=$(($(count 'got no answer') + busy))
echo "package test: upgrade under load: $keyed logins keyed, $answered answered, $unanswered went unanswered" \
  "in time (no answer within 5 s or \"系统繁忙\"), the new driver started $replaced_after ms after the upgrade and served $served_after ms after its start"
[ $((answered + busy)) -ge "$keyed" ] || {
  show "$work/handhelds1.out"
  fail "of $keyed logins keyed across the upgrade only $answered were answered ($busy busy)"
}
grep -q "^[0-9]*:$folder/Orvex (deleted)\$" <<<"$(folder_processes)" && fail "a driver of the old version runs again: $(folder_processes | tr '\n' ' ')"
grep -q "^$driver:" <<<"$(folder_processes)" && fail "the driver that ran before the upgrade still runs"

# systemctl stop: SIGTERM to the gateway, which ends its driver; within the unit's time-out.
kill -TERM "$gateway"
for _ in $(seq 200); do [ -z "$(folder_processes)" ] && break; sleep 0.1; done
[ -z "$(folder_processes)" ] || fail "after SIGTERM to the gateway these still run: $(folder_processes)"
wait "$gateway"
status=$?
[ "$status" = 0 ] || { show "$work/gateway.out"; fail "the gateway ended with $status after SIGTERM"; }
exec 3>&-

# --- Remove keeps the site, purge leaves nothing --------------------------------------------
systemctl enable kelmar-gateway.service >/dev/null 2>&1 ||
  echo "systemctl cannot enable units here: the purge's removal of the unit's links is not checked"
apt-get remove -y -qq kelmar >"$work/apt.out" 2>&1 || { cat "$work/apt.out"; fail "apt-get remove kelmar failed"; }
for gone in "$folder/KelmarHand" "$folder/Orvex" /usr/sbin/KelmarHand /usr/sbin/Orvex "$unit_file"; do
  [ -e "$gone" ] || [ -L "$gone" ] && fail "$gone is still there after remove"
done
for kept in "$folder/KelmarHand.ini" "$folder/Orvex.dat" "$folder/TXT"; do
  [ -e "$kept" ] || fail "remove took $kept, which belongs to the site"
done
getent passwd kelmar >/dev/null || fail "remove took the user kelmar"

apt-get purge -y -qq kelmar >"$work/apt.out" 2>&1 || { cat "$work/apt.out"; fail "apt-get purge kelmar failed"; }
installed && fail "kelmar is still known to dpkg after purge"
for gone in "$folder" /usr/share/doc/kelmar /usr/share/man/man8/KelmarHand.8.gz; do
  [ -e "$gone" ] && fail "$gone is still there after purge"
done
compgen -G "/etc/systemd/system/*/kelmar-gateway.service" >/dev/null && fail "the unit's links are still there after purge"
getent passwd kelmar >/dev/null && fail "the user kelmar is still there after purge"
getent group kelmar >/dev/null && fail "the group kelmar is still there after purge"
dpkg-statoverride --list "$folder" >/dev/null && fail "the statoverride of $folder is still there after purge"
echo "package test: installed, served as the unit, upgraded under the running gateway, removed and purged cleanly"
exit 0
