#!/usr/bin/env bash
# The text library's glyph drawing and measuring against FreeType on the
# same paragraph in the same run.
#
#   bash bench/text_vs_freetype.sh [build-dir]
#
# Builds vl_text_text_render_bench in BUILD-DIR (default build; configured
# when missing), runs it once and prints, per case, our time, the
# reference's and the ratio reference time / our time (above 1: ours is
# faster). The paragraph has 10 000 words (60 442 characters) in lines of
# 1900 pixels, drawn into a 1920-wide bitmap in Bitstream Vera Sans at 12,
# 24 and 48 pixels, anti-aliased and monochrome. References: FreeType
# rendering every glyph at P - 1 (FT_LOAD_RENDER) with the same blit, and
# glyphs from FTC_SBitCache with the same blit; MeasureText against the sum
# of FTC_SBitCache advances. TextOut of the paragraph (anti-aliased) into
# a selected 1920-wide brush, wrapped at 1000 pixels (the picture path,
# goal 0.5) and as lines of 100 words (the plain path, goal 0.8; the lines
# are wider than the brush and cut at its edge), against FTC_SBitCache
# glyphs at the same positions blended into one picture and one SafeBlt;
# and the time of 10 times the text over the time of the text (goal 11 at
# most). SpreadCoverage (the anti-aliased edge) against its scalar
# reference (bit-identical) at e = 8 and 64, on a picture that holds the
# edge colour already and on one that holds another colour (goal 4).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
min_time=${VL_BENCH_MIN_TIME:-0.5}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -Wno-dev -DVL_BENCH=ON >/dev/null
fi
cmake --build "$build" --target vl_text_text_render_bench -j 6 >/dev/null 2>&1 ||
  cmake --build "$build" --target vl_text_text_render_bench -j 6
exe=$(find "$build/text" -type f -name vl_text_text_render_bench -perm -u+x | head -n 1)
if [ -z "$exe" ]; then
  echo "vl_text_text_render_bench was not built (is Google Benchmark installed?)" >&2
  exit 2
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$exe" --benchmark_min_time="$min_time" --benchmark_format=json >"$tmp/out.json" 2>/dev/null

python3 - "$tmp/out.json" <<'PY'
import json, sys

times = {b["name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
modes = {0: "cache off", 1: "bold", 2: "cache on"}
rows = []
for size in (12, 24, 48):
    for aa in (1, 0):
        kind = "AA" if aa else "mono"
        for mode, ref_mode, ref_name in ((0, 0, "FT_LOAD_RENDER"), (1, 1, "FT_LOAD_RENDER bold"),
                                         (2, 0, "FT_LOAD_RENDER"), (2, 2, "FTC_SBitCache")):
            ours = times[f"BM_Render/{size}/{aa}/{mode}"]
            ref = times[f"BM_FreeTypeRender/{size}/{aa}/{ref_mode}"]
            rows.append((f"RenderGlyphs {size} px {kind} {modes[mode]}", ref_name, ours, ref))
for size in (12, 24, 48):
    rows.append((f"MeasureText {size} px", "FTC_SBitCache advances", times[f"BM_Measure/{size}"],
                 times[f"BM_SBitMeasure/{size}"]))
for size in (12, 24, 48):
    for plain, name in ((0, "wrapped"), (1, "plain lines")):
        rows.append((f"TextOut {size} px {name}", "FTC_SBitCache + SafeBlt", times[f"BM_TextOut/{size}/{plain}/1"],
                     times[f"BM_TextOutReference/{size}/{plain}/1"]))
for e in (8, 64):
    for uniform, name in ((1, "edge colour"), (0, "other colour")):
        rows.append((f"SpreadCoverage e {e} {name}", "the scalar loops", times[f"BM_SpreadCoverage/{e}/1/{uniform}"] / 1000,
                     times[f"BM_SpreadCoverage/{e}/0/{uniform}"] / 1000))
print(f"{'case':38} {'reference':24} {'ours ms':>9} {'ref ms':>9} {'ratio':>7}")
for case, ref_name, ours, ref in rows:
    print(f"{case:38} {ref_name:24} {ours:9.3f} {ref:9.3f} {ref / ours:7.2f}")
for plain, name in ((0, "wrapped"), (1, "plain lines")):
    growth = times[f"BM_TextOut/12/{plain}/10"] / times[f"BM_TextOut/12/{plain}/1"]
    print(f"TextOut 12 px {name}: 10 times the text takes {growth:.2f} times as long")
PY
