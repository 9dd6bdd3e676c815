#!/usr/bin/env bash
# Tib against its references on the same data in the same run.
#
#   bash bench/tib_vs_reference.sh [build-dir]
#
# Builds the Tib benchmark programs in BUILD-DIR (default build; configured
# when missing), makes 1920x1080 test files with ImageMagick, runs each
# program with three interleaved repetitions and prints, per case, the
# median time of Tib's code, the median time of the reference (pixman's SRC
# composite for the conversions, memcpy for row bands, zlib's uncompress
# for inflation, libpng, libjpeg-turbo with and without its SIMD code, and
# giflib for the decoders) and the ratio reference time / Tib's time (above
# 1: Tib is faster). The other formats are measured to BGRA against
# ImageMagick's MagickCore (BlobToImage and ExportImagePixels, on one
# thread), and a plain 24-bit BMP against one memcpy of its rows.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
source "$top/bench/bench_common.sh"

# One line per comparison: benchmark program, Tib's benchmark, the
# reference's, and optionally NAME=VALUE settings (comma-separated) the
# program runs with. TIB_SCALAR_ONLY=1 runs Tib without its vector paths,
# JSIMD_FORCENONE=1 libjpeg-turbo without its own.
# Results are paired by their arguments.
pairs=(
  "tib_convert_bench BM_ConvertBgrToRgba BM_PixmanBgrToRgba"
  "tib_convert_bench BM_Convert565ToRgba BM_Pixman565ToRgba"
  "tib_convert_bench BM_ConvertIndexedToBgra BM_PixmanIndexedToBgra"
  "tib_convert_bench BM_LoadBands BM_MemcpyBands"
  "tib_convert_bench BM_LoadBandsFromHostStream BM_MemcpyBands"
  "tib_convert_bench BM_Inflate BM_ZlibUncompress"
  "tib_decode_bench BM_TibPngRgb8 BM_LibpngRgb8"
  "tib_decode_bench BM_TibPngRgba8 BM_LibpngRgba8"
  "tib_decode_bench BM_TibJpeg420 BM_LibjpegJpeg420"
  "tib_decode_bench BM_TibJpeg444 BM_LibjpegJpeg444"
  "tib_decode_bench BM_TibJpeg420 BM_LibjpegJpeg420 JSIMD_FORCENONE=1"
  "tib_decode_bench BM_TibJpeg444 BM_LibjpegJpeg444 JSIMD_FORCENONE=1"
  "tib_decode_bench BM_TibJpeg420 BM_LibjpegJpeg420 JSIMD_FORCENONE=1,TIB_SCALAR_ONLY=1"
  "tib_decode_bench BM_TibJpeg444 BM_LibjpegJpeg444 JSIMD_FORCENONE=1,TIB_SCALAR_ONLY=1"
  "tib_decode_bench BM_TibGifIndices BM_GiflibGifIndices"
  "tib_decode_bench BM_TibGifBgra BM_GiflibGifBgra"
  "tib_formats_bench BM_TibBmp24 BM_MagickBmp24 MAGICK_THREAD_LIMIT=1"
  "tib_formats_bench BM_TibBmpRle8 BM_MagickBmpRle8 MAGICK_THREAD_LIMIT=1"
  "tib_formats_bench BM_TibTgaRle32 BM_MagickTgaRle32 MAGICK_THREAD_LIMIT=1"
  "tib_formats_bench BM_TibPsdPackbits BM_MagickPsdPackbits MAGICK_THREAD_LIMIT=1"
  "tib_formats_bench BM_TibPict32 BM_MagickPict32 MAGICK_THREAD_LIMIT=1"
  "tib_formats_bench BM_TibIcon256 BM_MagickIcon256 MAGICK_THREAD_LIMIT=1"
  "tib_formats_bench BM_TibIcon256Png BM_MagickIcon256Png MAGICK_THREAD_LIMIT=1"
  "tib_formats_bench BM_TibBmp24AsStored BM_MemcpyBmp24 MAGICK_THREAD_LIMIT=1"
)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The decoders' files: a photograph-like 1920x1080 picture in each form.
files="$tmp/files"
mkdir -p "$files"
convert -size 1920x1080 -seed 7 plasma:fractal -blur 0x1.5 "$files/base.png"
convert "$files/base.png" -depth 8 -define png:color-type=2 "$files/rgb8.png"
convert "$files/base.png" -alpha set -channel A -fx 'i/w' +channel -depth 8 -define png:color-type=6 "$files/rgba8.png"
convert "$files/base.png" -quality 85 -sampling-factor 2x2 "$files/q85_420.jpg"
convert "$files/base.png" -quality 90 -sampling-factor 1x1 "$files/q90_444.jpg"
convert "$files/base.png" -colors 256 "$files/c256.gif"
convert "$files/base.png" -depth 8 "BMP3:$files/bgr24.bmp"
convert -size 1920x1080 gradient:navy-orange -colors 200 -compress RLE "BMP3:$files/rle8.bmp"
convert "$files/base.png" -depth 8 -alpha set -compress RLE "$files/rle32.tga"
convert "$files/base.png" -depth 8 -compress RLE "$files/packbits.psd"
convert "$files/base.png" -depth 8 -alpha set "PICT:$files/argb32.pict"
convert "$files/base.png" -depth 8 -resize 256x256! -alpha set "pam:$files/icon.pam"
pamtowinicon -pngthreshold=300 "$files/icon.pam" >"$files/icon256.ico" 2>/dev/null
convert "$files/base.png" -depth 8 -resize 256x256! "$files/icon256png.ico"

TIB_BENCH_FILES=$files run_gbench_pairs "$build" "$tmp" "$(printf '%s\n' "${pairs[@]}")" \
  --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true

python3 - "$tmp" <<'PY'
import json, os, sys

tmp = sys.argv[1]
rows = []
for line in open(os.path.join(tmp, "pairs")).read().splitlines():
    fields = line.split()
    program, ours, theirs = fields[:3]
    setting = fields[3] if len(fields) > 3 else ""
    data = json.load(open(os.path.join(tmp, program + ("." + setting if setting else "") + ".json")))
    results = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") != "aggregate" and any(x.get("run_type") == "aggregate" for x in data["benchmarks"]):
            continue
        name, _, args = b.get("run_name", b["name"]).partition("/")
        results[(name, args)] = b
    if not any(name == theirs for name, _ in results):
        print(f"{program}: {theirs} missing (built without its reference?)", file=sys.stderr)
        sys.exit(2)
    for (name, args), b in sorted(results.items()):
        if name != ours or (theirs, args) not in results:
            continue
        p = results[(theirs, args)]
        case = f"{ours}" + (f"/{args}" if args else "") + (f" {setting}" if setting else "")
        rows.append((case, theirs, b["real_time"], p["real_time"], b["time_unit"]))

print(f"{'case':46} {'reference':28} {'Tib':>10} {'reference':>10} {'ratio':>7}")
for case, ref, t_ours, t_ref, unit in rows:
    print(f"{case:46} {ref:28} {t_ours:8.3f}{unit:>2} {t_ref:8.3f}{unit:>2} {t_ref / t_ours:7.2f}")
PY
