#!/usr/bin/env bash
# The main window on a 1920 x 1080 screen in a real X server: at 200 % (960 x 540
# logical pixels) it opens inside the screen with every control reachable;
# enlarged to 1600 x 1000 it shows the room in its lists and opens at that size
# and place again; a stored place that lies off the screen is ignored.
# Screenshots go to the output folder given as the second argument.
#   e2e_screen.sh PATH/TO/velmora OUTPUT_FOLDER
set -euo pipefail
velmora=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
command -v xwininfo > /dev/null || { echo "missing tool: xwininfo (scripts/deps.sh --test installs it)"; exit 1; }
e2e_begin "$2" 1920x1080x24
work=$e2e_work
screen_w=1920
screen_h=1080

# window_box: the main window's "X Y WIDTH HEIGHT" on the screen, in pixels.
window_box() {
  xwininfo -id "$window" | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { print x, y, w, h }'
}
# check_inside WHAT: fails unless the whole window lies on the screen.
check_inside() {
  local x y w h
  read -r x y w h < <(window_box)
  ((x >= 0 && y >= 0 && x + w <= screen_w && y + h <= screen_h)) ||
    fail "$1: the window (${w}x${h} at $x,$y) does not lie inside the ${screen_w}x${screen_h} screen"
}
# click_at X Y: a click at a point of the window given in the program's own
# (logical) pixels, scaled by $scale.
click_at() { click $(($1 * scale)) $(($2 * scale)); }
# wait_for_tags: until the first row of Possible Tags shows text (at most 30 s).
wait_for_tags() {
  local x y w h
  for _ in $(seq 150); do
    read -r x y w h < <(window_box)
    local mean
    mean=$(import -window root -crop "$((150 * scale))x$((8 * scale))+$((x + w / 2 + 16 * scale))+$((y + 33 * scale))" \
      -format '%[fx:mean]' info: 2> /dev/null || echo 1)
    awk -v m="$mean" 'BEGIN { exit !(m < 0.97) }' && { sleep 1; return 0; }
    sleep 0.2
  done
  fail "no tags were listed"
}

photos=$work/photos
mkdir -p "$photos"
models=('Canon EOS 80D' 'Pixel 6' 'X100V' 'iPhone 13' 'D750' 'Alpha 7 III')
for i in $(seq 1 14); do
  make_photo "$photos/IMG_$((4100 + i)).jpg" "#$((i % 9))7$((9 - i % 9))" \
    "2021:08:$((10 + i)) 1$((i % 10)):2$((i % 10)):0$((i % 10))" "${models[$((i % 6))]}"
done

# --- 200 % on 1920 x 1080: 960 x 540 logical pixels, less than the design's width.
export QT_SCALE_FACTOR=2
scale=2
start_velmora "$velmora" "$photos"
sleep 1
check_inside "200 %"
read -r _ _ w h < <(window_box)
lw=$((w / scale))
lh=$((h / scale))
# Extraction (bottom left), then "..." at the right end of the output folder
# (bottom right): both answer where they are shown.
click_at 100 $((lh - 21))
wait_for_tags
click_at $((lw - 44)) $((lh - 99))
wait_window 'Please select folder:'
xdotool key Escape
wait_gone 'Please select folder:'
shot 13-window-small-screen
quit_velmora
unset QT_SCALE_FACTOR
grep -q '^WindowGeometry=' "$XDG_CONFIG_HOME/Quillmark.conf" || fail "200 %: no place was stored"

# --- 100 %, a first start: the design's size; enlarged, the lists take the room.
export XDG_CONFIG_HOME=$work/config-enlarged
mkdir -p "$XDG_CONFIG_HOME"
scale=1
start_velmora "$velmora" "$photos"
sleep 1
read -r _ _ w h < <(window_box)
[[ "$w x $h" == "1064 x 448" ]] || fail "first start: the window is ${w}x${h}, not 1064x448"
check_inside "first start"
extract
wait_tags 30 || fail "no tags were listed at the design size"
tick_tags 'Camera' 'Date/Time'
xdotool windowmove --sync "$window" 120 40
xdotool windowsize --sync "$window" 1600 1000
sleep 1
read -r x y w h < <(window_box)
[[ "$w x $h" == "1600 x 1000" ]] || fail "enlarged: the window is ${w}x${h}"
check_inside "enlarged"
sleep 0.5
import -window "$window" "$shots/12-window-enlarged.png"
quit_velmora
# The settings file quotes a text with commas.
grep -qx "WindowGeometry=\"$x,$y,1600,1000\"" "$XDG_CONFIG_HOME/Quillmark.conf" ||
  fail "enlarged: the stored place is $(grep WindowGeometry "$XDG_CONFIG_HOME/Quillmark.conf" || echo missing), not $x,$y,1600,1000"

# The next start: the same size and place.
start_velmora "$velmora"
sleep 1
read -r x2 y2 w2 h2 < <(window_box)
[[ "$x2 $y2 $w2 $h2" == "$x $y 1600 1000" ]] ||
  fail "restart: the window is ${w2}x${h2} at $x2,$y2, not 1600x1000 at $x,$y"
quit_velmora

# --- A place stored for a screen that is gone: ignored.
sed -i 's/^WindowGeometry=.*/WindowGeometry="2400,1200,1600,1000"/' "$XDG_CONFIG_HOME/Quillmark.conf"
start_velmora "$velmora"
sleep 1
read -r _ _ w h < <(window_box)
[[ "$w x $h" == "1064 x 448" ]] || fail "off-screen place: the window is ${w}x${h}, not 1064x448"
check_inside "off-screen place"
quit_velmora

echo "screen session passed; screenshots in $shots"
