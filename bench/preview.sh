#!/usr/bin/env bash
# The clip preview side by side with the ffmpeg tool, in one run, on 20 s of 1080p25 H.264 (GOP 50)
# and of 1080i25 ProRes, both with stereo sound:
#  - 20 precise seeks, one after the other, each timed from its request to its report ("scrub ms"
#    of caldrane-probe preview), against the wall time of ffmpeg seeking to the same time and
#    scaling one picture to 1280x720 BGRA;
#  - peak resident memory of playing the whole file in the preview (preview --frames end) against
#    ffmpeg decoding the file to nothing; and the ticks that found no picture ready (empty).
#   bench/preview.sh BUILD
set -euo pipefail
build="${1:-build}"
probe="$build/bin/caldrane-probe"
media="$build/bench-media/preview"
mkdir -p "$media"

make_clip() {  # name, then ffmpeg output options: 20 s of a moving picture with a tone
  local name=$1
  shift
  [ -s "$media/$name" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=25" \
    -f lavfi -i "sine=f=440:r=48000" -t 20 -ac 2 "$@" "$media/$name"
}
make_clip h264_gop50.mp4 -c:v libx264 -pix_fmt yuv420p -g 50 -bf 2 -c:a aac
make_clip prores_1080i.mov -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le -flags +ildct+ilme -top 1 \
  -vf setfield=tff -c:a pcm_s16le

python3 - "$probe" "$media" <<'PY'
import os, re, statistics, subprocess, sys, time
probe, media = sys.argv[1], sys.argv[2]
files = ["h264_gop50.mp4", "prores_1080i.mov"]
# 20 times spread over the file, most of them between key frames.
seeks = [round(0.52 + (i * 7.37) % 19.0, 2) for i in range(20)]

def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]

def max_rss_kb(command):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, text=True, check=True)
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(found.group(1)), result.stdout

rows = []
for name in files:
    path = os.path.join(media, name)
    arguments = [probe, "preview", path]
    for s in seeks:
        arguments += ["--seek", str(s)]
    out = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True).stdout
    ours = [float(m.group(1)) for m in re.finditer(r"^scrub time=\S+ precise=1 ms=(\S+)", out, re.M)]
    if len(ours) != len(seeks):
        sys.exit(f"{name}: {len(ours)} seek reports for {len(seeks)} seeks")
    peer = []
    for s in seeks:
        start = time.monotonic()
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-ss", str(s), "-i", path, "-frames:v", "1", "-vf",
                        "scale=1280:720:flags=bilinear,format=bgra", "-f", "null", "-"], check=True)
        peer.append((time.monotonic() - start) * 1000)
    our_kb, played = max_rss_kb([probe, "preview", path, "--frames", "end"])
    summary = re.search(r"summary pictures=(\d+) ticks=(\d+) empty=(\d+)", played)
    peer_kb, _ = max_rss_kb(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"])
    rows.append((name, ours, peer, our_kb, peer_kb, summary.groups() if summary else ("?", "?", "?")))

print("clip preview against ffmpeg, same run; seeks: 20 precise, ms from request to report")
print(f"{'file':18} {'median':>8} {'ffmpeg':>8} {'x':>6} {'p95':>8} {'ffmpeg':>8} {'x':>6} "
      f"{'RSS MB':>7} {'ffmpeg':>7} {'x':>6}  pictures ticks empty")
for name, ours, peer, our_kb, peer_kb, (pictures, ticks, empty) in rows:
    m, pm = statistics.median(ours), statistics.median(peer)
    q, pq = p95(ours), p95(peer)
    print(f"{name:18} {m:8.1f} {pm:8.1f} {m / pm:6.2f} {q:8.1f} {pq:8.1f} {q / pq:6.2f} "
          f"{our_kb / 1024:7.1f} {peer_kb / 1024:7.1f} {our_kb / peer_kb:6.2f}  {pictures} {ticks} {empty}")
print("aims: median x <= 1, p95 x <= 2 (against ffmpeg's p95), RSS x <= 2, empty 0")
PY
