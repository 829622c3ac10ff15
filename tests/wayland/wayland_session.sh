#!/bin/sh
# wayland_session.sh QVT QVP3_SIM QVT_MAKE_PROFILE
# qvt in a Wayland session (weston's headless backend): with XWayland it runs there (Qt's
# xcb platform), without it natively on Wayland; either way it starts, connects to
# qvp3-sim on loopback, shows its main window, answers --status, and writes nothing to
# standard error. Skipped (77) with the reason where weston or Qt's Wayland plugin is
# missing.
set -u
qvt=$1 sim=$2 make_profile=$3
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*"; [ -n "${log:-}" ] && [ -f "$log" ] && sed 's/^/  weston: /' "$log" | tail -n 20; exit 1; }

command -v weston >/dev/null 2>&1 || skip "weston is missing (apt-get install weston)"
backend=$(ls /usr/lib/*/libweston-*/headless-backend.so 2>/dev/null | head -n 1)
[ -n "$backend" ] || skip "weston's headless backend is missing"
ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
  skip "Qt's Wayland platform is missing (apt-get install qt6-wayland)"

work=$(mktemp -d "${TMPDIR:-/tmp}/qvt-wayland.XXXXXX")
chmod 700 "$work"
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  for pid in $pids; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  tries=$1; shift
  while [ "$tries" -gt 0 ]; do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1; tries=$((tries - 1))
  done
  return 1
}

"$sim" --listen 127.0.0.1:0 --login-type 4 --quiet >"$work/sim.log" 2>&1 &
pids="$pids $!"
wait_for 100 grep -q '^listening on 127.0.0.1:' "$work/sim.log" || fail "qvp3-sim did not start"
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.log" | head -n 1)

# One session: weston (with XWayland when $1 is "xwayland"), then qvt in it.
session() {
  kind=$1
  run="$work/$kind"
  mkdir -p "$run/runtime" "$run/config" "$run/data"
  chmod 700 "$run/runtime"
  "$make_profile" --config "$run/config/quorvel" --data "$run/data/quorvel" --ip 127.0.0.1 --port "$port" \
    >/dev/null || fail "$kind: no profile"
  log="$run/weston.log"
  xwayland=""
  [ "$kind" = xwayland ] && xwayland=--xwayland
  XDG_RUNTIME_DIR="$run/runtime" weston --backend="$backend" --socket=wayland-qvt --width=1024 --height=768 \
    --idle-time=0 $xwayland --log="$log" >/dev/null 2>&1 &
  weston_pid=$!
  pids="$pids $weston_pid"
  wait_for 100 test -S "$run/runtime/wayland-qvt" || fail "$kind: weston did not start"
  display=""
  if [ "$kind" = xwayland ]; then
    wait_for 100 grep -q 'xserver listening on display' "$log" || fail "xwayland: no X display"
    display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$log" | head -n 1)
  fi

  # A desktop's session: no Qt platform chosen, no session bus of ours to meet.
  set -- env -u QT_QPA_PLATFORM -u DISPLAY XDG_RUNTIME_DIR="$run/runtime" WAYLAND_DISPLAY=wayland-qvt \
    XDG_SESSION_TYPE=wayland XDG_CONFIG_HOME="$run/config" XDG_DATA_HOME="$run/data" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$run/no-bus"
  [ -n "$display" ] && set -- "$@" DISPLAY="$display"
  # Natively, the protocol trace shows the window (its title); it goes to standard error
  # beside anything else the program writes there, and is taken out before the check.
  [ "$kind" = native ] && set -- "$@" WAYLAND_DEBUG=client
  # In the sanitizer build: libwayland-client and Qt's Wayland plugin keep allocations past
  # the exit (not ours), which LeakSanitizer would print on standard error. The leak check
  # is off for the native run only; every other check of the sanitizers stays on.
  [ "$kind" = native ] && [ -n "${ASAN_OPTIONS:-}" ] && set -- "$@" ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0"
  "$@" "$qvt" >"$run/qvt.out" 2>"$run/qvt.err" &
  qvt_pid=$!
  pids="$pids $qvt_pid"

  connected() { "$@" "$qvt" --status 2>/dev/null | grep -q '^connected to server'; }
  wait_for 300 connected "$@" || fail "$kind: qvt --status never said \"connected to server\": $("$@" "$qvt" --status 2>&1)"
  if [ "$kind" = xwayland ]; then
    # On XWayland the window is an X window there.
    wait_for 100 sh -c "xwininfo -display '$display' -root -tree | grep -q '\"QVT - ISDN\"'" ||
      fail "xwayland: no main window on $display (qvt did not run on XWayland)"
  else
    wait_for 100 grep -q 'xdg_toplevel@[0-9]*\.set_title("QVT - ISDN")' "$run/qvt.err" ||
      fail "native: no main window on Wayland"
  fi
  kill "$qvt_pid"
  wait "$qvt_pid" 2>/dev/null
  # What the program itself wrote to standard error, without the protocol trace.
  own=$(grep -v '^\[ *[0-9][0-9.]*\] ' "$run/qvt.err" | grep -v '^ *$' || true)
  [ -z "$own" ] || fail "$kind: qvt wrote to standard error: $own"
  kill "$weston_pid" 2>/dev/null
  wait "$weston_pid" 2>/dev/null
  echo "$kind: started, connected, showed its window, answered --status; standard error clean"
}

if command -v Xwayland >/dev/null 2>&1; then
  session xwayland
else
  echo "xwayland: skipped, Xwayland is missing (apt-get install xwayland)"
fi
session native
