#!/usr/bin/env bash
# Derives many files with realistic listings from a few photos, cheaply:
#   scripts/bench/make-many.sh [--files N] [--start EPOCH] [--step SECONDS]
#                              [--by-month] FROM OUTDIR
# FROM holds photos made by make-photos.sh (--small keeps them to a few kB).
# Each new file is a byte copy of one of them, round robin, with every capture
# time ("YYYY:MM:DD HH:MM:SS", the EXIF dates) and the body serial number
# rewritten in place, in the metadata before the picture data, so every file
# has its own date and serial, same length, and ExifTool lists the same ~45
# tags, maker notes included, as for the photo it comes from.
# The capture times run from --start (seconds since 1970, default 2020-01-01)
# in steps of --step seconds (default 601).
# Names: OUTDIR/NNN/photo-NNNNNN.jpg, 1,000 files a folder, or with --by-month
# OUTDIR/YYYY/MM/photo-NNNNNN.jpg by each file's capture time, as an archive
# sorted by date is kept; OUTDIR must be empty or missing. Default: 100,000
# files.
set -euo pipefail

files=100000
start=1577836800
step=601
byMonth=0
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --start) start="$2"; shift 2 ;;
    --step) step="$2"; shift 2 ;;
    --by-month) byMonth=1; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    -*) echo "make-many.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { echo "usage: make-many.sh [--files N] FROM OUTDIR" >&2; exit 2; }
from="$1"
out="$2"
[[ "$files" =~ ^[1-9][0-9]*$ ]] || { echo "make-many.sh: --files needs a positive number" >&2; exit 2; }
[[ "$start" =~ ^[0-9]+$ ]] || { echo "make-many.sh: --start needs a number of seconds" >&2; exit 2; }
[[ "$step" =~ ^[1-9][0-9]*$ ]] || { echo "make-many.sh: --step needs a positive number" >&2; exit 2; }
mkdir -p "$out"
if [ -n "$(ls -A "$out")" ]; then
  echo "make-many.sh: $out is not empty" >&2
  exit 1
fi

perl -e '
  use strict;
  my ($n, $from, $out, $start, $step, $byMonth) = @ARGV;
  my @bases = sort glob("$from/photo-*.jpg");
  die "make-many.sh: no photo-*.jpg in $from\n" unless @bases;
  my @data;
  for my $path (@bases) {
    open(my $in, "<:raw", $path) or die "make-many.sh: $path: $!\n";
    local $/; my $bytes = <$in>; close $in;
    # The metadata: everything before the start of scan.
    my $sos = index($bytes, "\xff\xda");
    die "make-many.sh: $path has no picture data\n" if $sos < 0;
    my ($number) = $path =~ /photo-0*(\d+)\.jpg$/;
    my $serial = 100000 + $number;
    my $head = substr($bytes, 0, $sos);
    die "make-many.sh: $path has no capture time\n"
      unless $head =~ /\d{4}:\d\d:\d\d \d\d:\d\d:\d\d/;
    die "make-many.sh: $path has no serial number $serial\n" unless index($head, "$serial\0") >= 0;
    push @data, [$head, substr($bytes, $sos), $serial];
  }
  for my $g (0 .. $n - 1) {
    my ($head, $tail, $serial) = @{$data[$g % @data]};
    # A step apart (by default ten minutes and one second): distinct for every file.
    my @t = gmtime($start + $g * $step);
    my $when = sprintf("%04d:%02d:%02d %02d:%02d:%02d", $t[5] + 1900, $t[4] + 1, @t[3, 2, 1, 0]);
    my $new = sprintf("%06d", 100000 + $g % 900000);
    $head =~ s/\d{4}:\d\d:\d\d \d\d:\d\d:\d\d/$when/g;
    $head =~ s/$serial\0/$new\0/g;
    my $dir = sprintf("%s/%03d", $out, int($g / 1000));
    if ($byMonth) {
      $dir = sprintf("%s/%04d", $out, $t[5] + 1900);
      mkdir $dir unless -d $dir;
      $dir = sprintf("%s/%02d", $dir, $t[4] + 1);
    }
    mkdir $dir unless -d $dir;
    my $path = sprintf("%s/photo-%06d.jpg", $dir, $g + 1);
    open(my $fh, ">:raw", $path) or die "make-many.sh: $path: $!\n";
    print $fh $head, $tail;
    close $fh or die "make-many.sh: $path: $!\n";
  }
' "$files" "$from" "$out" "$start" "$step" "$byMonth"
made=$(find "$out" -name 'photo-*.jpg' | wc -l)
if [ "$made" -ne "$files" ]; then
  echo "make-many.sh: made $made files, not $files" >&2
  exit 1
fi
echo "make-many.sh: $files files in $out ($(du -sh "$out" | cut -f1))"
