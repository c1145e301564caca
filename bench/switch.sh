#!/usr/bin/env bash
# Item switches on the clocked software output: 40 items of 0.5 s of mixed codecs, each cut in and
# out mid-GOP (in at 0.52 s, out at 1.02 s), played back to back at "1080i 50" in '2vuy', with 2
# and with 16 audio channels, on a machine left to itself and with every core kept busy by a spin
# loop per core. The time of every frame request the output makes (bench_switch), and each run's
# peak resident memory against that of one 20 s item played the same way in the same run.
#   bench/switch.sh BUILD [TRACE_FOLDER]
# With TRACE_FOLDER, each run leaves its request times and the trace of its slowest requests there.
set -euo pipefail
build="${1:-build}"
traces="${2:-}"
tool="$build/bin/bench_switch"
media="$build/bench-media/switch"
mkdir -p "$media"

make_clip() {  # name, then ffmpeg output options; 3 s (or SECONDS) of a moving picture with a tone
  local name=$1
  shift
  [ -s "$media/$name" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=${SIZE:-1920x1080}:r=25" \
    -f lavfi -i "sine=f=440:r=48000" -t "${SECONDS_LONG:-3}" -ac 2 -c:a pcm_s16le "$@" "$media/$name"
}
make_clip prores.mov -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le
make_clip dnxhd.mxf -c:v dnxhd -b:v 120M -pix_fmt yuv422p
make_clip h264.mov -c:v libx264 -pix_fmt yuv420p -g 50 -bf 3
make_clip mpeg2_422i.mov -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 -bf 2 -flags +ilme+ildct -top 1
make_clip xdcam.mxf -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 \
  -g 12 -bf 2 -flags +ilme+ildct -top 1 -f mxf
SIZE=1440x1080 make_clip dvcprohd.mov -c:v dvvideo -pix_fmt yuv422p -flags +ildct -top 1
make_clip dnxhr_hq.mxf -c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p
make_clip h264.ts -c:v libx264 -pix_fmt yuv420p -g 50 -bf 3 -c:a mp2 -b:a 256k
# The memory peer: one item of 20 s of the playlist's first codec.
SECONDS_LONG=21 make_clip prores_21s.mov -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le

clips=(prores.mov dnxhd.mxf h264.mov mpeg2_422i.mov xdcam.mxf dvcprohd.mov dnxhr_hq.mxf h264.ts)
items=()
for i in $(seq 0 39); do items+=("$media/${clips[i % ${#clips[@]}]}@0.52:1.02"); done

spinners=()
stop_spinners() {
  local pid
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${spinners[@]}"; do wait "$pid" 2>/dev/null || true; done
  spinners=()
}
trap stop_spinners EXIT

out="$(mktemp)"
run() {  # label channels; the load average is read as the run ends (a one-minute mean: it lags)
  local label=$1 channels=$2 extra=()
  if [ -n "$traces" ]; then
    mkdir -p "$traces"
    extra=(--requests "$traces/requests-$label-$channels.txt" --trace "$traces/trace-$label-$channels.txt")
  fi
  "$tool" --channels "$channels" "${extra[@]}" "${items[@]}" > "$out.run"
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  printf '%s %s %s %s\n' "$label" "$channels" "${load// /,}" "$(tail -n 1 "$out.run")" >> "$out"
}

# One 20 s item, alone: its peak resident memory is what each run's peak is measured against.
"$tool" --channels 2 "$media/prores_21s.mov@0:20" > "$out.run"
one_item_mb=$(tail -n 1 "$out.run" | awk '{print $NF}')

run idle 2
run idle 16
for _ in $(seq "$(nproc)"); do
  python3 -c 'while True: pass' &
  spinners+=($!)
done
sleep "${SPIN_WARMUP:-20}"
run busy 2
run busy 16
stop_spinners

python3 - "$out" "$(nproc)" "$one_item_mb" <<'PY'
import sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
cores = sys.argv[2]
one_item_mb = float(sys.argv[3])
print("item switches: 40 items x 0.5 s (in 0.52 s, out 1.02 s; 8 codecs in turn), clocked software output,")
print(f"\"1080i 50\" '2vuy' 16-bit; busy = {cores} spin loops (python3, normal priority) beside it")
print("  command: bench_switch --channels N ITEM@0.52:1.02 x 40 (bench/switch.sh)")
print(f"{'run':9} {'load avg (end)':>15} {'frames':>6} {'lead':>4} {'prog':>4} {'exp':>4} {'pics':>4} {'rep':>3} "
      f"{'blk':>3} {'drop':>4} {'p50 ms':>7} {'p99 ms':>7} {'p99.9':>7} {'max ms':>7} {'max/T':>6} "
      f"{'max is':>6} {'late99':>6} {'lateMax':>7} {'peak MB':>7} {'x 20s':>6}  aim met")
for label, channels, load, *f in rows:
    (requests, untimed, leading, program, expected, pictures, repeats, black, dropped, trailing,
     p50, p99, p999, peak, ratio, cause, late99, late_max, items, megabytes) = f
    frames = int(requests) + int(untimed)
    lead = int(untimed) + int(leading)
    memory = float(megabytes) / one_item_mb if one_item_mb > 0 else float("inf")
    met = (float(ratio) <= 0.25 and repeats == "0" and black == "0" and dropped == "0" and program == expected
           and memory <= 1.5)
    print(f"{label + ' ' + channels + 'ch':9} {load:>15} {frames:6d} {lead:4d} {program:>4} {expected:>4} "
          f"{pictures:>4} {repeats:>3} {black:>3} {dropped:>4} {float(p50):7.3f} {float(p99):7.3f} "
          f"{float(p999):7.3f} {float(peak):7.2f} {100 * float(ratio):5.1f}% {cause:>6} {float(late99):6.2f} "
          f"{float(late_max):7.2f} {megabytes:>7} {memory:5.2f}x  {'yes' if met else 'NO'}")
print("  frames: every request of the run (lead + prog + trailing black); lead: black before the first")
print("  picture; prog: requests from the first to the last picture; exp: what the in and out points give")
print("  (13 an item on the 40 ms grid); pics: new pictures; rep: the previous picture again; blk: black")
print("  between two pictures; drop: clock slots skipped; request times over every request up to the last")
print("  picture, T = 40 ms; max is: what most of the slowest request's time went to (supply: CPU on the")
print("  output thread; output: that thread waiting for a CPU; worker: the playback queue's worker waiting")
print("  for a CPU; queue: the worker running another step); late: how long after its slot began a request")
print(f"  started (ms); peak: VmHWM; x 20s: over the peak of one 20 s ProRes item alone, {one_item_mb:.0f} MB, in this")
print("  run (bench_switch ITEM@0:20).")
print("  aim: max <= 25 % of T, no repeat, no black between items, no drop, prog = exp, peak <= 1.5 x 20s.")
PY
rm -f "$out" "$out.run"
