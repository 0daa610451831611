#!/bin/sh
# Builds the sample files shipped in Samples/: a few small pictures drawn here
# with ImageMagick, each carrying a different kind of metadata written with
# exiftool, and one file that is not a picture. Run from anywhere; the result is
# committed, so this is needed only to change the samples.
#
#   scripts/make-samples.sh [output folder]      (default: Samples/ of the tree)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/Samples}
mkdir -p "$out"
cd "$out"
rm -f harbour_sunset.jpg garden_bench.jpg mountain_trail.jpg street_night.jpg \
      old_letter_scan.png packing_list.txt

# Pictures: plain drawings, the same bytes on every run.
convert -size 320x200 gradient:'#ffb347-#5b2a86' \
  -fill '#1d1d2b' -draw 'rectangle 0,150 320,200' \
  -fill '#f6e27f' -draw 'circle 230,120 230,100' \
  -fill '#1d1d2b' -draw 'polygon 40,150 60,110 80,150' -draw 'line 60,110 60,60' \
  -strip -quality 80 harbour_sunset.jpg

convert -size 320x200 gradient:'#bfe6ff-#6cbf5a' \
  -fill '#8b5a2b' -draw 'rectangle 90,120 230,132' -draw 'rectangle 100,132 108,160' \
  -draw 'rectangle 212,132 220,160' -draw 'rectangle 90,100 230,108' \
  -fill '#d94f70' -draw 'circle 40,170 40,160' -draw 'circle 280,165 280,156' \
  -strip -quality 80 garden_bench.jpg

convert -size 320x200 gradient:'#9ecbff-#ffffff' \
  -fill '#6d7b8d' -draw 'polygon 0,200 110,40 220,200' \
  -fill '#8a97a8' -draw 'polygon 120,200 230,70 320,200' \
  -fill white -draw 'polygon 92,66 110,40 128,66' \
  -stroke '#7a5230' -strokewidth 3 -draw 'line 160,200 150,160' -draw 'line 150,160 170,130' \
  -strip -quality 80 mountain_trail.jpg

convert -size 320x200 xc:'#101827' \
  -fill '#f4d35e' -draw 'rectangle 30,60 60,90' -draw 'rectangle 200,40 225,70' \
  -draw 'rectangle 250,100 280,130' \
  -fill '#2e3a55' -draw 'rectangle 0,150 320,200' \
  -fill '#ffe8a3' -draw 'circle 150,140 150,132' \
  -strip -quality 80 street_night.jpg

convert -size 240x320 xc:'#f3ead7' \
  -fill '#3b3b3b' -draw 'rectangle 30,40 200,44' -draw 'rectangle 30,60 180,64' \
  -draw 'rectangle 30,80 205,84' -draw 'rectangle 30,100 150,104' \
  -draw 'rectangle 30,260 120,264' \
  -strip -define png:exclude-chunks=date,time old_letter_scan.png

printf '%s\n' 'Packing list' '' '- camera and spare battery' '- tripod' \
  '- rain cover' '- memory cards' > packing_list.txt

# Metadata: one kind per picture.
et() { exiftool -q -overwrite_original "$@"; }
jpeg() { et -XResolution=72 -YResolution=72 -ResolutionUnit=inches "$@"; }

# A camera picture with date, exposure and a GPS position.
et -DateTimeOriginal='2019:07:14 20:41:12' -CreateDate='2019:07:14 20:41:12' \
   -Make='Canon' -Model='Canon EOS 80D' -LensModel='EF-S18-135mm f/3.5-5.6 IS USM' \
   -FNumber=8 -ExposureTime=1/250 -ISO=100 -FocalLength=35 \
   -GPSLatitude=43.2951 -GPSLatitudeRef=N -GPSLongitude=5.3610 -GPSLongitudeRef=E \
   -Artist='Mara Quell' harbour_sunset.jpg
jpeg harbour_sunset.jpg garden_bench.jpg mountain_trail.jpg street_night.jpg

# Another camera, with a title, a description and keywords.
et -DateTimeOriginal='2021:05:02 10:15:30' -CreateDate='2021:05:02 10:15:30' \
   -Make='FUJIFILM' -Model='X-T3' -ISO=200 \
   -XMP-dc:Title='Bench in the rose garden' \
   -ImageDescription='A wooden bench between the rose beds' \
   -XMP-dc:Subject='garden' -XMP-dc:Subject='bench' -XMP-dc:Subject='spring' \
   -Keywords='garden' -Keywords='bench' -Keywords='spring' \
   -Copyright='(c) 2021 Mara Quell' garden_bench.jpg

# A phone picture with time zone offset and GPS altitude.
et -DateTimeOriginal='2022:09:18 07:03:44' -CreateDate='2022:09:18 07:03:44' \
   -OffsetTimeOriginal='+02:00' -Make='Apple' -Model='iPhone 12' \
   -GPSLatitude=46.5586 -GPSLatitudeRef=N -GPSLongitude=7.9847 -GPSLongitudeRef=E \
   -GPSAltitude=2140 -GPSAltitudeRef=0 mountain_trail.jpg

# A night picture: camera and exposure, no position.
et -DateTimeOriginal='2020:12:24 22:10:05' -CreateDate='2020:12:24 22:10:05' \
   -Make='NIKON CORPORATION' -Model='NIKON Z 6' -ISO=6400 -ExposureTime=1/30 \
   -FNumber=1.8 -FocalLength=50 street_night.jpg

# A scan with a title and an author but no date of its own.
et -XMP-dc:Title='Letter from the lake house' -XMP-dc:Creator='Unknown' \
   -XMP-dc:Description='Scanned page, undated' old_letter_scan.png

ls -l "$out"
