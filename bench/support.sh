#!/usr/bin/env bash
# Gathering a support folder with a 60 MB document (30 MB random, 30 MB zeros) and zipping it, as
# the contact-support wizard does for "Gather Logs…" (`caldrane-probe support --choice gather`),
# against `zip -r -X` alone on the finished folder, in the same run.
#   bench/support.sh BUILD
# Prints: support 60 MB: gather+zip X ms, zip alone Y ms, ratio R
set -euo pipefail
build="${1:-build}"
probe="$build/bin/caldrane-probe"
work="$(mktemp -d "${TMPDIR:-/tmp}/caldrane-support-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parent" "$work/config"

document="$work/Bench Show.vpls"
head -c 30000000 /dev/urandom > "$document"
dd if=/dev/zero bs=1000000 count=30 status=none >> "$document"

# The desk address refuses at once, so the wizard falls back to gathering only. The probe's own
# configuration folder keeps the user's settings out of it.
lines="$(XDG_CONFIG_HOME="$work/config" "$probe" support --desk http://127.0.0.1:1 --choice gather \
  --document "$document" --folder-parent "$work/parent" --occurred "$(date '+%Y-%m-%d %H:%M')" 2> "$work/probe.err")" || {
  echo "support: the probe failed" >&2
  cat "$work/probe.err" >&2
  exit 1
}
folder_line="$(grep '"step": "folder"' <<< "$lines" || true)"
zip_line="$(grep '"step": "zip"' <<< "$lines" || true)"
if [ -z "$folder_line" ] || [ -z "$zip_line" ] || ! grep -q '"exit": 0' <<< "$zip_line"; then
  echo "support: no folder or zip step" >&2
  echo "$lines" >&2
  exit 1
fi
field() { sed -n "s/.*\"$1\": \"\\{0,1\\}\\([^\",}]*\\).*/\\1/p" <<< "$2"; }
folder_ms="$(field ms "$folder_line")"
zip_ms="$(field ms "$zip_line")"
folder="$(field path "$folder_line")"
[ -d "$folder" ] || { echo "support: no folder at $folder" >&2; exit 1; }

# zip alone on the same folder, into a fresh name.
parent="$(dirname "$folder")"
name="$(basename "$folder")"
start=$(date +%s%N)
(cd "$parent" && zip -q -r -X "alone-$name.zip" "./$name")
end=$(date +%s%N)
alone_ms=$(( (end - start) / 1000000 ))
[ "$alone_ms" -gt 0 ] || alone_ms=1

gather_ms=$(( folder_ms + zip_ms ))
ratio="$(awk -v a="$gather_ms" -v b="$alone_ms" 'BEGIN { printf "%.2f", a / b }')"
echo "support: folder $folder_ms ms, zip $zip_ms ms" >&2
echo "support 60 MB: gather+zip $gather_ms ms, zip alone $alone_ms ms, ratio $ratio"
