#!/usr/bin/env bash
# A screenshot of the program under Xvfb while the demo playlist plays: the playlist window, the
# software output's monitor and the log window. Settings, logs and caches go to a scratch folder.
# Usage: tools/screenshot.sh BUILD_DIR OUT.png [SECONDS_OF_PLAY]
set -euo pipefail
build="$(cd "$1" && pwd)"
out="$2"
seconds="${3:-3}"
here="$(cd "$(dirname "$0")" && pwd)"
"$here/make-demo.sh" "$build/demo" "$build/bin/caldrane-probe" > /dev/null

scratch="$(mktemp -d)"
program_pid=""
xvfb_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2> /dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME/Varnok" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The log window comes up at start; the agreement counts as accepted.
printf '[General]\nshowLogWindow=true\nUserHasAcceptedLicense=true\nUserLicenseVersionNumber=30\n' > "$XDG_CONFIG_HOME/Varnok/Caldrane Video.ini"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp > /dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done

"$build/bin/caldrane-video" "$build/demo/Demo.xpls" > "$scratch/program.log" 2>&1 &
program_pid=$!
window="$(xdotool search --sync --limit 1 --name '^Demo')"
sleep 1
# No window manager places the windows: the playlist top left, the log below it.
xdotool windowmove "$window" 0 0
log_window="$(xdotool search --limit 1 --name '^Log$' || true)"
[ -n "$log_window" ] && xdotool windowsize "$log_window" 900 560 windowmove "$log_window" 0 500
xdotool windowactivate --sync "$window" 2> /dev/null || xdotool windowfocus --sync "$window"
xdotool key --window "$window" space
sleep "$seconds"
monitor="$(xdotool search --limit 1 --name '^Software Output$' || true)"
[ -n "$monitor" ] && xdotool windowmove "$monitor" 960 0 && sleep 0.5
ffmpeg -nostdin -hide_banner -loglevel error -y -f x11grab -video_size 1920x1080 -i "$display" -frames:v 1 "$out"
echo "screenshot: $out"
