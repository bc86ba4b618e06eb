#!/usr/bin/env bash
# The window in watch mode, end to end on a private Xvfb display: veltra --watch shows its scene
# after a key; the scene's include is saved three times (a colour change, a syntax error, a fix),
# and after each the image file and a screenshot of the window are checked: the new picture, or
# after the error the old file and the old picture with the error shown over its bottom. Then a
# key and Return on the thank-you box end it with status 0.
# Usage: watch_window_e2e.sh VELTRA_BINARY HAVE_SDL(1|0). Exit status 77 means skipped.
set -u

veltra=$1
have_sdl=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)

source "$here/../support/e2e.sh"
require_window_tools

make_work_dir

fail() {
  echo "FAILED: $*"
  for log in watched/out.txt watched/err.txt xvfb.log; do
    [[ -s $work/$log ]] && { echo "--- $log"; tail -c 1500 "$work/$log"; echo; }
  done
  exit 1
}

start_private_display
export LSAN_OPTIONS="suppressions=$here/sdl_leaks.supp:print_suppressions=0:${LSAN_OPTIONS:-}"

mkdir "$work/watched" "$work/expected"
cd "$work/watched" || exit 1
# 320 x 240: shown at 4 x 4 on the 1280 x 1024 display.
printf '%s\n' 'camera { position <0 -6 1> look_at <0 0 0> }' \
  'settings { resolution 320 240 background 0.2 0.4 0.6 output_type "ppm" output_name "picture" }' \
  'include "colours.inc"' 'sphere { center <0 0 0> radius 1.5 }' \
  'light { position <-5 -5 5> color 1 1 1 }' >scene.vtr
colours() { echo "surface { color $1 ambient 0.3 diffuse 0.7 }"; }
save() { cat >"$1.new" && mv "$1.new" "$1"; }
expect_now() {
  rm -f "$work/expected/"*
  cp scene.vtr colours.inc "$work/expected/"
  (cd "$work/expected" && "$veltra" --batch -j 2 >/dev/null 2>&1) || fail "the reference render failed"
}
file_is_expected() { cmp -s picture.ppm "$work/expected/picture.ppm"; }
# The window shows the expected image at 4 x 4, all of it, or (with $1) all but its bottom $1 rows
# of screen pixels.
shows() {
  local spared=${1:-0}
  import -window "$window" shot.ppm 2>/dev/null || return 1
  convert "$work/expected/picture.ppm" -sample 400% big.ppm || return 1
  local height=$((960 - spared))
  convert shot.ppm -crop "1280x$height+0+0" +repage shown.ppm &&
    convert big.ppm -crop "1280x$height+0+0" +repage want.ppm || return 1
  differing=$(compare -metric AE want.ppm shown.ppm null: 2>&1)
  [[ $differing == 0 ]]
}
# The error's box: dark red across the bottom of the window.
error_shown() {
  import -window "$window" shot.ppm 2>/dev/null || return 1
  [[ $(convert shot.ppm -format '%[pixel:p{5,955}]' info:) == "srgb(128,0,0)" ]]
}

colours "1 0.5 0.25" >colours.inc
"$veltra" --watch -j 2 >out.txt 2>err.txt &
veltra_pid=$!
wait_for 600 has_window veltraMOB || fail "no window titled veltraMOB appeared"
window=$(window_named veltraMOB)
sleep 0.5
timeout 10 xdotool windowfocus --sync "$window" key space || fail "cannot send a key to the window"
expect_now
wait_for 300 file_is_expected || fail "the first render did not write the image"
wait_for 50 shows || fail "the window differs from the first image in ${differing:-all} pixels"

colours "0.2 1 0.3" | save colours.inc
expect_now
wait_for 50 file_is_expected || fail "the colour saved in the include did not render again"
wait_for 50 shows || fail "the window differs from the recoloured image in ${differing:-all} pixels"

before=$(md5sum <picture.ppm)
echo "surface { color 1 1 }" | save colours.inc
wait_for 50 grep -q "Parser Error" out.txt || fail "the syntax error is not reported"
wait_for 50 error_shown || fail "the window does not show the error"
shows 100 || fail "the last good picture is not kept above the error (${differing:-all} pixels differ)"
[[ $(md5sum <picture.ppm) == "$before" ]] || fail "the image file changed after the syntax error"
kill -0 "$veltra_pid" || fail "veltra ended after the syntax error"

colours "0.3 0.3 1" | save colours.inc
expect_now
wait_for 50 file_is_expected || fail "the fixed include did not render"
wait_for 50 shows || fail "the window differs from the fixed image in ${differing:-all} pixels (the error still shown?)"

timeout 10 xdotool windowfocus --sync "$window" key space || fail "cannot send the closing key"
wait_for 300 has_window VELTRA || fail "no thank-you box appeared"
timeout 10 xdotool windowfocus --sync "$(window_named VELTRA)" key Return || fail "cannot dismiss the box"
for ((i = 0; i < 100; i++)); do
  kill -0 "$veltra_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$veltra_pid"
status=$?
veltra_pid=""
[[ $status == 0 ]] || fail "veltra ended with status $status instead of 0"
echo "PASSED: in watch mode the window and the file followed a colour change, a syntax error (shown over the kept picture) and its fix"
