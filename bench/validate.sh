#!/usr/bin/env bash
# Validation of a 200-item playlist: `caldrane-probe validate` of all of it, from a cold start of
# the process until it exits, against ffprobe reading the same 200 files four at a time. Wall
# clock; "ratio" is ffprobe's time over ours (the aim is at least 0.9).
#   bench/validate.sh BUILD_DIR
set -euo pipefail
build="${1:-build}"
probe="$build/bin/caldrane-probe"
media="$build/media-fixtures"
bash "$(dirname "$0")/../tests/fixtures/make-media.sh" "$media"

files=(prores_hq.mov xdcam.mxf dnxhd.mov mpeg2.ts mpeg2.mpg pal.dv mp4v_mp3.avi h264_df.mov rate_25.mov
  h264_ac3.ts still.jpg still.tiff odd.png tone.wav tone.aiff tone_mono.mp3)
items=()
for i in $(seq 0 199); do items+=("$media/${files[i % ${#files[@]}]}"); done

now() { date +%s.%N; }
start=$(now)
"$probe" validate "${items[@]}" > /dev/null 2>&1
ours=$(echo "$(now) - $start" | bc -l)
start=$(now)
printf '%s\n' "${items[@]}" | xargs -d '\n' -P 4 -n 1 ffprobe -v error -show_format -show_streams > /dev/null 2>&1
theirs=$(echo "$(now) - $start" | bc -l)
printf 'validate, 200 items (%d files repeated)\n' "${#files[@]}"
printf '%-40s %8.3f s\n' "caldrane-probe validate" "$ours"
printf '%-40s %8.3f s\n' "ffprobe, 4 at a time" "$theirs"
printf '%-40s %8.3f   (aim >= 0.9)\n' "ratio (ffprobe / ours)" "$(echo "$theirs / $ours" | bc -l)"
