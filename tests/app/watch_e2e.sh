#!/usr/bin/env bash
# Watch mode of a batch run, end to end with files only: veltra --batch --watch in a directory of
# its own; the scene and its include are rewritten (a colour change saved by rename, a syntax
# error, a fix, an include cycle and its end), removed and brought back, saved every 10 ms for a
# while, and a slow scene is changed mid-render. After each step the image file must be the one a plain batch render of the
# same files gives (or stay as it was, after the error). SIGTERM ends it without a temporary file.
# Usage: watch_e2e.sh VELTRA_BINARY
set -u

veltra=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/e2e.sh"
make_work_dir

fail() {
  echo "FAILED: $*"
  for log in out.txt err.txt; do
    [[ -s $work/watched/$log ]] && { echo "--- $log"; tail -c 1500 "$work/watched/$log"; echo; }
  done
  exit 1
}


mkdir "$work/watched" "$work/expected"
cd "$work/watched" || exit 1

scene() {  # $1: image width; the colours come from the include
  printf '%s\n' 'camera { position <0 -6 1> look_at <0 0 0> }' \
    "settings { resolution $1 48 background 0.2 0.4 0.6 output_type \"ppm\" output_name \"picture\" }" \
    'include "colours.inc"' 'sphere { center <0 0 0> radius 1.5 }' \
    'light { position <-5 -5 5> color 1 1 1 }'
}
colours() { echo "surface { color $1 ambient 0.3 diffuse 0.7 }"; }
# Saves as editors do: a new file renamed over the old one.
save() {
  cat >"$1.new" && mv "$1.new" "$1"
}
# The image a plain batch render of the watched directory's scripts gives now.
expect_now() {
  rm -f "$work/expected/"*
  cp scene.vtr colours.inc "$work/expected/"
  (cd "$work/expected" && "$veltra" --batch -j 2 >/dev/null 2>&1) || fail "the reference render failed"
}
shows_expected() { cmp -s picture.ppm "$work/expected/picture.ppm"; }
alive() { kill -0 "$veltra_pid" 2>/dev/null; }
rendered() { [[ $(grep -c 'Rendering to' out.txt) -ge $1 ]]; }

scene 64 >scene.vtr
colours "1 0.5 0.25" >colours.inc
"$veltra" --batch --watch -j 2 >out.txt 2>err.txt &
veltra_pid=$!
expect_now
wait_for 100 shows_expected || fail "the first render did not write the image"

colours "0.2 1 0.3" | save colours.inc
expect_now
wait_for 50 shows_expected || fail "a colour saved in the include did not render again"

before=$(md5sum <picture.ppm)
{ scene 64; echo "sphere { radius }"; } | save scene.vtr
wait_for 50 grep -q "Parser Error" out.txt || fail "the syntax error is not reported"
sleep 0.3
alive || fail "veltra ended after the syntax error"
[[ $(md5sum <picture.ppm) == "$before" ]] || fail "the image changed after the syntax error"

scene 80 | save scene.vtr
expect_now
wait_for 50 shows_expected || fail "the fixed scene did not render"

# The include starts to include the scene: the cycle is reported, the image stays.
before=$(md5sum <picture.ppm)
{ colours "0.5 0.5 0.5"; echo 'include "scene.vtr"'; } | save colours.inc
wait_for 50 grep -q "includes itself" out.txt || fail "the include cycle is not reported"
sleep 0.3
alive || fail "veltra ended after the include cycle"
[[ $(md5sum <picture.ppm) == "$before" ]] || fail "the image changed after the include cycle"
colours "0.2 1 0.3" | save colours.inc
expect_now
wait_for 50 shows_expected || fail "the include without the cycle did not render"

rm scene.vtr
wait_for 50 grep -q "scene.vtr is gone" err.txt || fail "the removed scene is not said to be gone"
scene 72 >scene.vtr
expect_now
wait_for 50 shows_expected || fail "the scene that came back did not render"
[[ $(grep -c "is gone" err.txt) == 1 ]] || fail "the removal was said more than once"

# A save every 10 ms for 3 s: the renders never pile up, and the last save is what is shown.
rounds_before=$(grep -c 'Rendering to' out.txt)
for ((n = 0; n < 300; n++)); do
  colours "0.$((n % 10)) 0.5 0.5" | save colours.inc
  sleep 0.01
done
expect_now
wait_for 100 shows_expected || fail "after a burst of saves the last one is not shown"
rounds=$(($(grep -c 'Rendering to' out.txt) - rounds_before))
((rounds <= 301)) || fail "$rounds renders for 300 saves"
alive || fail "veltra ended during the burst of saves"

# A slow scene (fuzzy reflections on one thread) changed mid-render gives the new image.
rendered_before=$(grep -c 'Rendering to' out.txt)
restarts_before=$(grep -c 'starting again' err.txt)
printf '%s\n' 'camera { position <0 -6 1> look_at <0 0 0> }' \
  'settings { resolution 640 480 antialiasing "adaptive" output_type "ppm" output_name "picture" }' \
  'surface { color 1 1 1 ambient 0.3 diffuse 0.5 reflection 0.5 reflection_type "fuzzy" reflection_samples 8 }' \
  'sphere { center <0 0 0> radius 1.5 } sphere { center <1 -1 1> radius 0.7 }' \
  'plane { normal <0 0 1> distance -1.5 }' 'light { position <-5 -5 5> color 1 1 1 }' | save scene.vtr
wait_for 100 rendered $((rendered_before + 1)) || fail "the slow scene did not start"
sleep 0.3
scene 64 | save scene.vtr
expect_now
wait_for 100 shows_expected || fail "the scene changed mid-render did not give the new image"
(($(grep -c 'starting again' err.txt) == restarts_before + 1)) ||
  fail "the render in flight was not cancelled (it takes minutes whole)"

ls -a | grep -q '\.tmp$' && fail "a temporary file is left"
kill -TERM "$veltra_pid"
wait "$veltra_pid"
veltra_pid=""
ls -a | grep -q '\.tmp$' && fail "SIGTERM left a temporary file"
echo "PASSED: colour, error, fix, cycle, removal, a burst of 300 saves ($rounds renders) and a cancelled slow render, each showing the right image"
