# Sourced by the end-to-end tests that type through a Japanese input
# method, in place of e2e_session.sh: the test's display and desktop, and
# fcitx5 or ibus running Mozc in hiragana on that display and a D-Bus
# session of the test's own, in which the program under test runs.
# Mozc refuses to run as root: as root the session runs as the account
# "rzime" (made when missing).  Without the packages the test is skipped.
# Usage: source e2e_ime_session.sh <none|matchbox|openbox> <fcitx5|ibus>
# Then: $work/imhome is the session's home (files the program must reach
# are given to $account with share_with_im); start_in_im starts the
# program; $trace is the program's trace of the composition (see
# TComposition), waited on with wait_composing and wait_traced.
im=${2:-fcitx5}
ime_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
skip() { echo "skipped: $*"; exit 77; }

qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
for c in dbus-run-session dbus-send; do command -v "$c" >/dev/null || skip "$c missing (dbus)"; done
case "$im" in
  fcitx5)
    command -v fcitx5 >/dev/null || skip "fcitx5 missing"
    [ -f /usr/share/fcitx5/inputmethod/mozc.conf ] || skip "fcitx5-mozc missing"
    [ -f "$qt_plugins/platforminputcontexts/libfcitx5platforminputcontextplugin.so" ] || skip "fcitx5-frontend-qt6 missing"
    ;;
  ibus)
    command -v ibus-daemon >/dev/null && command -v ibus >/dev/null || skip "ibus missing"
    [ -f /usr/share/ibus/component/mozc.xml ] || skip "ibus-mozc missing"
    [ -f "$qt_plugins/platforminputcontexts/libibusplatforminputcontextplugin.so" ] || skip "Qt's ibus plug-in missing"
    ;;
  *) echo "unknown input method $im"; exit 2 ;;
esac
# Mozc's server does not run as root: the session gets an account of its own.
as_user=()
account=rzime
im_account=$(id -un)
if [ "$(id -u)" = 0 ]; then
  command -v runuser >/dev/null || skip "runuser missing"
  if ! id "$account" >/dev/null 2>&1; then
    command -v useradd >/dev/null || skip "useradd missing: no account to run Mozc"
    useradd -r -M -d /nonexistent -s /usr/sbin/nologin "$account" 2>/dev/null || id "$account" >/dev/null 2>&1 ||
      skip "the account $account cannot be made"
  fi
  as_user=(runuser -u "$account" --)
  im_account=$account
fi

source "$ime_scripts/e2e_session.sh" "${1:-none}"

# The input method's session: every process of it ends with the test,
# also Mozc's server, which leaves the session (known by the trace file
# named in its environment).  A daemon held by the test goes on first.
session=""
held=""
ime_cleanup() {
  local p
  [ -n "$held" ] && kill -CONT "$held" 2>/dev/null
  if [ -n "$session" ]; then
    for p in $(ps -eo pid=,sid= | awk -v s="$session" '$2 == s { print $1 }'); do kill "$p" 2>/dev/null || true; done
    for p in $(pgrep -u "$im_account" 2>/dev/null); do
      { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | grep -qxF "RUZOZU_IM_TRACE=$trace" && kill "$p" 2>/dev/null || true
    done
  fi
  cleanup
}
trap ime_cleanup EXIT

chmod 755 "$work"
mkdir -p "$work/imhome"
mkdir -m 700 "$work/imhome/run"
trace="$work/imhome/trace"
: > "$trace"
# Gives the session's account the files and folders named.
share_with_im() {
  [ ${#as_user[@]} -gt 0 ] || return 0
  chown -R "$account" "$@"
}

# Starts the program ($1 names it, the rest its arguments) in the input
# method's session; its output goes to $work/app.log.
im_program=""
start_in_im() {
  im_program=$(basename "$1")
  share_with_im "$work/imhome"
  setsid "${as_user[@]}" env HOME="$work/imhome" XDG_RUNTIME_DIR="$work/imhome/run" DISPLAY="$DISPLAY" \
    RUZOZU_QUIET_MEDIA=1 RUZOZU_IM_TRACE="$trace" \
    dbus-run-session -- bash "$ime_scripts/ime_session.sh" "$im" "$@" >"$work/app.log" 2>&1 &
  app=$!
  session=$app
}

# fcitx5 knows a window of the program (it makes one input context a
# window, a moment after the window is made); with "focus:1": one with the
# keyboard that takes composition.  ibus serves the program as a whole from
# its start.
im_contexts() {
  [ "$im" = fcitx5 ] || return 0  # (asked, the bus would start fcitx5)
  "${as_user[@]}" env DBUS_SESSION_BUS_ADDRESS="$(cat "$work/imhome/bus")" dbus-send --session --print-reply \
    --dest=org.fcitx.Fcitx5 /controller org.fcitx.Fcitx.Controller1.DebugInfo 2>/dev/null | grep -a "program:"
}
im_knows() {
  [ "$im" = fcitx5 ] || return 0
  im_contexts | grep -q "program:$im_program .*$1"
}
# What the input method shows in the box being typed into, as the program
# last saw it; and the program's last word on it ("entered:" text it
# entered itself, the input method not answering; "dropped:" text the
# input method confirmed too late).
composing() { [ "$(tail -n 1 "$trace")" = "preedit:$1" ]; }
wait_composing() { wait_until 20 "the composition \"$1\" (last seen: $(tail -n 1 "$trace"))" composing "$1"; }
traced() { grep -qxF "$1" "$trace"; }
wait_traced() { wait_until 20 "\"$1\" in the composition's trace (last seen: $(tail -n 1 "$trace"))" traced "$1"; }

# The input method's daemon of this session, held (SIGSTOP) and let go: a
# slow input method.
im_daemon() {
  local name=fcitx5
  [ "$im" = ibus ] && name=ibus-daemon
  ps -eo pid=,sid=,comm= | awk -v s="$session" -v n="$name" '$2 == s && $3 == n { print $1; exit }'
}
hold_im() {
  held=$(im_daemon)
  [ -n "$held" ] || fail "no $im daemon in the test's session"
  kill -STOP "$held"
}
release_im() {
  kill -CONT "$held"
  held=""
}
