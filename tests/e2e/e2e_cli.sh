#!/usr/bin/env bash
# The command line as a script or a user at a terminal meets it, with the real
# program and a stand-in ExifTool that takes a fifth of a second a file:
#  - SIGINT, SIGTERM and SIGHUP sent once the first copy is there, to the
#    program and (as Ctrl+C at a terminal does) to its whole process group: the
#    run ends with 130, 143 or 129, only whole copies are in the output folder,
#    no temporary file of a copy, nothing in the temporary folder, no ExifTool
#    left running, no file lost to the stop, and the summary says what stopped it;
#  - a run whose names all collide keeps every file (numbered by default);
#  - --json prints one JSON object per file and the summary, each parsing.
# No display is needed.
#   e2e_cli.sh PATH/TO/velmora
set -euo pipefail
velmora=$(realpath "$1")
work=$(mktemp -d)
run_pid=""
cleanup() {
  [[ -n "$run_pid" ]] && kill -KILL "$run_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v python3 > /dev/null || fail "python3 is needed to read the JSON"

# The stand-in ExifTool: the stay-open protocol, one file per -executeN, each
# answered with its "File Name" and "Make: Fake" after 0.2 s; run otherwise,
# "-ver" and "-listx" (a tag list that knows those two tags) at once.
mkdir -p "$work/bin"
cat > "$work/bin/exiftool" <<'PERL'
#!/usr/bin/perl
use strict;
use warnings;
$| = 1;
if (@ARGV && $ARGV[0] ne '-stay_open') {
    if (grep { $_ eq '-listx' } @ARGV) {
        print "<?xml version='1.0' encoding='UTF-8'?>\n<taginfo>\n";
        print "<table name='Extra' g0='File' g1='File' g2='Other'>\n";
        print " <tag id='FileName' name='FileName' type='?' writable='true'>\n";
        print "  <desc lang='en'>File Name</desc>\n </tag>\n</table>\n";
        print "<table name='Exif::Main' g0='EXIF' g1='IFD0' g2='Image'>\n";
        print " <tag id='271' name='Make' type='string' writable='true'>\n";
        print "  <desc lang='en'>Make</desc>\n </tag>\n</table>\n</taginfo>\n";
        exit 0;
    }
    if (grep { $_ eq '-ver' } @ARGV) { print "99.01\n"; exit 0; }
    exit 1;
}
my @args;
while (defined(my $line = <STDIN>)) {
    chomp $line;
    if ($line =~ /^-execute(\d*)$/) {
        my $id = $1;
        for my $arg (@args) {
            if ($arg eq '-ver') { print "99.01\n"; next; }
            next if $arg =~ /^-/;
            my ($name) = $arg =~ m{([^/]*)$};
            select(undef, undef, undef, 0.2);
            print "File Name                       : $name\n";
            print "Make                            : Fake\n";
        }
        print "{ready$id}\n";
        @args = ();
    } elsif ($line eq 'False' && @args && $args[-1] eq '-stay_open') {
        exit 0;
    } else {
        push @args, $line;
    }
}
PERL
chmod +x "$work/bin/exiftool"
export PATH="$work/bin:$PATH" HOME="$work/home" XDG_CACHE_HOME="$work/cache"
unset TEMP DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME"

# make_files FOLDER COUNT: files of different content, named f001.jpg...
make_files() {
  mkdir -p "$1"
  local i
  for ((i = 1; i <= $2; i++)); do
    { printf 'photo %03d\n' "$i"; head -c 65536 /dev/zero; } > "$1/$(printf 'f%03d.jpg' "$i")"
  done
}
make_files "$work/photos" 40

# Every file in FOLDER is byte for byte one of the photos.
whole_copies_only() {
  local copy
  for copy in "$1"/* "$1"/.[!.]*; do
    [[ -e "$copy" ]] || continue
    [[ "$(basename "$copy")" == .velmora-* ]] && fail "a temporary copy was left: $copy"
    local found=""
    local photo
    for photo in "$work/photos"/*; do
      cmp -s "$copy" "$photo" && { found=1; break; }
    done
    [[ -n "$found" ]] || fail "not a whole copy of any photo: $copy"
  done
}

# --- Each signal, once the first copy is there ---------------------------------
for case in INT:130:program TERM:143:program HUP:129:program INT:130:group HUP:129:group; do
  IFS=: read -r signal status_expected target <<< "$case"
  name=$signal-$target
  out=$work/out-$name
  export TMPDIR=$work/tmp-$name
  mkdir -p "$TMPDIR"
  # A background job of this shell would ignore SIGINT: the signals' default
  # actions are put back for the program. With job control on, the job has a
  # process group of its own, as at a terminal.
  [[ $target == group ]] && set -m
  perl -e '$SIG{$_} = "DEFAULT" for qw(INT TERM HUP); exec @ARGV or die "exec: $!"' \
    "$velmora" --output "$out" --tag Make --no-cache "$work/photos" > "$work/$name.out" 2> "$work/$name.err" &
  run_pid=$!
  set +m
  for _ in $(seq 200); do
    [[ -n "$(ls -A "$out" 2> /dev/null)" ]] && break
    sleep 0.05
  done
  [[ -n "$(ls -A "$out" 2> /dev/null)" ]] || fail "SIG$signal to the $target: no copy appeared"
  if [[ $target == group ]]; then kill "-$signal" -- "-$run_pid"; else kill "-$signal" "$run_pid"; fi
  status=0
  wait "$run_pid" || status=$?
  run_pid=""
  [[ $status -eq $status_expected ]] || fail "SIG$signal to the $target: exit status $status, not $status_expected ($(cat "$work/$name.err"))"
  copies=$(find "$out" -type f | wc -l)
  [[ $copies -ge 1 && $copies -lt 40 ]] || fail "SIG$signal to the $target: $copies copies, the run did not stop mid-way"
  whole_copies_only "$out"
  left=$(find "$TMPDIR" -type f)
  [[ -z "$left" ]] || fail "SIG$signal to the $target: left in the temporary folder: $left"
  pgrep -f "$TMPDIR" > /dev/null && fail "SIG$signal to the $target: an ExifTool of the run is still running"
  tail -1 "$work/$name.out" | grep -q "stopped by SIG$signal" ||
    fail "SIG$signal to the $target: the summary does not end the output: $(tail -3 "$work/$name.out")"
  grep -q "not reached" "$work/$name.out" || fail "SIG$signal to the $target: the files not reached are not named"
  grep -q "not copied" "$work/$name.out" && fail "SIG$signal to the $target: a file was lost to the stop: $(cat "$work/$name.out")"
done
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"

# --- Names that all collide: every file kept ------------------------------------
make_files "$work/few" 5
status=0
"$velmora" --output "$work/out-collide/deeper" --tag Make --no-cache --quiet "$work/few" \
  > "$work/collide.out" 2> "$work/collide.err" || status=$?
[[ $status -eq 0 ]] || fail "colliding names: exit status $status ($(cat "$work/collide.err"))"
names=$(cd "$work/out-collide/deeper" && ls | sort | tr '\n' '|')
[[ "$names" == "Fake (2).jpg|Fake (3).jpg|Fake (4).jpg|Fake (5).jpg|Fake.jpg|" ]] ||
  fail "colliding names: the copies are $names"
for photo in "$work/few"/*; do
  found=""
  for copy in "$work/out-collide/deeper"/*; do cmp -s "$copy" "$photo" && found=1; done
  [[ -n "$found" ]] || fail "colliding names: $photo has no copy"
done
tail -1 "$work/collide.out" | grep -q '^Summary: 5 files: 1 copied, 4 copied under a numbered name\.$' ||
  fail "colliding names: the summary is $(tail -1 "$work/collide.out")"

# --- --json, dry run and run ------------------------------------------------------
for mode in --dry-run ""; do
  status=0
  "$velmora" --output "$work/out-json" --tag Make --no-cache --json $mode "$work/few" \
    > "$work/json.out" 2> "$work/json.err" || status=$?
  [[ $status -eq 0 ]] || fail "--json $mode: exit status $status ($(cat "$work/json.err"))"
  python3 - "$work/json.out" "$work/few" "$work/out-json" <<'PY' || fail "--json $mode: $(cat "$work/json.out")"
import json, os, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
objects = [json.loads(line) for line in lines]
files = sorted(os.path.join(sys.argv[2], name) for name in os.listdir(sys.argv[2]))
assert sorted(o["source"] for o in objects[:-1]) == files, objects
for o in objects[:-1]:
    assert set(o) >= {"source", "destination", "outcome", "reason", "companions"}, o
    assert o["outcome"] == "copy" and os.path.dirname(o["destination"]) == sys.argv[3], o
summary = objects[-1]
assert summary["exit"] == 0 and summary["summary"]["listed"] == 5, summary
assert summary["summary"]["copied"] + summary["summary"]["numbered"] == 5, summary
PY
done

echo "e2e_cli: all passed"
