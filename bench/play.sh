#!/usr/bin/env bash
# The engine on the free-running software output: throughput against the ffmpeg tool, and the
# resident memory of a long looping run.
#   bench/play.sh BUILD [LOOP_FRAMES]
set -euo pipefail
build="${1:-build}"
loop_frames="${2:-100000}"
probe="$build/bin/caldrane-probe"
media="$build/bench-media/play"
mkdir -p "$media"

make_clip() {
  local name=$1 seconds=$2
  shift 2
  [ -s "$media/$name" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=25" \
    -f lavfi -i "sine=f=440:r=48000" -t "$seconds" -ac 2 -c:a pcm_s16le "$@" "$media/$name"
}
make_clip prores.mov 10 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le
make_clip dnxhd.mov 10 -c:v dnxhd -b:v 120M -pix_fmt yuv422p
make_clip h264.mov 10 -c:v libx264 -pix_fmt yuv420p -g 50 -bf 3
make_clip mpeg2.mov 10 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 -bf 2 -flags +ilme+ildct
make_clip loop.mov 4 -c:v dnxhd -b:v 120M -pix_fmt yuv422p

python3 - "$probe" "$media" "$loop_frames" <<'PY'
import os, statistics, subprocess, sys, threading, time

probe, media, loop_frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
# libavcodec's automatic thread count, given to the ffmpeg tool as well.
threads = min(len(os.sched_getaffinity(0)) + 1, 16)

def frames_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                          "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True).stdout
    return int(out.strip().split(",")[0])

def median_seconds(command, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)

print(f"free-running playout, 10 s 1080 clips at 25 fps, mode 1080i 50, '2vuy', {threads} decoder threads"
      " on both sides (fps, whole process, median of 3)")
print("  ours: caldrane-probe play --mode \"1080i 50\" --free-run FILE")
print("  peer: ffmpeg -threads T -i FILE -pix_fmt uyvy422 -f null -")
print(f"{'clip':14} {'frames':>6} {'ours fps':>9} {'ffmpeg fps':>11} {'x ffmpeg':>9}")
for name, label in (("prores.mov", "ProRes 422 HQ"), ("dnxhd.mov", "DNxHD 120"),
                    ("h264.mov", "H.264 long GOP"), ("mpeg2.mov", "MPEG-2 4:2:2")):
    path = os.path.join(media, name)
    frames = frames_of(path)
    ours = median_seconds([probe, "play", "--mode", "1080i 50", "--free-run", path])
    theirs = median_seconds(["ffmpeg", "-nostdin", "-v", "error", "-threads", str(threads), "-i", path,
                             "-pix_fmt", "uyvy422", "-f", "null", "-"])
    print(f"{label:14} {frames:6d} {frames / ours:9.1f} {frames / theirs:11.1f} {theirs / ours:9.2f}")

# Memory: one 4 s item looped for loop_frames output frames; VmRSS sampled every 0.2 s.
path = os.path.join(media, "loop.mov")
process = subprocess.Popen([probe, "play", "--mode", "1080i 50", "--free-run", "--loop", "--frames",
                            str(loop_frames), path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
samples = []
start = time.perf_counter()
while process.poll() is None:
    try:
        with open(f"/proc/{process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    samples.append((time.perf_counter() - start, int(line.split()[1]) * 1024))
    except FileNotFoundError:
        break
    time.sleep(0.2)
elapsed = time.perf_counter() - start
if process.returncode != 0 or len(samples) < 10:
    sys.exit(f"looping run failed (exit {process.returncode}, {len(samples)} samples)")
# The read-ahead holds the whole 4 s item: 100 pictures of 1920 x 1080 x 2 bytes.
read_ahead = 100 * 1920 * 1080 * 2
tenth = max(1, len(samples) // 10)
first = max(rss for _, rss in samples[:tenth])
last = max(rss for _, rss in samples[-tenth:])
peak = max(rss for _, rss in samples)
print()
print(f"resident memory, a 4 s DNxHD item looped for {loop_frames} frames in {elapsed:.0f} s "
      f"({len(samples)} samples of VmRSS)")
print(f"  peak in the first tenth {first / 2**20:.0f} MB, in the last tenth {last / 2**20:.0f} MB, "
      f"overall {peak / 2**20:.0f} MB")
tenths = [max(rss for _, rss in samples[i * tenth:(i + 1) * tenth]) for i in range(10)]
print("  peak by tenth of the run (MB): " + " ".join(f"{rss / 2**20:.0f}" for rss in tenths))
print(f"  last tenth / first tenth {last / first:.3f}; overall peak / read-ahead bytes "
      f"({read_ahead / 2**20:.0f} MB) {peak / read_ahead:.2f}")
PY
