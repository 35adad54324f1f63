#!/usr/bin/env bash
# Runs one of the README's recipes as a person runs it: the command block that follows the
# line "<!-- recipe: NAME -->" in README.md, from the repository's root, line by line, stopping
# at the first command that fails. These things differ from a person's run:
#   - build/bin/ stands for the programs of this build (no second build), and
#     scripts/package packages them as they are (--build-dir, --fast) instead of making a
#     release build;
#   - /tmp/ and /opt/ stand for a private temporary folder, so that a person's own
#     /tmp/kelmar and another test's files are never touched (the package recipe installs
#     the real package: its /opt/kelmar and /var/lib/kelmar are the system's);
#   - a window recipe runs on the offscreen platform until its window is up, and is then
#     closed with SIGTERM, as the end of the desktop session closes it;
#   - no systemd runs in the tests (none may be started), so `systemctl start
#     kelmar-gateway` runs the unit's ExecStart as the unit says (tests/support/as_unit.sh)
#     and `systemctl stop kelmar-gateway` sends it SIGTERM and waits for its end.
# Then the recipe's results are checked: the data files hold usable handheld codes, the
# handhelds were served, the windows came up and closed cleanly.
#
# NAME "demo" runs the README's first command, scripts/demo, the same way: on this build's
# programs (KELMAR_DEMO_BIN) in the private folder (KELMAR_DEMO_FOLDER).
#
# The recipes restart the shared private MariaDB server (CTest holds the database lock for
# them); whatever happens, the server is left running with fresh demo data, as the other tests
# expect it.
#
#   readme_recipe.sh NAME SOURCE-DIR BUILD-DIR
# Exit status: 0 passed, 77 skipped (the reason on standard output), anything else failed.
set -uo pipefail

name=$1
source_dir=$(cd "$2" && pwd)
build_dir=$(cd "$3" && pwd)
readme=$source_dir/README.md

fail() {
  echo "readme recipe $name: $*" >&2
  exit 1
}
skip() {
  echo "SKIP: readme recipe $name: $*"
  exit 77
}

# --- What the machine must have -------------------------------------------------------------
command -v mariadbd >/dev/null && command -v mariadb-install-db >/dev/null ||
  skip "the MariaDB server (mariadbd, mariadb-install-db) is not installed"
# The gateway reaches the POS database on port 3308 only; a run against another server cannot
# follow the recipes.
[ "${KELMAR_DB_PORT:-3308}" = 3308 ] ||
  skip "the recipes need the private server on port 3308 (KELMAR_DB_PORT is $KELMAR_DB_PORT)"
case $name in
  console | driver-window)
    compgen -G "/usr/lib/*/qt6/plugins/platforms/libqoffscreen.so" >/dev/null ||
      skip "Qt's offscreen platform (libqoffscreen.so) is not installed"
    ;;
  package-without-hardware)
    [ "$(id -u)" = 0 ] || skip "installing a package needs root"
    for tool in apt-get dpkg-deb setpriv help2man; do
      command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock; do
      [ -e "$lock" ] && grep -q ":$(stat -c %i "$lock") " /proc/locks &&
        skip "dpkg is busy ($lock is locked by another program)"
    done
    for site in /opt/kelmar /var/lib/kelmar; do
      [ -e "$site" ] && skip "$site exists: the recipe would install the package over a site it did not make"
    done
    dpkg-query -W -f='${db:Status-Status}' kelmar 2>/dev/null | grep -qx installed &&
      skip "the package kelmar is installed: the recipe would purge it"
    ;;
esac
for program in KelmarHand Orvex possim handheldsim; do
  [ -x "$build_dir/bin/$program" ] || fail "$build_dir/bin/$program is not built"
done

# --- The recipe --------------------------------------------------------------------------
# The fenced block after the mark (blank lines may stand between), less the fence's indent.
extract() {
  awk -v mark="<!-- recipe: $name -->" '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    trim($0) == mark { marks++; armed = 1; next }
    armed && !inside && trim($0) == "" { next }
    armed && !inside && trim($0) ~ /^```/ { inside = 1; indent = match($0, /[^ ]/) - 1; next }
    armed && !inside { armed = 0; stray++; next }
    inside && trim($0) == "```" { inside = 0; armed = 0; blocks++; next }
    inside { print substr($0, indent + 1) }
    END { if (marks != 1 || blocks != 1 || stray) exit 1 }
  ' "$readme"
}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelmar-readme-$name.XXXXXX") || fail "no temporary folder"
mkdir -p "$work/tmp" "$work/opt"
if [ "$name" = demo ]; then
  recipe='KELMAR_DEMO_BIN=build/bin/ KELMAR_DEMO_FOLDER=/tmp/demo scripts/demo'
else
  recipe=$(extract) || fail "README.md needs exactly one \"<!-- recipe: $name -->\" line followed by a fenced command block"
  [ -n "$recipe" ] || fail "the block marked \"recipe: $name\" in README.md is empty"
fi
# The private folders first: the build's own path may lie in /tmp, and must stay as it is.
script=$(printf '%s\n' "$recipe" | sed -E \
  -e "s#(^|[[:space:]'\"=>])/tmp/#\\1$work/tmp/#g" \
  -e "s#(^|[[:space:]'\"=>])/opt/#\\1$work/opt/#g" \
  -e "s#(^|[[:space:];&|(=])build/bin/#\\1$build_dir/bin/#g" \
  -e "s#(^|[[:space:];&|(=])scripts/package( |\$)#\\1scripts/package --build-dir $build_dir --fast\\2#g" \
  -e "s#(^|[[:space:];&|(])systemctl (start|stop) kelmar-gateway#\\1kelmar_service \\2#g")
{
  if [ "$name" = package-without-hardware ]; then
    # systemd's start and stop of the installed unit, played without systemd.
    printf 'source %q\n' "$source_dir/tests/support/as_unit.sh"
    printf 'service_pid=%q\n' "$work/tmp/kelmar-service.pid"
    printf 'service_out=%q\n' "$work/tmp/kelmar-service.out"
    cat <<'SERVICE'
kelmar_service() {
  local unit=/lib/systemd/system/kelmar-gateway.service pid
  local -a exec_start
  case $1 in
    start)
      unit_command "$unit"
      as_unit "$unit" "${exec_start[@]}" >>"$service_out" 2>&1 </dev/null &
      echo $! >"$service_pid" ;;
    stop)
      pid=$(cat "$service_pid")
      kill -TERM "$pid"
      for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
      echo "kelmar-gateway did not stop within 20 s" >&2
      return 1 ;;
  esac
}
SERVICE
  fi
  printf '%s\n' "$script"
} >"$work/recipe.sh"

# Processes of this run: the recipe's session, and whatever runs a program from the private
# folder (the driver, which the gateway starts in a session of its own).
recipe_pid=
own_processes() {
  local proc exe session
  for proc in /proc/[0-9]*; do
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    # The session is the fourth field after the command's name in parentheses.
    session=$(sed 's/.*) //' "$proc/stat" 2>/dev/null | cut -d' ' -f4)
    if [[ "$exe" == "$work/"* ]] || { [ -n "$recipe_pid" ] && [ "$session" = "$recipe_pid" ]; } ||
      { [ "$name" = package-without-hardware ] && [[ "$exe" == /opt/kelmar/* ]]; }; then
      echo "${proc#/proc/}"
    fi
  done
}
# The running processes of one program of the private folder.
running() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/exe" 2>/dev/null)" = "$1" ] && echo "${proc#/proc/}"
  done
}
# True when no process runs the program; a command of its own, so that wait_for looks again
# each time instead of testing the list taken once when the wait began.
none_running() { [ -z "$(running "$1")" ]; }
wait_for() {  # SECONDS COMMAND...: true once COMMAND succeeds within SECONDS
  local limit=$(($(date +%s) + $1))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$limit" ] || return 1
    sleep 0.2
  done
}

cleanup() {
  local pids
  pids=$(own_processes)
  if [ -n "$pids" ]; then
    kill -TERM $pids 2>/dev/null
    sleep 1
    pids=$(own_processes)
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
  fi
  # The package the recipe installed, when it stopped before its purge.
  if [ "$name" = package-without-hardware ] &&
    dpkg-query -W -f='${db:Status-Status}' kelmar 2>/dev/null | grep -qx installed; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelmar >/dev/null 2>&1 ||
      echo "readme recipe $name: the package kelmar could not be purged" >&2
  fi
  # The fresh demo data for the tests after this one.
  (cd "$source_dir" && scripts/mariadb-stop >/dev/null 2>&1; scripts/mariadb-start >/dev/null) ||
    echo "readme recipe $name: the private MariaDB server did not start again" >&2
  rm -rf "$work"
}
trap cleanup EXIT

show_output() {
  echo "--- the recipe as run ($work/recipe.sh):"
  cat "$work/recipe.sh"
  echo "--- its output:"
  cat "$work/recipe.out"
  local file
  for file in "$work"/tmp/*/Log/ErrorLog*.TXT "$work"/opt/*/Log/ErrorLog*.TXT; do
    [ -f "$file" ] || continue
    echo "--- $file:"
    iconv -f GBK -t UTF-8 "$file" | tr -d '\r' | tail -n 40
  done
}

# A person's recipe that needs the POS "as it has never seen the gateway" finds it so.
[ "$name" = new-site ] && (cd "$source_dir" && scripts/mariadb-stop >/dev/null 2>&1)

# TMPDIR stays as it is: scripts/mariadb-start may keep the server's socket there, and the
# recipes must find the server the other tests use.
export QT_QPA_PLATFORM=offscreen
cd "$source_dir" || fail "no $source_dir"
# The recipe in a session of its own, so that every process it leaves is found again.
setsid bash -e "$work/recipe.sh" >"$work/recipe.out" 2>&1 </dev/null &
recipe_pid=$!

# --- Window recipes: up, then closed ------------------------------------------------------
close_window() {  # FOLDER: the gateway of FOLDER, once its start-up is in the log
  local folder=$1 gateway
  log_has() { iconv -f GBK -t UTF-8 "$folder"/Log/ErrorLog*.TXT 2>/dev/null | grep -q "$1"; }
  # Waiting ends early when the recipe ended: a command before the window failed.
  started() { log_has "已启动，通讯端点" || ! kill -0 "$recipe_pid" 2>/dev/null; }
  wait_for 120 started && log_has "已启动，通讯端点" || {
    show_output
    fail "the console did not start within 120 s"
  }
  gateway=$(running "$folder/KelmarHand")
  [ -n "$gateway" ] || {
    show_output
    fail "the console is not running after its start-up"
  }
  if [ "$name" = driver-window ]; then
    # The driver of the folder is up: connected to the gateway, with the station's
    # pseudo-terminal open (so the device files reached it).
    wait_for 60 log_has "通讯程序已连接" || {
      show_output
      fail "the gateway's driver did not connect within 60 s"
    }
    local driver
    driver=$(running "$folder/Orvex")
    [ -n "$driver" ] || {
      show_output
      fail "no driver of $folder runs"
    }
    holds_station() { ls -l "/proc/$driver/fd" 2>/dev/null | grep -q ' -> /dev/pts/'; }
    wait_for 30 holds_station || {
      show_output
      fail "the driver (process $driver) did not open the base station's port"
    }
  fi
  sleep 1  # the window's event loop runs
  kill -TERM $gateway
  wait_for 30 none_running "$folder/KelmarHand" || {
    show_output
    fail "the console did not close within 30 s of SIGTERM"
  }
  log_has "===程序退出===" || {
    show_output
    fail "the gateway's log does not end with its closing line"
  }
  wait_for 30 none_running "$folder/Orvex" || {
    show_output
    fail "a driver of $folder still runs after the console closed"
  }
}
case $name in
  console) close_window "$work/tmp/kelmar-console" ;;
  driver-window) close_window "$work/tmp/kelmar" ;;
esac

wait "$recipe_pid"
status=$?
if [ $status -ne 0 ]; then
  show_output
  fail "the recipe failed with status $status"
fi

# --- What the recipe produced --------------------------------------------------------------
# The data files of a folder: every one written; no non-blank handheld code that two items of
# a file share (a customer request without a code is written as 000); every code a record
# refers to is in its file.
check_data_files() {
  local txt=$1/TXT problems=0 content
  column() { LC_ALL=C cut -b"$2" "$txt/$1表.TXT" | tr -d '\r' | grep -v '^ *$'; }
  for content in 菜品类别 菜品 菜品套餐 菜品套餐内容 客户要求 包房名称 退菜理由 赠菜理由; do
    [ -f "$txt/${content}表.TXT" ] || {
      echo "TXT/${content}表.TXT was not written"
      problems=1
    }
  done
  [ $problems = 0 ] || return 1
  [ -s "$txt/菜品表.TXT" ] && [ -s "$txt/菜品类别表.TXT" ] || {
    echo "no dishes or no categories written"
    return 1
  }
  local file bytes shared
  for file in 菜品类别:1-2 菜品:1-5 菜品套餐:1-2 客户要求:1-3 包房名称:1-4 退菜理由:1-2 赠菜理由:1-3; do
    content=${file%%:*}
    bytes=${file#*:}
    shared=$(column "$content" "$bytes" | grep -vx '000' | sort | uniq -d | tr '\n' ' ')
    [ -z "$shared" ] || {
      echo "TXT/${content}表.TXT: codes that several items share: $shared"
      problems=1
    }
  done
  unknown() {  # REFERRING-FILE BYTES FILE BYTES WHAT
    local missing
    missing=$(comm -23 <(column "$1" "$2" | sort -u) <(column "$3" "$4" | sort -u) | tr '\n' ' ')
    [ -z "$missing" ] || {
      echo "TXT/$1表.TXT refers to $5 not in TXT/$3表.TXT: $missing"
      problems=1
    }
  }
  unknown 菜品 6-7 菜品类别 1-2 "categories"
  unknown 菜品套餐内容 1-2 菜品套餐 1-2 "set meals"
  unknown 菜品套餐内容 3-7 菜品 1-5 "dishes"
  for content in 基站 点菜机; do
    [ -s "$txt/$content.TXT" ] || {
      echo "TXT/$content.TXT holds no device"
      problems=1
    }
  done
  return $problems
}

case $name in
  new-site) folder=$work/opt/kelmar ;;
  demo) folder=$work/tmp/demo ;;
  *) folder=$work/tmp/kelmar ;;
esac
# The package recipe ends with the purge of its site; its files are gone.
if [ "$name" != console ] && [ "$name" != package-without-hardware ]; then
  problems=$(check_data_files "$folder") || {
    show_output
    fail "the files in $folder/TXT are not usable: $problems"
  }
fi
if [ "$name" = package-without-hardware ]; then
  for gone in /opt/kelmar /var/lib/kelmar; do
    [ -e "$gone" ] && {
      show_output
      fail "$gone is still there after the recipe's purge"
    }
  done
  getent passwd kelmar >/dev/null && fail "the user kelmar is still there after the recipe's purge"
fi
if [ "$name" = without-hardware ] || [ "$name" = package-without-hardware ]; then
  # Both handhelds were served: 张三 logged in on 001, opened, ordered and moved the table;
  # 002 was refused.
  for seen in '[COM1 001] login answer: result 1, name "张三' 开台成功 点菜成功 换台成功 \
    '[COM1 002] login answer: result 2, name "账密错误'; do
    grep -qF "$seen" "$work/tmp/handhelds.out" || {
      show_output
      fail "the handhelds' screens lack \"$seen\""
    }
  done
fi
if [ "$name" = demo ]; then
  out=$work/recipe.out
  expect() {  # TEXT WHAT
    grep -qF -- "$1" "$out" || {
      show_output
      fail "the demo does not show $2 (\"$1\")"
    }
  }
  expect "exit status 0" "a download that every handheld received"
  expect "Both handhelds hold every data file byte for byte." "the handhelds' copies equal to the files"
  expect "20 frames are a small sample" "that its 20-pass radio test is a small sample"
  # The login table lists the handhelds 001 and 002 and nothing else (no base station).
  listed=$(sed -n '/^Who is logged in/,/^===/p' "$out" | awk -F'|' 'NF > 2 { gsub(/ /, "", $2); print $2 }' |
    grep -v '^Handheld$' | tr '\n' ' ')
  [ "$listed" = "001 002 " ] || {
    show_output
    fail "the demo's login table lists \"$listed\" instead of the handhelds 001 and 002"
  }
fi
echo "readme recipe $name: passed"
