#!/usr/bin/env bash
# Makes N JPEGs of realistic size and metadata for the benchmarks:
#   scripts/bench/make-photos.sh [--files N] [--small] OUTDIR
# Pictures run from a few hundred kB to several MB: eight pictures of noise over
# a gradient (so they do not compress away), shared among the files. --small
# makes the pictures 96x72 to 240x180 pixels (a few kB) with the same metadata,
# for runs where only the listings matter (scripts/bench/make-many.sh). Every file
# has its own capture time and one of ten camera models, about forty-five EXIF,
# GPS, XMP and IPTC tags, and the files of the "Canon" models carry maker notes
# (a camera-settings and a shot-info record, image type, firmware, owner, serial
# number and model id). As a camera's JPEGs do, every full-size photo carries a
# small picture of itself in its EXIF block: 160x120, made from the same picture
# with ImageMagick and written by ExifTool (ThumbnailImage) in the pass that
# writes the rest of the metadata; --small photos carry none.
# ExifTool does not create maker notes from nothing, so the script builds that
# EXIF block itself and ExifTool writes it into those pictures.
# Names: photo-00001.jpg ... in OUTDIR, which must be empty or missing.
# Needs ImageMagick's convert, ExifTool and perl (which ExifTool runs on).
set -euo pipefail

files=300
small=0
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files="$2"; shift 2 ;;
    --small) small=1; shift ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    -*) echo "make-photos.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || { echo "usage: make-photos.sh [--files N] [--small] OUTDIR" >&2; exit 2; }
out="$1"
[[ "$files" =~ ^[1-9][0-9]*$ ]] || { echo "make-photos.sh: --files needs a positive number" >&2; exit 2; }
for tool in convert exiftool perl; do
  command -v "$tool" >/dev/null || { echo "make-photos.sh: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$out"
if [ -n "$(ls -A "$out")" ]; then
  echo "make-photos.sh: $out is not empty" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The pictures: eight sizes from 0.5 to 12 megapixels (or a few kB with --small).
sizes=(800x600 1024x768 1600x1200 2048x1536 2592x1944 3264x2448 3648x2736 4000x3000)
if [ "$small" = 1 ]; then
  sizes=(96x72 112x84 128x96 144x108 160x120 192x144 224x168 240x180)
fi
pool=${#sizes[@]}
pids=()
for ((k = 0; k < pool; k++)); do
  size="${sizes[k]}"
  from=$(printf '#%02x5080' $((30 + k * 20)))
  to=$(printf '#e0c0%02x' $((40 + k * 7)))
  convert -size "$size" "gradient:$from-$to" \
    \( -size "$size" xc:gray50 -seed $((k + 1)) +noise Gaussian \) \
    -compose overlay -composite -quality 90 "$work/base-$k.jpg" &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid" || { echo "make-photos.sh: convert failed" >&2; exit 1; }
done
# The small picture of each, as a camera stores it: no metadata of its own.
if [ "$small" = 0 ]; then
  for ((k = 0; k < pool; k++)); do
    convert "$work/base-$k.jpg" -thumbnail 160x120 -strip -quality 80 "$work/thumb-$k.jpg"
  done
fi

# The EXIF block of the maker-note pictures, little-endian TIFF:
# IFD0 (Make, Model, ExifIFD) -> ExifIFD (ExifVersion, MakerNote) -> maker note
# IFD with seven entries, its offsets counted from the TIFF header.
perl -e '
  use strict;
  my @cs = (98, 2, 0, 4, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 105, 70, 24, 1, 3,
            32767, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  my @si = (68, 0, 192, 160, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 256, 250, 0, 0,
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  my %str = (6 => "IMG:EOS JPEG\0", 7 => "Firmware Version 1.0.2\0",
             9 => pack("a32", "Owner of the camera"));
  # Layout: header 8, IFD0 at 8 (3 entries), its strings, ExifIFD, maker note.
  my $make = "Canon\0"; my $model = "Canon EOS\0";
  my $ifd0 = 8; my $ifd0End = $ifd0 + 2 + 3 * 12 + 4;
  my $makeAt = $ifd0End; my $modelAt = $makeAt + length $make;
  my $exif = $modelAt + length $model; $exif++ if $exif % 2;
  my $mn = $exif + 2 + 2 * 12 + 4;
  my $data = $mn + 2 + 7 * 12 + 4;
  my ($body, @entries) = ("");
  my $put = sub { my ($tag, $type, $count, $bytes) = @_;
    if (length $bytes <= 4) { push @entries, pack("vvVa4", $tag, $type, $count, $bytes); return }
    push @entries, pack("vvVV", $tag, $type, $count, $data + length $body);
    $body .= $bytes; $body .= "\0" if length($body) % 2; };
  $put->(1, 8, scalar @cs, pack("s<*", @cs));
  $put->(4, 8, scalar @si, pack("s<*", @si));
  $put->($_, 2, length $str{$_}, $str{$_}) for 6, 7;
  $put->(9, 2, 32, $str{9});
  $put->(0x0c, 4, 1, pack("V", 3071000123));
  $put->(0x10, 4, 1, pack("V", 0x80000350));
  my $note = pack("v", 7) . join("", @entries) . pack("V", 0) . $body;
  my $tiff = "II" . pack("vV", 42, $ifd0)
    . pack("v", 3)
    . pack("vvVV", 0x010f, 2, length $make, $makeAt)
    . pack("vvVV", 0x0110, 2, length $model, $modelAt)
    . pack("vvVV", 0x8769, 4, 1, $exif) . pack("V", 0)
    . $make . $model;
  $tiff .= "\0" while length $tiff < $exif;
  $tiff .= pack("v", 2) . pack("vvVa4", 0x9000, 7, 4, "0231")
    . pack("vvVV", 0x927c, 7, length $note, $mn) . pack("V", 0);
  die "maker note misplaced\n" unless length $tiff == $mn;
  print $tiff . $note;
' >"$work/makernote-exif.bin"
for ((k = 0; k < pool; k++)); do
  cp "$work/base-$k.jpg" "$work/canon-$k.jpg"
  echo "-overwrite_original"
  echo "-EXIF<=$work/makernote-exif.bin"
  echo "$work/canon-$k.jpg"
  echo "-execute"
done >"$work/makernotes.args"
exiftool -@ "$work/makernotes.args" -common_args -q -q

# One argument group per file; the three "Canon" models keep the maker notes.
perl -e '
  use strict;
  my ($n, $out, $work, $pool, $small) = @ARGV;
  my @models = (["Canon", "Canon EOS 80D"], ["Velo Optics", "VX-100"], ["Canon", "Canon EOS R6"],
                ["Ardent", "Ardent 7 Pro"], ["Lumenta", "L-2 Mark II"], ["Canon", "Canon PowerShot G7"],
                ["Velo Optics", "VX-200s"], ["Ardent", "Ardent 8"], ["Kestrel", "K1"],
                ["Lumenta", "L-3"]);
  my @lenses = ("18-135mm f/3.5-5.6", "24-70mm f/2.8", "50mm f/1.8", "4.38mm f/1.7");
  my $start = 1640995200; # 2022-01-01 00:00:00
  for my $i (1 .. $n) {
    my ($make, $model) = @{$models[$i % @models]};
    my $canon = $make eq "Canon";
    my $k = ($i * 5) % $pool;
    my $src = sprintf("%s/%s-%d.jpg", $work, $canon ? "canon" : "base", $k);
    my $dst = sprintf("%s/photo-%05d.jpg", $out, $i);
    # Distinct capture times: 9 h 13 min 7 s apart.
    my @t = gmtime($start + $i * 33187);
    my $when = sprintf("%04d:%02d:%02d %02d:%02d:%02d", $t[5] + 1900, $t[4] + 1, @t[3, 2, 1, 0]);
    my @g = gmtime($start + $i * 33187 + 3600);
    print "-Make=$make\n" unless $canon;
    print "-Model=$model\n";
    print "-IFD0:Orientation#=1\n-XResolution=300\n-YResolution=300\n-ResolutionUnit=inches\n";
    print "-Software=Firmware 1.", $i % 9, "\n-ModifyDate=$when\n-Artist=Photographer ", $i % 13, "\n";
    print "-Copyright=(c) 2022 Photographer ", $i % 13, "\n-ImageDescription=Picture $i of the set\n";
    print "-DateTimeOriginal=$when\n-CreateDate=$when\n-OffsetTimeOriginal=+01:00\n";
    print "-SubSecTimeOriginal=", sprintf("%02d", $i % 100), "\n";
    print "-ExposureTime=1/", (60, 125, 250, 500, 1000)[$i % 5], "\n";
    print "-FNumber=", (1.8, 2.8, 4, 5.6, 8, 11)[$i % 6], "\n";
    print "-ExposureProgram=", ("Manual", "Program AE", "Aperture-priority AE")[$i % 3], "\n";
    print "-ISO=", (100, 200, 400, 800, 1600, 3200)[$i % 6], "\n";
    print "-ExposureCompensation=", (-1, -0.3, 0, 0.3, 0.7)[$i % 5], "\n";
    print "-MaxApertureValue=", (1.8, 2.8, 3.5)[$i % 3], "\n-MeteringMode=Multi-segment\n";
    print "-Flash=", ($i % 4 ? "No Flash" : "Fired"), "\n";
    print "-FocalLength=", 18 + $i % 100, "\n-FocalLengthIn35mmFormat=", 29 + $i % 160, "\n";
    print "-ColorSpace=sRGB\n-ExposureMode=Auto\n-WhiteBalance=", ($i % 2 ? "Auto" : "Manual"), "\n";
    print "-SceneCaptureType=Standard\n-LensMake=$make\n-LensModel=", $lenses[$i % @lenses], "\n";
    print "-SerialNumber=", 100000 + $i, "\n-UserComment=Frame $i\n";
    print "-GPSLatitude=", 40 + ($i % 200) / 10, "\n-GPSLatitudeRef=N\n";
    print "-GPSLongitude=", 3 + ($i % 300) / 20, "\n-GPSLongitudeRef=E\n";
    print "-GPSAltitude=", 10 + $i % 900, "\n-GPSAltitudeRef=Above Sea Level\n";
    printf "-GPSDateStamp=%04d:%02d:%02d\n-GPSTimeStamp=%02d:%02d:%02d\n",
      $g[5] + 1900, $g[4] + 1, @g[3, 2, 1, 0];
    print "-XMP-dc:Title=Title $i\n-XMP-xmp:Rating=", $i % 6, "\n";
    print "-IPTC:Keywords=set ", $i % 10, "\n-IPTC:Keywords=benchmark\n-IPTC:City=City ", $i % 25, "\n";
    print "-ThumbnailImage<=$work/thumb-$k.jpg\n" unless $small;
    print "-o\n$dst\n$src\n-execute\n";
  }
' "$files" "$out" "$work" "$pool" "$small" >"$work/photos.args"
exiftool -@ "$work/photos.args" -common_args -q -q

made=$(find "$out" -maxdepth 1 -name 'photo-*.jpg' | wc -l)
if [ "$made" -ne "$files" ]; then
  echo "make-photos.sh: made $made files, not $files" >&2
  exit 1
fi
echo "make-photos.sh: $files photos in $out ($(du -sh "$out" | cut -f1))"
