#!/bin/sh
# mvhost convert between every pair of uncompressed formats: a BGRA picture is converted to A, A to B, and
# B back to BGRA; the result must stay close to the picture (chroma subsampling and 8-bit rounding only).
# Usage: mvhost_convert_test.sh <mvhost>
set -eu
mvhost="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export MIROVANE_LOG=off MIROVANE_CONFIG="$dir/config.ini"
w=64
h=32
# A smooth picture with no byte of 0 (awk's %c cannot write one).
LC_ALL=C awk -v w=$w -v h=$h 'BEGIN { for (y = 0; y < h; y++) for (x = 0; x < w; x++)
  printf "%c%c%c%c", 20 + x * 3, 20 + y * 6, 30 + int((x + y) * 2), 255 }' >"$dir/in.bgra"

# Largest byte difference of two equal-size files.
maxdiff() {
  cmp -l "$1" "$2" | awk 'function o(s,  v, i) { v = 0; for (i = 1; i <= length(s); i++) v = v * 8 + substr(s, i, 1); return v }
    { d = o($2) - o($3); if (d < 0) d = -d; if (d > m) m = d } END { print m + 0 }'
}

formats="0 m:UYVY m:YUY2 m:YVYU v210 m:v210 m:I420 m:YV12 m:cyuv m:Arby m:auv2 RG48 BG48 RG64 3d08 3d10 3d32 3d30"
failures=0
pairs=0
for a in $formats; do
  for b in $formats; do
    [ "$a" = "$b" ] && continue
    pairs=$((pairs + 1))
    if ! "$mvhost" convert 0 "$a" $w $h "$dir/in.bgra" "$dir/a" >/dev/null ||
       ! "$mvhost" convert "$a" "$b" $w $h "$dir/a" "$dir/b" >/dev/null ||
       ! "$mvhost" convert "$b" 0 $w $h "$dir/b" "$dir/out.bgra" >/dev/null; then
      echo "FAIL $a -> $b: a conversion failed"
      failures=$((failures + 1))
      continue
    fi
    if [ "$(wc -c <"$dir/out.bgra")" -ne $((w * h * 4)) ]; then
      echo "FAIL $a -> $b: $(wc -c <"$dir/out.bgra") bytes back"
      failures=$((failures + 1))
      continue
    fi
    d=$(maxdiff "$dir/in.bgra" "$dir/out.bgra")
    if [ "$d" -gt 8 ]; then
      echo "FAIL $a -> $b: differs by $d"
      failures=$((failures + 1))
    fi
  done
done
echo "$((pairs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
