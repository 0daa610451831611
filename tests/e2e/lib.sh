# Shared by the end-to-end sessions: a private X server, the program under it,
# and input by xdotool relative to the main window, so the window's place on
# the screen plays no part. Source it, then call e2e_begin SHOTS_FOLDER.

e2e_work=""
xvfb_pid=""
app_pid=""
window=""
shots=""
e2e_cleanups=()

e2e_cleanup() {
  [[ -n "$app_pid" ]] && kill "$app_pid" 2> /dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2> /dev/null || true
  local step
  for step in "${e2e_cleanups[@]}"; do eval "$step" || true; done
  [[ -n "$e2e_work" ]] && rm -rf "$e2e_work"
}

fail() {
  echo "FAIL: $*"
  [[ -n "${DISPLAY:-}" ]] && import -window root "$shots/failure.png" 2> /dev/null || true
  exit 1
}

# e2e_begin SHOTS [SCREEN]: checks the tools, makes a scratch folder ($e2e_work)
# with a private home, and starts Xvfb with one screen (WxHxDEPTH, 1280x800x24
# unless given).
e2e_begin() {
  shots=$(realpath -m "$1")
  local tool
  for tool in Xvfb xdotool import convert exiftool; do
    command -v "$tool" > /dev/null || { echo "missing tool: $tool (scripts/deps.sh --test installs it)"; exit 1; }
  done
  e2e_work=$(mktemp -d)
  trap e2e_cleanup EXIT
  rm -rf "$shots" && mkdir -p "$shots"
  export HOME=$e2e_work/home XDG_CONFIG_HOME=$e2e_work/home/.config TEMP=$e2e_work/temp
  export XDG_CACHE_HOME=$e2e_work/home/.cache
  export XDG_RUNTIME_DIR=$e2e_work/runtime
  mkdir -p "$HOME/Desktop" "$TEMP" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
  exec 5> "$e2e_work/display"
  Xvfb -displayfd 5 -screen 0 "${2:-1280x800x24}" -nolisten tcp > "$e2e_work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [[ -s "$e2e_work/display" ]] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$e2e_work/display")"
}

# make_photo FILE COLOUR DATE MODEL [SIZE]
make_photo() {
  convert -size "${5:-48x32}" "xc:$2" "$1"
  exiftool -q -overwrite_original "-DateTimeOriginal=$3" "-Model=$4" "$1"
}

# start_velmora PROGRAM [ARGUMENT...]: starts it and waits for its main window.
start_velmora() {
  "$@" >> "$e2e_work/velmora.log" 2>&1 &
  app_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Velmora$' | head -1) || fail "no main window"
}

# quit_velmora: Ctrl+Q on the main window, then waits for the program to end.
quit_velmora() {
  xdotool windowfocus --sync "$window"
  xdotool key ctrl+q
  for _ in $(seq 50); do kill -0 "$app_pid" 2> /dev/null || break; sleep 0.2; done
  kill -0 "$app_pid" 2> /dev/null && fail "Velmora did not exit"
  app_pid=""
}

shot() { sleep 0.3; import -window root "$shots/$1.png"; }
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
# The mean brightness of the first row of Possible Tags: 1 while the list is empty.
tag_strip_mean() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "400x12+$((X + 560))+$((Y + 28))" -format '%[fx:mean]' info: 2> /dev/null || echo 1
}
tags_empty() { awk -v m="$(tag_strip_mean)" 'BEGIN { exit !(m >= 0.99) }'; }
# wait_tags SECONDS: until the Possible Tags list shows text; false when it does not.
wait_tags() {
  for _ in $(seq $(($1 * 5))); do
    awk -v m="$(tag_strip_mean)" 'BEGIN { exit !(m < 0.97) }' && { sleep 1; return 0; }
    sleep 0.2
  done
  return 1
}

# The main window's controls, in its own coordinates.
add_folder() { # EXTENSION FOLDER: "1. Add All Files In Folder"
  click 400 358
  wait_dialog
  xdotool type --delay 30 "$1"
  xdotool key Return
  wait_window 'Please select folder:'
  xdotool type --delay 10 "$2"
  xdotool key Return
  wait_gone 'Please select folder:'
  sleep 1 # the walk runs on; a click meanwhile would be refused
}
extract() { click 268 427; }
tick_tags() { # texts typed into Possible Tags; the first name holding each is ticked
  click 796 60
  local tag
  for tag in "$@"; do
    sleep 1
    xdotool type --delay 20 "$tag"
    xdotool key Return Escape
  done
}
type_output_folder() { click 752 349; xdotool key ctrl+a; xdotool type --delay 10 "$1"; }
preview() { click 796 297; }
rename_files() { click 796 392; }
