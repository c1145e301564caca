#!/usr/bin/env bash
# A text playlist of 10,000 items (links to a few small clips made here) opened in the real
# playlist window, offscreen, until every row is validated with its thumbnail and painted, against
# ffprobe reading the same files four at a time. "x ffprobe" is our throughput (items per second)
# over ffprobe's (aim at least 0.9); the main thread's longest stall meanwhile, measured by a 1 ms
# timer in the benchmark, aims at 100 ms at most.
#   bench/playlist-open.sh BUILD_DIR [ITEMS]
set -euo pipefail
build="${1:-build}"
count="${2:-10000}"
media="${CALDRANE_BENCH_MEDIA:-/tmp/caldrane-bench-media}/open"
mkdir -p "$media/items"
clip() {  # name, then ffmpeg input and output options
  local name=$1; shift
  [ -s "$media/$name" ] || ffmpeg -nostdin -v error -y "$@" "$media/$name"
}
clip h264.mov -f lavfi -i "testsrc2=s=640x360:r=25" -f lavfi -i "sine=f=440:r=48000" -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac
clip prores.mov -f lavfi -i "testsrc=s=640x360:r=25" -t 2 -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le
clip mpeg2.ts -f lavfi -i "smptebars=s=720x576:r=25" -f lavfi -i "sine=f=1000:r=48000" -t 2 -c:v mpeg2video -c:a mp2
clip dv.dv -f lavfi -i "testsrc2=s=720x576:r=25" -t 2 -c:v dvvideo -pix_fmt yuv420p
clip mjpeg.avi -f lavfi -i "mandelbrot=s=640x360:r=25" -t 2 -c:v mjpeg
clip h264_50.mp4 -f lavfi -i "testsrc2=s=1280x720:r=50" -t 2 -c:v libx264 -pix_fmt yuv420p
clip still.png -f lavfi -i "testsrc=s=640x360" -frames:v 1
clip tone.wav -f lavfi -i "sine=f=220:r=48000" -t 2
sources=(h264.mov prores.mov mpeg2.ts dv.dv mjpeg.avi h264_50.mp4 still.png tone.wav)
list="$media/playlist-$count.txt"
: > "$list"
for i in $(seq 0 $((count - 1))); do
  source=${sources[i % ${#sources[@]}]}
  link="$media/items/$(printf '%05d' "$i").${source##*.}"
  [ -L "$link" ] || ln -s "$media/$source" "$link"
  printf '%s\n' "$link" >> "$list"
done

ours="$("$build/bin/bench_playlist_open" "$list" 1 2> /dev/null)"
start=$(date +%s.%N)
xargs -d '\n' -P 4 -n 1 ffprobe -v error -show_format -show_streams < "$list" > /dev/null 2>&1
theirs=$(echo "$(date +%s.%N) - $start" | bc -l)
python3 - "$theirs" "$count" <<PY
import sys
theirs, count = float(sys.argv[1]), int(sys.argv[2])
ours = dict(line.split(" ", 1) for line in """$ours""".strip().splitlines())
rate = float(ours["items_per_s"])
peer = count / theirs
stall = float(ours["max_stall_ms"])
print(f"playlist window, {count} items of a text playlist (8 clips linked), validated and painted")
print(f"{'':34} {'s':>8} {'items/s':>9}")
print(f"{'ours: read + window':34} {float(ours['opened_s']):8.2f}")
print(f"{'ours: every item validated':34} {float(ours['validated_s']):8.2f}")
print(f"{'ours: every row painted':34} {float(ours['painted_s']):8.2f} {rate:9.1f}")
print(f"{'ffprobe, 4 at a time':34} {theirs:8.2f} {peer:9.1f}")
print(f"{'x ffprobe (aim >= 0.9)':34} {rate / peer:8.2f}   {'met' if rate / peer >= 0.9 else 'NOT MET'}")
print(f"{'main thread, longest stall (ms)':34} {stall:8.1f}   (aim <= 100: {'met' if stall <= 100 else 'NOT MET'}; "
      f"next: {ours['longest_stalls_ms'].split()[1:]})")
print(f"{'items not valid':34} {int(ours['not_valid']):8d}")
PY
