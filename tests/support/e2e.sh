# Shell helpers the end-to-end tests source. The window tests set `have_sdl` first; a test that
# starts veltra in the background keeps its process number in `veltra_pid`.

xvfb_pid=""
veltra_pid=""

# Makes the test's own directory, `work`, and ends the test's processes and removes it on exit.
make_work_dir() {
  work=$(mktemp -d)
  trap end_test_processes EXIT
}
end_test_processes() {
  [[ -n $veltra_pid ]] && kill "$veltra_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}

# Ends the test as skipped (ctest's SKIP_RETURN_CODE 77), saying why.
skip() {
  echo "SKIPPED: $*"
  exit 77
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

window_named() { xwininfo -root -tree 2>/dev/null | awk -v name="\"$1\":" '$2 == name { print $1; exit }'; }
has_window() { [[ -n $(window_named "$1") ]]; }

# Skips unless veltra has its window and every X tool the window tests use is installed.
require_window_tools() {
  [[ $have_sdl == 1 ]] || skip "veltra was built without SDL2, so it has no window"
  local tool
  for tool in Xvfb xdotool xwininfo import convert compare timeout gdb; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (bash scripts/deps.sh installs it)"
  done
}

# A display of our own, 1280 x 1024 (room for a window shown scaled up); -displayfd picks a free
# number and -noreset keeps the server from resetting between the test's clients.
start_private_display() {
  rm -f "$work/display"  # a display started before is not this one
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 100 test -s "$work/display" || skip "Xvfb cannot start here: $(tail -n 3 "$work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$work/display")"
  unset WAYLAND_DISPLAY
  wait_for 100 display_reachable ||
    skip "Xvfb started on $DISPLAY but no X client reaches it: $(xwininfo -root 2>&1 | tail -n 1)"
}
display_reachable() { xwininfo -root >/dev/null 2>&1; }
