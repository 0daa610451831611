#!/usr/bin/env bash
# Drives the built program in a real X session through the situations where a
# careless tool loses files or hangs: an output folder on an exFAT memory card
# that holds the listed photos, a temporary folder mounted noexec with an output
# folder too small for every copy, an ExifTool that never answers (cancelled with
# Escape), a memory card that stops answering in the middle of a run (cancelled
# with Escape), and a settings file that cannot be written. Each situation checks the
# files on disk afterwards. Situations that need a mount are skipped with a
# message where mounting is refused.
#   e2e_trust.sh PATH/TO/velmora OUTPUT_FOLDER
set -euo pipefail
velmora=$(realpath "$1")
source "$(dirname "$0")/lib.sh"
e2e_begin "$2"
work=$e2e_work
skipped=()

can_mount() { [[ "$(id -u)" -eq 0 ]]; }
# mount_tmpfs OPTIONS FOLDER
mount_tmpfs() {
  mkdir -p "$2"
  mount -t tmpfs -o "$1" tmpfs "$2" || return 1
  e2e_cleanups+=("umount '$2'")
}
# mount_exfat MEGABYTES FOLDER: an exFAT image on a loop device, through FUSE.
mount_exfat() {
  local image=$work/card-$RANDOM.img loop
  command -v mkfs.exfat > /dev/null && command -v mount.exfat-fuse > /dev/null || return 1
  truncate -s "$1M" "$image" && mkfs.exfat "$image" > /dev/null || return 1
  loop=$(losetup -f --show "$image") || return 1
  mkdir -p "$2"
  if ! mount.exfat-fuse "$loop" "$2" > /dev/null 2>&1; then
    losetup -d "$loop"
    return 1
  fi
  losetup -d "$loop" # goes when the file system lets go of it
  e2e_cleanups+=("umount '$2'")
}
# fresh_session NAME: a settings folder and temporary folder of its own.
fresh_session() {
  export XDG_CONFIG_HOME=$work/sessions/$1/config TEMP=$work/sessions/$1/temp
  mkdir -p "$XDG_CONFIG_HOME" "$TEMP"
}
# The files of FOLDER with their digests, for before/after comparisons.
digest() { (cd "$1" && find . -type f -exec sha256sum {} + | sort); }

# --- An output folder on an exFAT card that holds the listed photos ----------
# IMG_0001.JPG gets the new name "2021-08-31 10-15-42.JPG"; the card also holds
# a listed "2021-08-31 10-15-42.jpg", the same name on a card. It must survive.
if can_mount && mount_exfat 32 "$work/card"; then
  fresh_session card
  dcim=$work/card/DCIM
  mkdir -p "$dcim"
  make_photo "$dcim/IMG_0001.JPG" '#3a7' '2021:08:31 10:15:42' 'Canon EOS 80D'
  make_photo "$dcim/2021-08-31 10-15-42.jpg" '#a73' '2020:01:01 00:00:00' 'Pixel 6'
  make_photo "$dcim/IMG_0002.JPG" '#37a' '2019:05:06 07:08:09' 'X100V'
  digest "$dcim" > "$work/card-before.sha"
  start_velmora "$velmora"
  add_folder '*' "$dcim"
  extract
  wait_tags 30 || fail "card: no tags were listed"
  tick_tags 'Date/Time Original'
  type_output_folder "$dcim"
  rename_files
  wait_dialog
  shot card-done
  xdotool key Return
  wait_no_dialog
  quit_velmora
  # Every listed photo is still there, byte for byte; the two that could be
  # copied were; the one whose new name is a listed photo's was not.
  digest "$dcim" | grep -F -f "$work/card-before.sha" -x -c | grep -qx 3 || fail "card: a listed photo changed"
  cmp -s "$dcim/2020-01-01 00-00-00.jpg" "$dcim/2021-08-31 10-15-42.jpg" || fail "card: copies missing: $(ls "$dcim")"
  cmp -s "$dcim/2019-05-06 07-08-09.JPG" "$dcim/IMG_0002.JPG" || fail "card: copies missing: $(ls "$dcim")"
  [[ $(find "$dcim" -type f | wc -l) -eq 5 ]] || fail "card: unexpected files: $(ls -A "$dcim")"
  echo "card: listed photos kept, two copies made"
else
  skipped+=("exFAT card (mounting refused or exfat-fuse missing)")
fi

# --- A noexec temporary folder, and an output folder too small for all ----
if can_mount && mount_tmpfs noexec,size=8m "$work/noexec" && mount_tmpfs size=2m "$work/small"; then
  fresh_session small
  export TEMP=$work/noexec
  photos=$work/big
  mkdir -p "$photos"
  for i in 1 2 3 4 5 6; do
    make_photo "$photos/P$i.jpg" "#${i}3a${i}7${i}" "2022:0$i:0$i 1$i:00:00" "Camera $i" 900x700
    convert "$photos/P$i.jpg" -seed "$i" +noise Random -quality 95 "$photos/P$i.jpg"
    exiftool -q -overwrite_original "-DateTimeOriginal=2022:0$i:0$i 1$i:00:00" "$photos/P$i.jpg"
  done
  digest "$photos" > "$work/big-before.sha"
  start_velmora "$velmora"
  add_folder jpg "$photos"
  extract
  wait_tags 30 || fail "noexec: no tags were listed with a noexec temporary folder"
  tick_tags 'Date/Time Original'
  type_output_folder "$work/small"
  rename_files
  wait_dialog
  shot small-done
  xdotool key Return
  wait_no_dialog
  quit_velmora
  digest "$photos" | cmp -s - "$work/big-before.sha" || fail "small: a source changed"
  ls -A "$work/small" | grep -q '^\.velmora' && fail "small: a temporary file was left: $(ls -A "$work/small")"
  copies=0
  for i in 1 2 3 4 5 6; do
    copy="$work/small/2022-0$i-0$i 1$i-00-00.jpg"
    if [[ -e "$copy" ]]; then
      cmp -s "$copy" "$photos/P$i.jpg" || fail "small: '$copy' is not a whole copy"
      copies=$((copies + 1))
    fi
  done
  [[ $copies -ge 1 && $copies -lt 6 ]] || fail "small: $copies of 6 copies in a 2 MB folder"
  echo "noexec and small: tags read, $copies whole copies, the rest reported"
else
  skipped+=("noexec temporary folder and small output folder (mounting refused)")
fi

# --- An ExifTool that never answers, cancelled with Escape -----------------
fresh_session stalled
mkdir -p "$work/stalled/bin" "$work/stalled/photos"
stall_seconds=987
printf '#!/bin/sh\n# never answers\nexec sleep %s\n' "$stall_seconds" > "$work/stalled/bin/exiftool"
chmod +x "$work/stalled/bin/exiftool"
make_photo "$work/stalled/photos/a.jpg" '#3a7' '2021:08:31 10:15:42' 'Canon EOS 80D'
PATH="$work/stalled/bin:$PATH" start_velmora "$velmora"
add_folder jpg "$work/stalled/photos"
extract
sleep 3
shot stalled-waiting
xdotool windowfocus --sync "$window"
xdotool key Escape
for _ in $(seq 20); do pgrep -f "sleep $stall_seconds" > /dev/null || break; sleep 0.1; done
pgrep -f "sleep $stall_seconds" > /dev/null && fail "stalled: ExifTool still runs two seconds after Escape"
shot stalled-cancelled
# The next long action starts: its prompt shows.
click 400 358
wait_dialog
xdotool key Escape
wait_no_dialog
quit_velmora
echo "stalled: Escape ended the wait and the next action started"

# --- A memory card that stops answering, the run cancelled with Escape ------
# The card's FUSE daemon is stopped once its photos are listed and read: the run
# waits for the card (up to the read limit of 60 s) with the window live; Escape
# gives the window back at once with a "Stopped." box, the next action starts,
# and the program ends while the card still does not answer.
if can_mount && mount_exfat 32 "$work/hungcard"; then
  fresh_session hungcard
  mkdir -p "$work/hungcard/DCIM" "$work/hung-out"
  make_photo "$work/hungcard/DCIM/IMG_0001.JPG" '#3a7' '2021:08:31 10:15:42' 'Canon EOS 80D'
  make_photo "$work/hungcard/DCIM/IMG_0002.JPG" '#37a' '2019:05:06 07:08:09' 'X100V'
  daemon=$(pgrep -f "exfat-fuse .* $work/hungcard\$" | head -1)
  [[ -n "$daemon" ]] || fail "hung card: the card's FUSE daemon was not found"
  # Let it go on before the card is unmounted, however the session ends.
  e2e_cleanups=("kill -CONT $daemon" "${e2e_cleanups[@]}")
  # A sanitizer build checks for leaks at exit by stopping every thread, which a
  # thread still waiting for the card never lets it do: no leak check here.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" start_velmora "$velmora"
  add_folder '*' "$work/hungcard/DCIM"
  extract
  wait_tags 30 || fail "hung card: no tags were listed"
  tick_tags 'Date/Time Original'
  type_output_folder "$work/hung-out"
  kill -STOP "$daemon"
  rename_files
  sleep 3
  shot hungcard-waiting
  xdotool windowfocus --sync "$window"
  xdotool key Escape
  # The run ends at once and says so in a "Stopped." box.
  for _ in $(seq 10); do [[ $(velmora_windows) -ge 2 ]] && break; sleep 0.2; done
  [[ $(velmora_windows) -ge 2 ]] || fail "hung card: no box two seconds after Escape"
  shot hungcard-stopped
  xdotool key Return
  wait_no_dialog
  # The run has ended: the next long action is no longer refused.
  click 400 358
  for _ in $(seq 5); do [[ $(velmora_windows) -ge 2 ]] && break; sleep 0.2; done
  [[ $(velmora_windows) -ge 2 ]] || fail "hung card: the window was not given back two seconds after Escape"
  shot hungcard-next-action
  xdotool key Escape
  wait_no_dialog
  quit_velmora # the card still does not answer
  kill -CONT "$daemon"
  [[ -z "$(ls -A "$work/hung-out")" ]] || fail "hung card: a copy after Escape: $(ls -A "$work/hung-out")"
  echo "hung card: Escape gave the window back, the next action started, the program ended"
else
  skipped+=("memory card that stops answering (mounting refused or exfat-fuse missing)")
fi

# --- Settings that cannot be written ----------------------------------------
if can_mount && mkdir -p "$work/rosettings" && mount_tmpfs ro "$work/rosettings"; then
  fresh_session settings
  export XDG_CONFIG_HOME=$work/rosettings
  mkdir -p "$work/settings/photos" "$work/settings/out-typed"
  make_photo "$work/settings/photos/a.jpg" '#3a7' '2021:08:31 10:15:42' 'Canon EOS 80D'
  "$velmora" >> "$work/velmora.log" 2>&1 &
  app_pid=$!
  # Restoring the output folder at start writes it: the one report comes then.
  wait_window 'Application Error'
  shot settings-report
  xdotool key Return
  sleep 1
  xdotool search --onlyvisible --name '^Application Error$' > /dev/null 2>&1 && fail "settings: a second error report at start-up"
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Velmora$' | head -1) || fail "no main window"
  type_output_folder "$work/settings/out-typed"
  sleep 1
  [[ $(velmora_windows) -le 1 ]] || fail "settings: a report for a keystroke"
  xdotool search --onlyvisible --name '^Application Error$' > /dev/null 2>&1 && fail "settings: a second error report"
  add_folder jpg "$work/settings/photos"
  sleep 1
  xdotool search --onlyvisible --name '^Application Error$' > /dev/null 2>&1 && xdotool key Return
  extract
  wait_tags 30 || fail "settings: no tags were listed"
  tick_tags 'Date/Time Original'
  rename_files
  wait_dialog
  xdotool key Return
  wait_no_dialog
  quit_velmora
  [[ -f "$work/settings/out-typed/2021-08-31 10-15-42.jpg" ]] || fail "settings: the typed folder did not get the copy: $(ls -A "$work/settings/out-typed")"
  echo "settings: one report, every keystroke kept"
else
  skipped+=("unwritable settings (mounting refused)")
fi

for s in "${skipped[@]}"; do echo "SKIPPED: $s"; done
echo "trust session passed; screenshots in $shots"
