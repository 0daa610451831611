#!/usr/bin/env bash
# Derives many files with realistic listings from a few photos, cheaply:
#   scripts/bench/make-many.sh [--files N] FROM OUTDIR
# FROM holds photos made by make-photos.sh (--small keeps them to a few kB).
# Each new file is a byte copy of one of them, round robin, with every capture
# time ("YYYY:MM:DD HH:MM:SS", the EXIF dates) and the body serial number
# rewritten in place, in the metadata before the picture data, so every file
# has its own date and serial, same length, and ExifTool lists the same ~45
# tags, maker notes included, as for the photo it comes from.
# Names: OUTDIR/NNN/photo-NNNNNN.jpg, 1,000 files a folder; OUTDIR must be
# empty or missing. Default: 100,000 files.
set -euo pipefail

files=100000
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    -*) echo "make-many.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { echo "usage: make-many.sh [--files N] FROM OUTDIR" >&2; exit 2; }
from="$1"
out="$2"
[[ "$files" =~ ^[1-9][0-9]*$ ]] || { echo "make-many.sh: --files needs a positive number" >&2; exit 2; }
mkdir -p "$out"
if [ -n "$(ls -A "$out")" ]; then
  echo "make-many.sh: $out is not empty" >&2
  exit 1
fi

perl -e '
  use strict;
  my ($n, $from, $out) = @ARGV;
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
  my $start = 1577836800; # 2020-01-01 00:00:00
  for my $g (0 .. $n - 1) {
    my ($head, $tail, $serial) = @{$data[$g % @data]};
    # Ten minutes and one second apart: distinct for every file.
    my @t = gmtime($start + $g * 601);
    my $when = sprintf("%04d:%02d:%02d %02d:%02d:%02d", $t[5] + 1900, $t[4] + 1, @t[3, 2, 1, 0]);
    my $new = sprintf("%06d", 100000 + $g % 900000);
    $head =~ s/\d{4}:\d\d:\d\d \d\d:\d\d:\d\d/$when/g;
    $head =~ s/$serial\0/$new\0/g;
    my $dir = sprintf("%s/%03d", $out, int($g / 1000));
    mkdir $dir unless -d $dir;
    my $path = sprintf("%s/photo-%06d.jpg", $dir, $g + 1);
    open(my $fh, ">:raw", $path) or die "make-many.sh: $path: $!\n";
    print $fh $head, $tail;
    close $fh or die "make-many.sh: $path: $!\n";
  }
' "$files" "$from" "$out"
made=$(find "$out" -name 'photo-*.jpg' | wc -l)
if [ "$made" -ne "$files" ]; then
  echo "make-many.sh: made $made files, not $files" >&2
  exit 1
fi
echo "make-many.sh: $files files in $out ($(du -sh "$out" | cut -f1))"
