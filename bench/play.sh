#!/usr/bin/env bash
# The engine on the free-running software output: throughput against the ffmpeg tool (converting
# to uyvy422, and decoding alone), and the resident memory of a long looping run.
#   bench/play.sh BUILD [LOOP_FRAMES] [RUNS] [STATISTIC]     (LOOP_FRAMES 0: no memory run)
# Each side runs RUNS times (default 3), the sides taking turns; STATISTIC is "median" (default) or
# "best" (the shortest wall time and the least CPU of the runs, for a machine that is not quiet).
set -euo pipefail
build="${1:-build}"
loop_frames="${2:-100000}"
runs="${3:-3}"
statistic="${4:-median}"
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
make_clip xdcam.mxf 10 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 \
  -g 12 -bf 2 -flags +ilme+ildct -top 1 -f mxf
make_clip dnxhr_hq.mxf 10 -c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p
# Alpha: the picture's own luma, mirrored, so that it moves with the picture.
make_clip prores4444.mov 10 -vf "split[c][k];[k]format=gray,hflip[a];[c][a]alphamerge,format=yuva444p10le" \
  -c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le
make_clip loop.mov 4 -c:v dnxhd -b:v 120M -pix_fmt yuv422p

python3 - "$probe" "$media" "$loop_frames" "$runs" "$statistic" <<'PY'
import os, statistics, subprocess, sys, threading, time

probe, media, loop_frames = sys.argv[1], sys.argv[2], int(sys.argv[3])
repeats, statistic = int(sys.argv[4]), sys.argv[5]
if statistic not in ("median", "best") or repeats < 1:
    sys.exit("RUNS must be 1 or more and STATISTIC median or best")
pick = statistics.median if statistic == "median" else min
# libavcodec's automatic thread count, given to the ffmpeg tool as well.
threads = min(len(os.sched_getaffinity(0)) + 1, 16)

def frames_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                          "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path],
                         check=True, capture_output=True, text=True).stdout
    return int(out.strip().split(",")[0])

def run(command):
    """Wall seconds and CPU seconds (user + system) of one run of the command."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed (exit {process.returncode}): {' '.join(command)}")
    return elapsed, usage.ru_utime + usage.ru_stime

def uses_no_scaler(command):
    """True when ffmpeg inserts no scale filter for the command (it tells at -v verbose)."""
    verbose = [a if a != "error" else "verbose" for a in command]
    log = subprocess.run(verbose, check=True, capture_output=True, text=True).stderr
    return "auto_scale" not in log and "wrapped_avframe" in log

clips = (("prores.mov", "ProRes 422 HQ"), ("prores4444.mov", "ProRes 4444+alpha"), ("dnxhd.mov", "DNxHD 120"),
         ("dnxhr_hq.mxf", "DNxHR HQ (MXF)"), ("h264.mov", "H.264 long GOP"), ("mpeg2.mov", "MPEG-2 4:2:2"),
         ("xdcam.mxf", "XDCAM 422 (MXF)"))
print(f"free-running playout, 10 s 1080 clips at 25 fps, mode 1080i 50, '2vuy', {threads} decoder threads"
      f" on both sides; fps (whole process, wall clock) and CPU s (user + system), {statistic} of {repeats}")
print("  ours:   caldrane-probe play --mode \"1080i 50\" --free-run FILE")
print("  uyvy:   ffmpeg -threads T -i FILE -pix_fmt uyvy422 -f null -")
print("  decode: ffmpeg -threads T -i FILE -f null -   (wrapped_avframe, no scale filter: checked at -v verbose)")
print(f"load average at the start: {' '.join(open('/proc/loadavg').read().split()[:3])}")
print(f"{'clip':18} {'frames':>6} {'ours':>7} {'uyvy':>7} {'decode':>7} {'x uyvy':>7} {'x dec':>6} "
      f"{'CPU s ours':>10} {'uyvy':>6} {'decode':>6} {'CPU x dec':>9} {'cores ours':>10} {'uyvy':>5} {'dec':>5}"
      f"  aims x uyvy >=1.0 / x dec >=0.9 / CPU x dec <=1.1")
for name, label in clips:
    path = os.path.join(media, name)
    frames = frames_of(path)
    commands = {
        "ours": [probe, "play", "--mode", "1080i 50", "--free-run", path],
        "uyvy": ["ffmpeg", "-nostdin", "-v", "error", "-threads", str(threads), "-i", path, "-pix_fmt", "uyvy422",
                 "-f", "null", "-"],
        "decode": ["ffmpeg", "-nostdin", "-v", "error", "-threads", str(threads), "-i", path, "-f", "null", "-"],
    }
    if not uses_no_scaler(commands["decode"]):
        sys.exit(f"ffmpeg converts the pictures of {name} on its own: decode alone is no peer")
    # The sides take turns, so that they see the same load.
    runs = {side: [] for side in commands}
    for _ in range(repeats):
        for side, command in commands.items():
            runs[side].append(run(command))
    wall = {side: pick(r[0] for r in results) for side, results in runs.items()}
    cpu = {side: pick(r[1] for r in results) for side, results in runs.items()}
    fps = {side: frames / seconds for side, seconds in wall.items()}
    cores = {side: cpu[side] / wall[side] for side in wall}
    over_uyvy, over_decode = fps["ours"] / fps["uyvy"], fps["ours"] / fps["decode"]
    cpu_over_decode = cpu["ours"] / cpu["decode"]
    met = (f"{'yes' if over_uyvy >= 1.0 else 'NO'} / {'yes' if over_decode >= 0.9 else 'NO'} / "
           f"{'yes' if cpu_over_decode <= 1.1 else 'NO'}")
    print(f"{label:18} {frames:6d} {fps['ours']:7.1f} {fps['uyvy']:7.1f} {fps['decode']:7.1f} {over_uyvy:7.2f} "
          f"{over_decode:6.2f} {cpu['ours']:10.2f} {cpu['uyvy']:6.2f} {cpu['decode']:6.2f} {cpu_over_decode:9.2f} "
          f"{cores['ours']:10.1f} {cores['uyvy']:5.1f} {cores['decode']:5.1f}  {met}")
print(f"load average at the end: {' '.join(open('/proc/loadavg').read().split()[:3])}; "
      f"cores = CPU s / wall s ({len(os.sched_getaffinity(0))} usable)")

# Memory: one 4 s item looped for loop_frames output frames (0: no such run); VmRSS sampled every 0.2 s.
if loop_frames <= 0:
    sys.exit(0)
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
