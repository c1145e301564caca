#!/usr/bin/env bash
# The software output's monitor window and sound against its frame clock: a looping 4-second
# DNxHD clip with a tone on the clocked output at "1080i 50" for 60 s with the monitor shown and
# the sound on, then for 60 s without, each under its own Xvfb screen of 1920 x 1080. Prints the
# output's own late requests and dropped clock slots, the repeats counted between output and
# engine, for both runs, and the ratio on/off of the sum ("1.00" when both are 0).
#   bench/monitor.sh BUILD [SECONDS]
set -euo pipefail
build="${1:-build}"
seconds="${2:-60}"
tool="$build/bin/bench_monitor"
media="$build/bench-media/monitor"
mkdir -p "$media"
clip="$media/loop.mov"
[ -s "$clip" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=25" -f lavfi -i "sine=f=440:r=48000" \
  -t 4 -ac 2 -c:a pcm_s16le -c:v dnxhd -b:v 120M -pix_fmt yuv422p "$clip"

run() {  # on|off: the figures line of bench_monitor
  xvfb-run -a -s "-screen 0 1920x1080x24" "$tool" "$1" "$seconds" "$clip" 2>/dev/null | tail -1
}
on_line="$(run on)"
off_line="$(run off)"
python3 - "$seconds" "$on_line" "$off_line" <<'PY'
import sys
seconds, on, off = sys.argv[1], sys.argv[2].split(), sys.argv[3].split()
names = ["monitor", "requests", "pictures", "repeats", "late", "dropped", "windows"]
rows = [dict(zip(names, on)), dict(zip(names, off))]
print(f"monitor at 1080i 50, clocked software output, {seconds} s each")
print(f"{'monitor':8} {'requests':>9} {'pictures':>9} {'repeats':>8} {'late':>6} {'dropped':>8} {'windows':>8}")
for row in rows:
    print(f"{row['monitor']:8} {row['requests']:>9} {row['pictures']:>9} {row['repeats']:>8} {row['late']:>6} "
          f"{row['dropped']:>8} {row['windows']:>8}")
faults = [sum(int(row[k]) for k in ("repeats", "late", "dropped")) for row in rows]
ratio = "1.00" if faults == [0, 0] else ("inf" if faults[1] == 0 else f"{faults[0] / faults[1]:.2f}")
print(f"repeated + late + dropped, on / off: {faults[0]} / {faults[1]} = {ratio}")
PY
