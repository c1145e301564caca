#!/usr/bin/env bash
# From a keypress of Play to the clip's first output frame at 1080i 50, over 50 presses, for an
# intra-frame clip (ProRes 422) and a long-GOP one (H.264 with B-frames), both white with a tone.
# Usage: bench/play-latency.sh BUILD_DIR
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
make_clip() {  # NAME CODEC_ARGUMENTS...
  local name="$1"
  shift
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "color=c=white:s=1920x1080:r=25" \
    -f lavfi -i "sine=frequency=1000:sample_rate=48000" -t 4 "$@" -ac 2 -c:a pcm_s16le "$work/$name.mov"
}
make_clip prores -c:v prores_ks -profile:v 2
make_clip h264 -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf 2
for clip in prores h264; do
  result="$("$build/bin/bench_play_latency" "$work/$clip.mov" 50 2> /dev/null | grep '^play latency' || echo 'play latency: failed')"
  printf '%-8s %s\n' "$clip" "$result"
done
