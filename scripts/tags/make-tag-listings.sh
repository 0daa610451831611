#!/bin/sh
# Regenerates the saved ExifTool listings under tests/data/tags from images made
# here: a small JPEG with a few tags written, and one whose name holds "Directory".
# Needs ImageMagick's convert and exiftool. Run from the repository root.
set -eu
out=tests/data/tags
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

convert -size 8x8 xc:'#3366cc' "$work/photo.jpg"
exiftool -q -overwrite_original \
  -Make='Quillmark' -Model='QM-1 Mark II' \
  -DateTimeOriginal='2021:08:31 10:00:00' -CreateDate='2021:08:31 10:00:00' \
  -Artist='A: B' -ImageDescription='  leading blanks' -Copyright='' \
  -XMP-dc:Title='Title with : colon' "$work/photo.jpg"
cp "$work/photo.jpg" "$work/MyDirectory.jpg"

# The listing as Velmora reads it: the default one, no options.
(cd "$work" && exiftool photo.jpg) > "$out/photo-listing.txt"
(cd "$work" && exiftool MyDirectory.jpg) > "$out/mydirectory-listing.txt"
