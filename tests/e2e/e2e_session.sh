#!/usr/bin/env bash
# Drives the built program in a real X session the way a user does: add a folder
# of photos, extract, tick two tags, move one up, preview, rename, quit. Then
# checks the copies, the sources and the settings. Screenshots of every step go
# to the output folder given as the second argument.
#   e2e_session.sh PATH/TO/velmora OUTPUT_FOLDER
set -euo pipefail
velmora=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
e2e_begin "$2"
work=$e2e_work

# The photos: four JPEGs with a date taken and a camera model, one in a subfolder,
# and a text file that the extension leaves out.
photos=$work/photos
mkdir -p "$photos/2021/august" "$work/out"
make_photo "$photos/IMG_0001.jpg" '#3a7' '2021:08:31 10:15:42' 'Canon EOS 80D'
make_photo "$photos/IMG_0002.jpg" '#a73' '2021:09:01 07:00:05' 'Pixel 6'
make_photo "$photos/beach \$(touch pwned).jpg" '#37a' '2020:01:02 03:04:05' 'X100V'
make_photo "$photos/2021/august/IMG_0100.jpg" '#777' '2021:08:15 18:30:00' 'Canon EOS 80D'
echo "not a photo" > "$photos/notes.txt"
expected=("2021-08-31 10-15-42 Canon EOS 80D.jpg" "2021-09-01 07-00-05 Pixel 6.jpg"
          "2020-01-02 03-04-05 X100V.jpg" "2021-08-15 18-30-00 Canon EOS 80D.jpg")
( cd "$photos" && find . -type f -exec sha256sum {} + | sort > "$work/before.sha" )
( cd "$photos" && find . -printf '%p %s %T@ %m\n' | sort > "$work/before.stat" )

start_velmora "$velmora"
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

# 2. Extract, then wait until the first row of Possible Tags shows text.
tags_empty || fail "the tag list is not empty before extraction"
extract
wait_tags 30 || fail "no tags were listed"
shot 05-tags-extracted

# Tick two tags: typing into the Possible Tags list shows only the names that
# hold the text, blanks and all; Return ticks the first of them, Escape shows
# every name again.
click 796 60
step=0
for tag in 'camera model name' 'Date/Time Orig'; do
  sleep 1
  xdotool type --delay 20 "$tag"
  shot "06-filter-$((++step))"
  xdotool key Return
  xdotool key Escape
done
shot 06-tags-ticked

# Rest the pointer on the first file: a card with its picture, its values and its
# new name opens over the list, a window of its own (taller than the list's
# one-line tooltip).
mapfile -t windows_before < <(xdotool search --onlyvisible --class velmora 2> /dev/null)
xdotool mousemove --window "$window" 120 32; sleep 0.3; xdotool mousemove --window "$window" 124 34
card_height=0
for _ in $(seq 20); do
  sleep 0.25
  for id in $(xdotool search --onlyvisible --class velmora 2> /dev/null); do
    [[ " ${windows_before[*]} " == *" $id "* ]] && continue
    card_height=$(xdotool getwindowgeometry "$id" | awk -F'[x ]' '/Geometry/ { print $NF }')
  done
  (( card_height > 0 )) && break
done
(( card_height > 60 )) || fail "resting the pointer on a file showed no card (new window height: $card_height)"
sleep 1
shot 06b-hover-card
xdotool mousemove --window "$window" 796 200; sleep 0.5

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
quit_velmora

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
