#!/usr/bin/env bash
# The demo playlist of `make run`: three short clips of test pictures with tone, at the default
# output mode's rate (1080i 59.94), and an XML playlist of them. Made once per build folder.
# Usage: make-demo.sh OUT_DIR CALDRANE_PROBE
set -euo pipefail
out="$1"
probe="$2"
mkdir -p "$out"
playlist="$out/Demo.xpls"
[ -f "$playlist" ] && exit 0

clip() {  # NAME PICTURE TONE_HZ SECONDS
  local file="$out/$1.mov"
  [ -f "$file" ] && return 0
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "$2,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text='$1':fontsize=96:fontcolor=white:box=1:boxcolor=black@0.6:x=(w-tw)/2:y=h-200" \
    -f lavfi -i "sine=frequency=$3:sample_rate=48000" -t "$4" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -bf 2 -ac 2 -c:a pcm_s16le "$file.part.mov"
  mv "$file.part.mov" "$file"
}
clip "Opener" "testsrc2=s=1920x1080:r=30000/1001" 440 6
clip "Bars" "smptehdbars=s=1920x1080:r=30000/1001" 1000 5
clip "Closer" "testsrc=s=1920x1080:r=30000/1001" 660 6

# Not yet validated: the program reads each file when it opens the playlist.
"$probe" playlist --write "$playlist.part" "$out/Opener.mov!notYetValidated" "$out/Bars.mov!notYetValidated" \
  "$out/Closer.mov!notYetValidated" > /dev/null
mv "$playlist.part" "$playlist"
echo "demo playlist: $playlist"
