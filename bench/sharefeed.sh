#!/usr/bin/env bash
# The sharefeed output beside the software output's own frame log: one clocked 1080i 50 play of
# 750 frames with --framelog and --sharefeed, and one client of the feed. Prints the output's send
# time and the frame log's append time per frame (which reads every picture byte), the client's
# latency from send to receipt, the ratio of the two p99s and whether any picture was copied.
#   bench/sharefeed.sh BUILD
set -euo pipefail
build="${1:-build}"
probe="$build/bin/caldrane-probe"
media="$build/bench-media/sharefeed"
mkdir -p "$media"
frames=750
clip="$media/1080i50.mov"
[ -s "$clip" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=25" \
  -f lavfi -i "sine=f=440:r=48000" -t 31 -ac 2 -c:a pcm_s16le \
  -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ilme+ildct "$clip"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A private runtime folder, so that no other feed of the user meets this one.
runtime="$work/runtime"
mkdir -m 700 "$runtime"
feed="bench$$"

XDG_RUNTIME_DIR="$runtime" "$probe" play --mode "1080i 50" --frames "$frames" --framelog "$work/play.log" \
  --sharefeed "$feed" --sharefeed-clients 1 "$clip" > "$work/play.out" 2> "$work/play.err" &
play=$!
XDG_RUNTIME_DIR="$runtime" "$probe" sharefeed-client "$feed" --wait 20 \
  > "$work/client.out" 2> "$work/client.err" || echo "sharefeed-client: exit $? ($(tail -1 "$work/client.err"))" >&2
wait "$play" || { echo "play failed: $(tail -3 "$work/play.err")" >&2; exit 1; }

python3 - "$work/play.out" "$work/play.err" "$work/client.out" "$frames" <<'PY'
import re, sys

play = open(sys.argv[1]).read() + open(sys.argv[2]).read()
client = open(sys.argv[3]).read()
frames = int(sys.argv[4])

def numbers(pattern, text, what):
    match = re.search(pattern, text, re.M)
    if not match:
        sys.exit(f"no '{what}' line")
    return [float(value) for value in match.groups()]

a, b = numbers(r"^sharefeed send us p50 ([\d.]+) p99 ([\d.]+)$", play, "sharefeed send us")
c, d = numbers(r"^framelog append us p50 ([\d.]+) p99 ([\d.]+)$", play, "framelog append us")
e, f = numbers(r"^latency us p50 (-?\d+) p99 (-?\d+)$", client, "latency us")
clients, sent, skipped, copied = (int(value) for value in numbers(
    r"^sharefeed clients (\d+) frames (\d+) skipped (\d+) copied (\d+)$", play, "sharefeed clients"))
received, gaps = (int(value) for value in numbers(r"^frames (\d+) gaps (\d+)$", client, "frames"))

print(f"sharefeed 1080i 50, {frames} frames, 1 client")
print(f"  sharefeed send us   p50 {a:9.1f} p99 {b:9.1f}")
print(f"  framelog append us  p50 {c:9.1f} p99 {d:9.1f}")
print(f"  client latency us   p50 {e:9.0f} p99 {f:9.0f}   (aim: p99 <= 2000: {'yes' if f <= 2000 else 'no'})")
ratio = c / b if b > 0 else float("inf")
print(f"  ratio framelog p50 / send p99 (C / B) {ratio:.1f}   (aim: >= 20: {'yes' if ratio >= 20 else 'no'})")
print(f"  clients {clients} frames {sent} skipped {skipped} copied {copied}   (copied 0: {'yes' if copied == 0 else 'no'})")
print(f"  client frames {received} gaps {gaps}")
PY
