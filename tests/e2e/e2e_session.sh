#!/usr/bin/env bash
# Drives the built program in a real X session the way a user does: add a folder
# of photos, extract, tick two tags, move one up, preview, rename, quit. Then
# checks the copies, the sources and the settings. Screenshots of every step go
# to the output folder given as the second argument.
#   e2e_session.sh PATH/TO/velmora OUTPUT_FOLDER
set -euo pipefail
velmora=$(realpath "$1")
shots=$(realpath -m "$2")
for tool in Xvfb xdotool import convert exiftool; do
  command -v "$tool" > /dev/null || { echo "missing tool: $tool (scripts/deps.sh --test installs it)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2> /dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [[ -n "${DISPLAY:-}" ]] && import -window root "$shots/failure.png" 2> /dev/null || true
  exit 1
}

rm -rf "$shots" && mkdir -p "$shots"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config TEMP=$work/temp
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME/Desktop" "$TEMP" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# The photos: four JPEGs with a date taken and a camera model, one in a subfolder,
# and a text file that the extension leaves out.
photos=$work/photos
mkdir -p "$photos/2021/august" "$work/out"
make_photo() { # file colour date model
  convert -size 48x32 "xc:$2" "$1"
  exiftool -q -overwrite_original "-DateTimeOriginal=$3" "-Model=$4" "$1"
}
make_photo "$photos/IMG_0001.jpg" '#3a7' '2021:08:31 10:15:42' 'Canon EOS 80D'
make_photo "$photos/IMG_0002.jpg" '#a73' '2021:09:01 07:00:05' 'Pixel 6'
make_photo "$photos/beach \$(touch pwned).jpg" '#37a' '2020:01:02 03:04:05' 'X100V'
make_photo "$photos/2021/august/IMG_0100.jpg" '#777' '2021:08:15 18:30:00' 'Canon EOS 80D'
echo "not a photo" > "$photos/notes.txt"
expected=("2021-08-31 10-15-42 Canon EOS 80D.jpg" "2021-09-01 07-00-05 Pixel 6.jpg"
          "2020-01-02 03-04-05 X100V.jpg" "2021-08-15 18-30-00 Canon EOS 80D.jpg")
( cd "$photos" && find . -type f -exec sha256sum {} + | sort > "$work/before.sha" )
( cd "$photos" && find . -printf '%p %s %T@ %m\n' | sort > "$work/before.stat" )

exec 5> "$work/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

"$velmora" > "$work/velmora.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Velmora$' | head -1) || fail "no main window"

shot() { sleep 0.3; import -window root "$shots/$1.png"; }
# Clicks a point given in the main window's own coordinates, so the window's
# place on the screen plays no part.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
wait_window() { # title: waits until a window of that title shows
  timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" > /dev/null || fail "no window '$1'"
  sleep 0.3
}
wait_gone() { # title
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1 || return 0
    sleep 0.2
  done
  fail "window '$1' stays open"
}
velmora_windows() { xdotool search --onlyvisible --name '^Velmora$' 2> /dev/null | wc -l; }
wait_dialog() { # waits for a second window titled Velmora (a prompt or a box)
  for _ in $(seq 100); do [[ $(velmora_windows) -ge 2 ]] && { sleep 0.3; return 0; }; sleep 0.2; done
  fail "no dialog"
}
wait_no_dialog() {
  for _ in $(seq 100); do [[ $(velmora_windows) -le 1 ]] && return 0; sleep 0.2; done
  fail "a dialog stays open"
}
shot 01-start

# 1. Add All Files In Folder: the extension, then the folder.
click 400 358
wait_dialog
xdotool type --delay 30 'jpg'
shot 02-extension
xdotool key Return
wait_window 'Please select folder:'
xdotool type --delay 10 "$photos"
shot 03-pick-folder
xdotool key Return
wait_gone 'Please select folder:'
shot 04-files-added

# 2. Extract, then wait until the first row of Possible Tags shows text: the
# mean brightness of that strip drops from white.
tag_strip_mean() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "400x12+$((X + 560))+$((Y + 28))" -format '%[fx:mean]' info: 2> /dev/null || echo 1
}
awk -v m="$(tag_strip_mean)" 'BEGIN { exit !(m >= 0.99) }' || fail "the tag list is not empty before extraction"
click 268 427
for _ in $(seq 150); do
  awk -v m="$(tag_strip_mean)" 'BEGIN { exit !(m < 0.97) }' && break
  sleep 0.2
done
sleep 1
shot 05-tags-extracted

# Tick two tags: keyboard search in the Possible Tags list finds a tag by its
# first word (a typed blank would tick the current item), Space ticks it.
click 796 60
for tag in 'Camera' 'Date/Time'; do
  sleep 1
  xdotool type --delay 20 "$tag"
  xdotool key space
done
shot 06-tags-ticked

# Move the second selected tag up: the date first, then the camera.
click 600 149
click 1028 149
shot 07-tag-moved

# The output folder, typed.
click 752 349
xdotool key ctrl+a
xdotool type --delay 10 "$work/out"
shot 08-output-folder

# 3. Preview, then close it.
click 796 297
wait_window Preview
shot 09-preview
xdotool key Escape
wait_gone Preview

# 4. Rename; the final box.
click 796 392
wait_dialog
shot 10-done
xdotool key Return
wait_no_dialog
shot 11-after-run

# Quit like a user: Ctrl+Q on the main window.
xdotool windowfocus --sync "$window"
xdotool key ctrl+q
for _ in $(seq 50); do kill -0 "$app_pid" 2> /dev/null || break; sleep 0.2; done
kill -0 "$app_pid" 2> /dev/null && fail "Velmora did not exit"
app_pid=""

# The copies: exactly the expected names, each byte for byte its source.
mapfile -t got < <(ls -A "$work/out")
[[ ${#got[@]} -eq ${#expected[@]} ]] || fail "output holds: ${got[*]}"
sources=("IMG_0001.jpg" "IMG_0002.jpg" "beach \$(touch pwned).jpg" "2021/august/IMG_0100.jpg")
for i in "${!expected[@]}"; do
  [[ -f "$work/out/${expected[$i]}" ]] || fail "missing copy '${expected[$i]}'"
  cmp -s "$work/out/${expected[$i]}" "$photos/${sources[$i]}" || fail "'${expected[$i]}' differs from its source"
done
# The sources: unchanged, and no name ran anything.
( cd "$photos" && find . -type f -exec sha256sum {} + | sort > "$work/after.sha" )
( cd "$photos" && find . -printf '%p %s %T@ %m\n' | sort > "$work/after.stat" )
cmp -s "$work/before.sha" "$work/after.sha" || fail "a source changed"
cmp -s "$work/before.stat" "$work/after.stat" || fail "the photo folder changed"
[[ ! -e pwned && ! -e "$photos/pwned" && ! -e "$HOME/pwned" ]] || fail "a file name ran a command"
# The settings: the output folder and the extension.
settings=$XDG_CONFIG_HOME/Quillmark.conf
grep -qx "Text1=$work/out" "$settings" || fail "settings lack Text1: $(cat "$settings")"
grep -qx "Extension=jpg" "$settings" || fail "settings lack Extension"
grep -qx "LastFolder=$photos" "$settings" || fail "settings lack LastFolder"
# The working copy of ExifTool is gone after a normal exit.
[[ ! -e "$TEMP/velmora-$(id -u)/exiftool" ]] || fail "the ExifTool copy was left behind"

echo "end-to-end session passed; screenshots in $shots"
