#!/usr/bin/env bash
# The real window end to end, on a private Xvfb display: start veltra in a directory with a small
# scene, check the title and the centred prompt, check that a second veltra only brings the first
# to the front, press a key, wait for the image file, check that the window has taken the image's
# size at a whole factor and shows exactly that image, scaled, and that its title says the render
# is done, press a key for the thank-you box, dismiss it, and check the exit status 0. Then, for a scene without a
# settings block: the loader's message is on the console while the error box is up, and closing
# the box with Return does not load again. Last, the display goes away during a slow render: once as it comes, and once just as veltra writes to it.
# Usage: window_e2e.sh VELTRA_BINARY HAVE_SDL(1|0). Exit status 77 means skipped.
set -u

veltra=$1
have_sdl=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../support/e2e.sh"
require_window_tools

make_work_dir

fail() {
  echo "FAILED: $*"
  for log in out.txt err.txt second.txt incomplete/out.txt incomplete/err.txt xvfb.log; do
    [[ -s $work/$log ]] && { echo "--- $log"; tail -c 2000 "$work/$log"; echo; }
  done
  exit 1
}

veltra_alive() { kill -0 "$veltra_pid" 2>/dev/null; }

start_private_display

# 300 x 200: wider than the handheld's screen and shorter, so a window of the old size would cut it.
cat >"$work/scene.vtr" <<'EOF'
camera { position <0 -6 1> look_at <0 0 0> }
settings { resolution 300 200 background 0.2 0.4 0.6 output_type "ppm" output_name "picture" }
surface { color 1 0.5 0.25 ambient 0.3 diffuse 0.7 }
sphere { center <0 0 0> radius 1.5 }
light { position <-5 -5 5> color 1 1 1 }
EOF

cd "$work" || exit 1
export LSAN_OPTIONS="suppressions=$here/sdl_leaks.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
fell_back() { grep -q "no window can be opened" err.txt 2>/dev/null; }
window_or_fallback() { has_window veltraMOB || fell_back; }
# Where SDL cannot open a display that xwininfo reaches, veltra renders as with --batch, as it
# should; once more after a pause tells a passing hiccup from a display SDL cannot use at all.
for attempt in 1 2; do
  "$veltra" >out.txt 2>err.txt &
  veltra_pid=$!
  wait_for 150 window_or_fallback || fail "no window titled veltraMOB appeared"
  fell_back || break
  wait "$veltra_pid"
  veltra_pid=""
  ((attempt == 2)) && skip "SDL cannot open $DISPLAY, which xwininfo reaches ($(xdpyinfo 2>&1 |
    grep -m 1 'version number')): $(head -n 1 err.txt)"
  rm -f picture.ppm
  sleep 1
done
window=$(window_named veltraMOB)

# The prompt's text sits in the middle of the window (to within a glyph's width).
window_size() { xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'; }
prompt_shown() {
  import -window "$window" prompt.ppm 2>/dev/null &&
    [[ $(convert prompt.ppm -format '%k' info: 2>/dev/null) -gt 1 ]]
}
wait_for 100 prompt_shown || fail "the window shows no prompt"
read -r prompt_w prompt_h < <(window_size)
read -r text_w text_h text_x text_y < <(convert prompt.ppm -trim -format '%w %h %X %Y' info: | tr -d '+')
centre_off_x=$(( (2 * text_x + text_w) - prompt_w ))
centre_off_y=$(( (2 * text_y + text_h) - prompt_h ))
(( ${centre_off_x#-} <= 2 * prompt_w / 40 && ${centre_off_y#-} <= 2 * prompt_h / 40 )) ||
  fail "the prompt (${text_w}x${text_h} at $text_x,$text_y) is not centred in the ${prompt_w}x${prompt_h} window"

timeout 20 "$veltra" >second.txt 2>&1
second_status=$?
[[ $second_status == 0 ]] || fail "a second veltra ended with status $second_status instead of 0"
veltra_alive || fail "the first veltra ended when the second started"
[[ $(xwininfo -root -tree | grep -c '"veltraMOB":') == 1 ]] || fail "the second veltra opened a window"

timeout 10 xdotool windowfocus --sync "$window" key space || fail "cannot send a key to the window"
wait_for 300 test -s picture.ppm || fail "no image file within 30 s"

# The window takes the image's size at the largest whole factor that fits the 1280 x 1024
# display (4), and shows the whole image, each pixel as a block of 4 x 4. The last pixels may
# still be on their way to the screen when the file appears, so look again for a while.
sized() { [[ $(window_size) == "1200 800" ]]; }
wait_for 50 sized || fail "the window is $(window_size), not the 300 x 200 image at 4 x 4 (1200 800)"
scale=4
convert picture.ppm -sample "$((scale * 100))%" expected.ppm || fail "cannot read the image file"
matches() {
  import -window "$window" shown.ppm 2>/dev/null || return 1
  differing=$(compare -metric AE expected.ppm shown.ppm null: 2>&1)
  [[ $differing == 0 ]]
}
wait_for 50 matches || fail "the window differs from the image in ${differing:-all} pixels"
colours=$(convert expected.ppm -format '%k' info:)
[[ $colours -gt 1 ]] || fail "the image has one colour only; the comparison would prove little"
title=$(xwininfo -id "$window" | sed -n 's/^xwininfo: Window id: [^ ]* "\(.*\)"$/\1/p')
[[ $title =~ ^scene\.vtr\ -\ done\ in\ [0-9]+\.[0-9][0-9]\ s$ ]] ||
  fail "the title after the render is \"$title\", not \"scene.vtr - done in N.NN s\""

timeout 10 xdotool windowfocus --sync "$window" key space || fail "cannot send the second key"
wait_for 300 has_window VELTRA || fail "no thank-you box appeared"
box=$(window_named VELTRA)
timeout 10 xdotool windowfocus --sync "$box" key Return || fail "cannot dismiss the box"

for ((i = 0; i < 100; i++)); do
  veltra_alive || break
  sleep 0.1
done
veltra_alive && fail "veltra still runs after the thank-you box"
wait "$veltra_pid"
status=$?
veltra_pid=""
[[ $status == 0 ]] || fail "veltra ended with status $status instead of 0"
mkdir "$work/incomplete" && cd "$work/incomplete" || exit 1
printf 'camera { position <0 -6 1> look_at <0 0 0> }\nsurface { }\n' >scene.vtr
"$veltra" >out.txt 2>err.txt &
veltra_pid=$!
wait_for 600 has_window veltraMOB || fail "no window for the incomplete scene"
window=$(window_named veltraMOB)
# A key sent before the window is up may be lost; the painted prompt shows that it is.
prompt_painted() {
  import -window "$window" prompt.ppm 2>/dev/null &&
    [[ $(convert prompt.ppm -format '%k' info: 2>/dev/null) -gt 1 ]]
}
wait_for 100 prompt_painted || fail "the window shows no prompt"
timeout 10 xdotool windowfocus --sync "$window" key space || fail "cannot send a key to the window"
wait_for 300 has_window VELTRA || fail "no error box appeared"
# Standard output is a file here, so only a flush before the box puts the message there.
grep -q " Missing settings!" out.txt || fail "the loader's message is not on the console while the error box is up"
box=$(window_named VELTRA)
timeout 10 xdotool windowfocus --sync "$box" key Return || fail "cannot dismiss the error box"
no_box() { ! has_window VELTRA; }
wait_for 50 no_box || fail "the error box stays after Return"
sleep 0.5
has_window VELTRA && fail "closing the error box with Return loaded the scene again"
veltra_alive || fail "veltra ended after the error box"
kill "$veltra_pid"
wait "$veltra_pid" 2>/dev/null
veltra_pid=""


# Last, as they end the display: the display goes away during a slow render, and veltra says so,
# the unfinished image file goes, and the status is that of a hang-up (129).
rendering() { ls -a | grep -q '\.tmp$'; }
# Starts the slow render ($1 names the case) in a directory of its own, on the display of the day.
start_slow_render() {
  mkdir "$work/$1" && cd "$work/$1" || exit 1
  printf '%s\n' 'camera { position <0 -6 1> look_at <0 0 0> }' \
    'settings { resolution 640 480 antialiasing "adaptive" output_type "ppm" output_name "picture" }' \
    'surface { color 1 1 1 ambient 0.3 diffuse 0.5 reflection 0.5 reflection_type "fuzzy" reflection_samples 8 }' \
    'sphere { center <0 0 0> radius 1.5 } plane { normal <0 0 1> distance -1.5 }' \
    'light { position <-5 -5 5> color 1 1 1 }' >scene.vtr
  "$veltra" -j 2 >out.txt 2>err.txt &
  veltra_pid=$!
  wait_for 600 has_window veltraMOB || fail "no window for the slow scene ($1)"
  window=$(window_named veltraMOB)
  wait_for 100 prompt_painted || fail "the window shows no prompt for the slow scene ($1)"
  timeout 10 xdotool windowfocus --sync "$window" key space || fail "cannot start the slow render ($1)"
  wait_for 300 rendering || fail "the slow render did not start ($1)"
}
# Checks that the display's end ($1 says how it came) ended veltra as a hang-up.
check_ended_as_hang_up() {
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  for ((i = 0; i < 100; i++)); do
    veltra_alive || break
    sleep 0.1
  done
  veltra_alive && fail "veltra still runs after the display went away ($1)"
  wait "$veltra_pid"
  local status=$?
  veltra_pid=""
  [[ $status == 129 ]] || fail "the lost display ($1) ended veltra with status $status, not 129"
  grep -q "the display went away" err.txt || fail "veltra does not say the display went away ($1)"
  rendering && fail "the unfinished image file is left after the display went away ($1)"
  [[ -e picture.ppm ]] && fail "an image was written after the display went away ($1)"
}

start_slow_render gone
kill "$xvfb_pid"
check_ended_as_hang_up "during a render"

# Once more, with the display gone just as veltra writes to it: gdb holds veltra at its next
# write to the display while the display ends. The write meets a broken pipe, which must end the
# render as a lost display does (129), not as a lost standard output (SIGPIPE, 141).
start_private_display
start_slow_render broken
# The display has ended once its process is a zombie or gone: its connections are all closed.
cat >gdb.commands <<EOF
set pagination off
handle SIGPIPE nostop noprint pass
handle SIGHUP nostop noprint pass
break writev
continue
delete
shell kill $xvfb_pid; for i in \$(seq 100); do { [ ! -e /proc/$xvfb_pid ] || grep -q '^State:.*Z' /proc/$xvfb_pid/status; } && break; sleep 0.05; done
detach
quit
EOF
timeout 60 gdb -q -batch -p "$veltra_pid" -x gdb.commands >gdb.log 2>&1 ||
  fail "gdb could not hold veltra: $(tail -n 3 gdb.log)"
grep -Eq "Breakpoint 1(\.[0-9]+)?, " gdb.log || fail "veltra did not write to the display: $(tail -n 3 gdb.log)"
check_ended_as_hang_up "during a write to it"

echo "PASSED: the prompt was centred; the window showed the whole ${colours}-colour image exactly at scale $scale, titled \"$title\"; a second copy exited 0; exit status 0; the error box came after the loader's message; a lost display ended a render with 129 and no file, also during a write to it"
