#!/usr/bin/env bash
# Runs the benchmarks of a build folder and prints our figures next to their peers'.
set -euo pipefail
build="${1:-build}"
out="$(mktemp)"
"$build/bench/bench_log" --benchmark_format=json --benchmark_min_time=0.5 > "$out"
python3 - "$out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
times = {b["name"]: b["real_time"] for b in data["benchmarks"]}
peer = times["BM_PeerAppendOnCaller/real_time"]
print(f"{'benchmark':55} {'ns/call':>10} {'x peer':>8}")
for name, t in times.items():
    print(f"{name:55} {t:10.0f} {t / peer:8.3f}")
for b in data["benchmarks"]:
    if "fileBytes" in b:
        print(f"{b['name']}: {int(b['iterations'])} repeated calls left {int(b['fileBytes'])} bytes in the file")
PY
rm -f "$out"

# Movie input: a sequential demux through our paged input against libavformat opening the file by
# path (cold: page cache dropped first, as our input leaves it; warm: cached), then the ffmpeg tool
# on the same files. Rates are MB/s of file; "x" columns are our rate over the peer's.
movie_out="$(mktemp)"
movie_err="$(mktemp)"
if ! "$build/bench/bench_movie_input" --benchmark_format=json --benchmark_min_time=2 > "$movie_out" 2> "$movie_err"; then
  cat "$movie_err" >&2
  rm -f "$movie_out" "$movie_err"
  exit 1
fi
python3 - "$movie_out" <<'PY'
import json, os, statistics, subprocess, sys, time
data = json.load(open(sys.argv[1]))
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
rows = {}
for b in data["benchmarks"]:
    _, movie, source = b["name"].split("/")[:3]
    rows[(movie, source)] = b
movies = sorted({movie for movie, _ in rows})
print()
print(f"{'movie input':20} {'MB/s':>8} {'packets/s':>10} {'x cold':>7} {'x warm':>7} {'disk/size':>10} {'reads/100 frames':>17}")
for movie in movies:
    cold, warm = rows[(movie, "path_cold")], rows[(movie, "path_warm")]
    for source in ("context", "path_cold", "path_warm"):
        b = rows[(movie, source)]
        rate = b["bytes_per_second"]
        ratio = f"{b['diskBytesRatio']:10.4f}" if "diskBytesRatio" in b else f"{'':10}"
        reads = f"{b['pageReadsPer100Frames']:17.1f}" if "pageReadsPer100Frames" in b else ""
        print(f"{movie + '/' + source:20} {rate / 1e6:8.0f} {b['items_per_second']:10.0f} "
              f"{rate / cold['bytes_per_second']:7.3f} {rate / warm['bytes_per_second']:7.3f} {ratio} {reads}")

def drop_from_cache(path):
    fd = os.open(path, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)

def ffmpeg_seconds(path, cold, runs=5):
    command = ["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-c", "copy", "-f", "null", "-"]
    if not cold:
        subprocess.run(command, check=True)
    times = []
    for _ in range(runs):
        if cold:
            drop_from_cache(path)
        start = time.perf_counter()
        subprocess.run(command, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)

print()
print("ffmpeg -v error -i FILE -c copy -f null - (wall clock, median of 5)")
print(f"{'file':20} {'MB/s':>8} {'packets/s':>10} {'ours x it':>10}")
for movie in movies:
    path = data["context"]["movie." + movie]
    size = os.path.getsize(path)
    ours = rows[(movie, "context")]
    packets = ours["items_per_second"] * ours["real_time"] * unit[ours["time_unit"]]
    for cold in (True, False):
        seconds = ffmpeg_seconds(path, cold)
        rate = size / seconds
        label = f"{movie}/ffmpeg_{'cold' if cold else 'warm'}"
        print(f"{label:20} {rate / 1e6:8.0f} {packets / seconds:10.0f} {ours['bytes_per_second'] / rate:10.3f}")
PY
rm -f "$movie_out" "$movie_err"

# Pixel transfer per 1920 x 1080 picture: our v210 packer and unpacker against libavcodec's v210
# encoder and decoder, our transfers (scaling 1440 to 1920, an ARGB still to '2vuy') against the
# bare libswscale call doing the same work. "x peer" is our time over the peer's.
pixel_out="$(mktemp)"
"$build/bench/bench_pixel_transfer" --benchmark_format=json --benchmark_min_time=1 --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true > "$pixel_out"
python3 - "$pixel_out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
times = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    times[b["run_name"].split("/")[0].removeprefix("BM_")] = b["real_time"]
pairs = [
    ("V210Pack_Ours", "V210Pack_FFmpegEncoder"),
    ("V210Pack_OursTransfer", "V210Pack_FFmpegEncoder"),
    ("V210Unpack_Ours", "V210Unpack_FFmpegDecoder"),
    ("Scale1440To1920_Ours", "Scale1440To1920_Swscale"),
    ("StillARGBTo2vuy_Ours", "StillARGBTo2vuy_Swscale"),
]
print()
print(f"{'pixel transfer (median of 3)':30} {'us/picture':>10} {'peer':28} {'us/picture':>10} {'x peer':>7}")
for ours, peer in pairs:
    print(f"{ours:30} {times[ours]:10.0f} {peer:28} {times[peer]:10.0f} {times[ours] / times[peer]:7.3f}")
PY
rm -f "$pixel_out"

# Decode and convert to the output format, per codec, against the ffmpeg tool on the same
# 10-second 1080 clips (made here, under /tmp unless CALDRANE_BENCH_MEDIA says otherwise), both
# sides with the same decoder thread count T: libavcodec's automatic count (usable cores + 1, at most
# 16), given to the ffmpeg tool as -threads T (and to its v210 encoder). Frames per second, whole
# process, wall clock, median of 3 turns.
decode_media="${CALDRANE_BENCH_MEDIA:-/tmp/caldrane-bench-media}/decode10"
mkdir -p "$decode_media"
make_clip() {  # name, then ffmpeg output options
  local name=$1; shift
  [ -s "$decode_media/$name" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=${SIZE:-1920x1080}:r=25" -t 10 "$@" "$decode_media/$name"
}
make_clip prores_hq.mov -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le
make_clip dnxhd120.mxf -c:v dnxhd -b:v 120M -pix_fmt yuv422p
make_clip h264_gop.ts -c:v libx264 -g 50 -bf 3 -pix_fmt yuv420p
make_clip dv50.mov -vf scale=720:576 -c:v dvvideo -pix_fmt yuv422p
make_clip xdcam.mxf -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -flags +ilme+ildct -top 1 -g 12 -bf 2
SIZE=1440x1080 make_clip dvcprohd.mov -c:v dvvideo -pix_fmt yuv422p -flags +ildct -top 1
python3 - "$build/bin/bench_decode" "$decode_media" <<'PY'
import os, re, statistics, subprocess, sys, time
tool, folder = sys.argv[1], sys.argv[2]
threads = min(len(os.sched_getaffinity(0)) + 1, 16)
clips = [("prores_hq.mov", "ProRes 422 HQ"), ("dnxhd120.mxf", "DNxHD 120"), ("h264_gop.ts", "H.264 long GOP"),
         ("dv50.mov", "DV50"), ("xdcam.mxf", "XDCAM 4:2:2"), ("dvcprohd.mov", "DVCPRO HD 1440->1920")]
def seconds(args):
    start = time.perf_counter()
    out = subprocess.run(args, check=True, capture_output=True, text=True)
    return time.perf_counter() - start, out.stdout
def frame_count(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                          "stream=nb_read_packets", "-of", "csv=p=0", path], check=True, capture_output=True, text=True)
    return int(re.match(r"\d+", out.stdout.strip()).group())
def row(path, fmt, size):
    # Whole processes, wall clock: opening the file counts on both sides. The two sides take turns,
    # so that both see the same load.
    ours = [tool, path, fmt] + ([size] if size else [])
    theirs = ["ffmpeg", "-nostdin", "-v", "error", "-threads", str(threads), "-i", path]
    if size:
        theirs += ["-vf", "scale=" + size.replace("x", ":") + ":flags=bilinear"]
    theirs += ["-pix_fmt", "uyvy422"] if fmt == "2vuy" else ["-c:v", "v210", "-threads", str(threads)]
    theirs += ["-f", "null", "-"]
    a, b, pictures = [], [], 0
    for _ in range(3):
        elapsed, out = seconds(ours)
        a.append(elapsed)
        pictures = int(out.split()[0])
        b.append(seconds(theirs)[0])
    return pictures / statistics.median(a), frame_count(path) / statistics.median(b)
print()
print(f"decode + convert, 10 s clips, {threads} decoder threads on both sides (fps, wall clock, median of 3)")
print(f"{'':26} {'2vuy ours':>10} {'ffmpeg':>8} {'x':>6} {'v210 ours':>10} {'ffmpeg':>8} {'x':>6}")
for name, label in clips:
    path = f"{folder}/{name}"
    size = "1920x1080" if name.startswith("dvcprohd") else None
    cells = []
    for fmt in ("2vuy", "v210"):
        a, b = row(path, fmt, size)
        cells += [a, b, a / b]
    print(f"{label:26} {cells[0]:10.1f} {cells[1]:8.1f} {cells[2]:6.2f} {cells[3]:10.1f} {cells[4]:8.1f} {cells[5]:6.2f}")
PY

# Audio mixing: eight mono 24-bit tracks into sixteen channels at 48 kHz through the audio engine
# into a session-sized ring buffer, on one thread. "x real time" is seconds of audio mixed per
# second of wall clock; the target is 100.
audio_out="$(mktemp)"
"$build/bench/bench_audio_mix" --benchmark_format=json --benchmark_min_time=1 --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true > "$audio_out"
python3 - "$audio_out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
print()
print(f"{'audio mix, 8 mono 24-bit -> 16 ch (median of 3)':48} {'ms per s':>9} {'x real time':>12} {'target':>7}")
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    bits = b["run_name"].split("/")[1]
    print(f"{'output ' + bits + '-bit':48} {b['real_time']:9.2f} {b['x_realtime']:12.1f} {100:7d}")
PY
rm -f "$audio_out"

# Playback session: 10-second 1080 clips through a decompression session to '2vuy', each picture
# taken as soon as the session has it, against the ffmpeg tool decoding and converting the same
# clips with the same threads as ours (automatic decoding threads, one converting thread:
# -filter_threads 1), and with its default slice-threaded conversion ("ffmpeg mt"). Frames per
# second, wall clock of the whole process;
# "decode" is our reader and decoder alone on the same clip (bench_decode), what the session adds
# its queues, ordering and hand-out to.
# Then the peak resident memory (VmHWM) of a session that fills its read-ahead first, at 1 and 4 s,
# against the bytes those read-aheads hold: "x" is the growth of the peak over the growth of the
# read-ahead (1.0 when a buffered picture costs its own size), the rest a fixed cost of the process
# and its decoder.
session_media="${CALDRANE_BENCH_MEDIA:-/tmp/caldrane-bench-media}/session"
mkdir -p "$session_media"
make_session_clip() {  # name, then ffmpeg output options
  local name=$1; shift
  [ -s "$session_media/$name" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=25" -t 10 "$@" "$session_media/$name"
}
make_session_clip prores_hq.mov -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le
make_session_clip h264.mov -c:v libx264 -g 50 -bf 3 -pix_fmt yuv420p
make_session_clip h264.ts -c:v libx264 -g 50 -bf 3 -pix_fmt yuv420p
python3 - "$build/bin/bench_session" "$build/bin/bench_decode" "$session_media" <<'PY'
import statistics, subprocess, sys, time
tool, decode, folder = sys.argv[1], sys.argv[2], sys.argv[3]
clips = [("prores_hq.mov", "ProRes 422 HQ (.mov)"), ("h264.mov", "H.264 long GOP (.mov)"),
         ("h264.ts", "H.264 long GOP (.ts)")]
def median_run(args):
    times, out = [], ""
    for _ in range(3):
        start = time.perf_counter()
        out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
        times.append(time.perf_counter() - start)
    return statistics.median(times), out
print()
print(f"{'session to 2vuy (fps)':26} {'ours':>8} {'ffmpeg':>8} {'x':>6} {'ffmpeg mt':>10} {'x':>6} {'decode':>8} {'x':>6}")
for name, label in clips:
    path = f"{folder}/{name}"
    seconds, out = median_run([tool, path, "2vuy"])
    ours = int(out.split()[0]) / seconds
    peer = ["ffmpeg", "-nostdin", "-v", "error", "-filter_threads", "1", "-i", path, "-pix_fmt", "uyvy422", "-f", "null", "-"]
    seconds, _ = median_run(peer)
    theirs = 250 / seconds
    seconds, _ = median_run([a for a in peer if a not in ("-filter_threads", "1")])
    threaded = 250 / seconds
    seconds, out = median_run([decode, path, "2vuy"])
    bare = int(out.split()[0]) / seconds
    print(f"{label:26} {ours:8.1f} {theirs:8.1f} {ours / theirs:6.2f} {threaded:10.1f} {ours / threaded:6.2f} "
          f"{bare:8.1f} {ours / bare:6.2f}")
def filled(path, seconds):
    out = subprocess.run([tool, path, "2vuy", "--read-ahead", str(seconds), "--fill"], check=True,
                         capture_output=True, text=True).stdout.split()
    return int(out[3]), int(out[4])
print()
print(f"{'session memory, filled':26} {'VmHWM 1 s':>10} {'VmHWM 4 s':>10} {'RA 1 s':>8} {'RA 4 s':>8} {'x':>6}  (MB)")
for name, label in clips:
    path = f"{folder}/{name}"
    (peak1, held1), (peak4, held4) = filled(path, 1), filled(path, 4)
    print(f"{label:26} {peak1 / 1e6:10.0f} {peak4 / 1e6:10.0f} {held1 / 1e6:8.0f} {held4 / 1e6:8.0f} "
          f"{(peak4 - peak1) / (held4 - held1):6.2f}")
PY

# Frame supply at 1080p50 ('2vuy', two 16-bit channels, 960 samples a frame): the wall time of one
# copyNextPixelBuffer call, as the output device makes it, while the current item has a picture
# ready (decoding is not in it: the item hands out pre-made pictures), 10,000 timed calls after 200
# warm-up calls per case. "resize": no (output-sized pictures), copy (pan and scan or letterbox into
# an output-sized picture), as-is (fill mode: the picture goes out at its own size). Aims for p99:
# at most 1 ms without resize, at most 25 % of the 20 ms frame period with one. "allocs": what one
# call allocates on the calling thread, through operator new and through the malloc family (mean
# and max over the timed calls); the aim is none.
supply_out="$(mktemp)"
supply_err="$(mktemp)"
if ! "$build/bin/bench_supply" > "$supply_out" 2> "$supply_err"; then
  cat "$supply_err" >&2
  rm -f "$supply_out" "$supply_err"
  exit 1
fi
python3 - "$supply_out" <<'PY'
import sys
lines = open(sys.argv[1]).read().split("\n")
header = lines[0].split()
rows = [dict(zip(header, line.split())) for line in lines[1:] if line.strip()]
print()
print("frame supply at 1080p50, us per copyNextPixelBuffer call with a picture ready")
print(f"{'case':24} {'resize':6} {'frames':>7} {'mean':>9} {'p50':>9} {'p99':>9} {'p99.9':>9} {'max':>9} "
      f"{'p99/period':>10}  {'aim (p99)':12} {'met':>3}  {'new mean/max':>12} {'malloc mean/max':>15}")
for row in rows:
    p99, ratio = float(row["p99_us"]), float(row["p99/period"])
    if row["resize"] == "no":
        aim, met = "<= 1 ms", p99 <= 1000
    else:
        aim, met = "<= 25 %", ratio <= 0.25
    print(f"{row['case']:24} {row['resize']:6} {row['frames']:>7} {row['mean_us']:>9} {row['p50_us']:>9} "
          f"{row['p99_us']:>9} {row['p99.9_us']:>9} {row['max_us']:>9} {row['p99/period']:>10}  {aim:12} "
          f"{'yes' if met else 'NO':>3}  {row['new_mean'] + ' / ' + row['new_max']:>12} "
          f"{row['malloc_mean'] + ' / ' + row['malloc_max']:>15}")
PY
rm -f "$supply_out" "$supply_err"

# XML playlists of 2,000 items: our reading and writing over pugixml's parse and walk, and save,
# of the same file.
xml_out="$(mktemp)"
# Seven repetitions, interleaved, and their medians: one slow second of a shared machine moves
# neither side alone.
"$build/bench/bench_playlist_xml" --benchmark_format=json --benchmark_min_time=0.5 --benchmark_repetitions=7 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true > "$xml_out"
python3 - "$xml_out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
t = {b["run_name"].split("/")[0]: b["real_time"] for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
print()
print(f"{'XML playlist, 2,000 items':28} {'ours ms':>9} {'pugixml ms':>11} {'x pugixml':>10} {'aim':>6} {'met':>4}")
for label, ours, peer in (("read", "BM_OurRead", "BM_PugiParseAndWalk"), ("write", "BM_OurWrite", "BM_PugiSave")):
    ratio = t[ours] / t[peer]
    print(f"{label:28} {t[ours]:9.2f} {t[peer]:11.2f} {ratio:10.2f} {'<= 3':>6} {'yes' if ratio <= 3 else 'NO':>4}")
PY
rm -f "$xml_out"

# The engine on the free-running software output against the ffmpeg tool, and the resident memory
# of a 100,000-frame looping run.
echo
"$(dirname "$0")/play.sh" "$build"

# Item switches: the time of every frame request on the clocked software output over 40 short
# items of mixed codecs, with the machine left alone and with every core busy.
echo
"$(dirname "$0")/switch.sh" "$build"

# The monitor window and sound of the software output against its frame clock, 60 s each way.
echo
"$(dirname "$0")/monitor.sh" "$build"

# From a keypress of Play in the playlist window to the clip's first output frame, 50 presses.
echo
"$(dirname "$0")/play-latency.sh" "$build"

# Validation of a 200-item playlist against ffprobe on the same files, four at a time.
echo
"$(dirname "$0")/validate.sh" "$build"

# A text playlist of 10,000 items opened in the playlist window until every row is validated and
# painted, against ffprobe on the same files four at a time, with the main thread's longest stall.
echo
"$(dirname "$0")/playlist-open.sh" "$build"

# The playlist table on 2,000 items, each with its thumbnail, at each details level: opening the
# window, the scroll's repaints, a drop of 1,000 rows at the end with its undo step.
echo
for level in 0 1 2; do
  "$build/bin/bench_playlist_table" 2000 "$level" 2> /dev/null
done

# The clip preview: precise seeks and peak memory against ffmpeg on 1080p H.264 and 1080i ProRes.
echo
"$(dirname "$0")/preview.sh" "$build"

# The logo folder's watch: a new logo in a folder of 2,000 PNGs until the probe posts it, against
# inotifywait's report plus one `file --mime-type` pass over the folder.
echo
"$(dirname "$0")/logos.sh" "$build"

# Action start: from the monotonic clock read just before the run to the first instruction of a
# tiny recorder's main, run as an action script (the actions controller) and with posix_spawn
# directly, taking turns; medians of 300 runs, with no and with 512 MB of resident memory.
echo
"$build/bench/bench_action_start" "$build/bench/bench_action_recorder" 300 0,512

# A scripted GPI box's input report, posted to the main loop as the USB bus's reader posts it,
# through the hub and the routing to the front window's stop, against a bare post drained alike.
echo
"$build/bench/bench_gpi_report"

# The TCP command client: 1,000 round trips to an echo server on 127.0.0.1, against a Python
# socket client's 1,000 to the same server, taken in turn, medians of 11.
echo
"$build/bench/bench_tcp_round_trips" "$(dirname "$0")/tcp_round_trips.py" 1000 11

# A time read-out's update at 1280x480 (names, time, fonts fitted again) beside the playlist
# window's counter update on the same time information, taken in turn; medians of 2,000.
echo
"$build/bin/bench_readout" 2000 2> /dev/null

# The sharefeed output: one clocked 1080i 50 play of 750 frames with the software output's frame
# log and one client of the feed; the send time beside the frame log's append time, the client's
# latency and whether any picture was copied.
echo
"$(dirname "$0")/sharefeed.sh" "$build"

# Gathering a support folder with a 60 MB document (half random) and zipping it as the wizard's
# "Gather Logs…" does, against `zip -r -X` alone on the finished folder, in the same run.
echo
"$(dirname "$0")/support.sh" "$build"

# The contact-support window: one page change through the wizard's controller (choice page to the
# description page of a new ticket and back), painted, against a bare QStackedWidget switch of five
# similar pages in a window of the same size, offscreen; medians of 300.
echo
"$build/bin/bench_support_pages" 300 2> /dev/null
