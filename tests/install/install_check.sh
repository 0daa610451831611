#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what a desktop and a user
# meet there: the menu entry and the AppStream metadata pass their validators,
# the icons, the manual page and the data files are in place, every installed
# file is in the manifest (so an uninstall by it leaves nothing), and the
# installed program answers --help and --version without a display.
#   install_check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" > /dev/null || { echo "missing tool: $tool (scripts/deps.sh --test installs it)"; exit 1; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; fail "install"; }
rm -f "$prefix.log"

desktop=$prefix/share/applications/velmora.desktop
desktop-file-validate "$desktop" || fail "the menu entry does not validate"
grep -qx "Exec=$prefix/bin/velmora %F" "$desktop" || fail "Exec does not name the installed program: $(grep Exec "$desktop")"
grep -q '^MimeType=.*image/jpeg;.*image/x-canon-cr2;.*video/mp4;' "$desktop" || fail "MimeType lacks images, RAW files or videos"
appstreamcli validate --no-net "$prefix/share/metainfo/example.velmora.Velmora.metainfo.xml" \
  || fail "the AppStream metadata does not validate"

for file in bin/velmora share/man/man1/velmora.1 share/velmora/HAND-M.CUR \
            share/icons/hicolor/scalable/apps/velmora.svg; do
  [[ -f "$prefix/$file" ]] || fail "missing $file"
done
for size in 48 128 256; do
  [[ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/velmora.png" ]] || fail "no ${size}px icon"
done
[[ -n "$(ls -A "$prefix/share/velmora/Samples")" ]] || fail "no sample files"

# Every installed file is in the manifest: removing what it lists leaves no file.
manifest=$build/install_manifest.txt
while IFS= read -r file || [[ -n "$file" ]]; do rm -f "$file"; done < "$manifest"
left=$(find "$prefix" -type f -o -type l)
[[ -z "$left" ]] || fail "files the manifest does not list: $left"
cmake --install "$build" --prefix "$prefix" > /dev/null

# The installed program without a display.
# The whole output is taken before it is searched: a search that stops at the
# first match would end the program's writing early with a broken pipe.
help=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/velmora" --help) \
  || fail "--help without a display (status $?)"
grep -q -- '--list-tags' <<< "$help" || fail "--help does not list --list-tags"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$prefix/bin/velmora" --version) \
  || fail "--version without a display (status $?)"
grep -qx 'velmora [0-9.]*' <<< "$version" || fail "--version printed: $version"
# The installed program finds its samples in share/velmora: its first start
# records them (the setting "Snapshot" is empty when it finds none).
home=$prefix/home
mkdir -p "$home/Desktop"
HOME=$home XDG_CONFIG_HOME=$home/.config TEMP=$home QT_QPA_PLATFORM=offscreen \
  timeout -s TERM 5 "$prefix/bin/velmora" > /dev/null 2>&1 || true
grep -q '^Snapshot=.' "$home/.config/Quillmark.conf" 2> /dev/null \
  || fail "the installed program found no samples: $(cat "$home/.config/Quillmark.conf" 2> /dev/null)"
echo "install check passed"
