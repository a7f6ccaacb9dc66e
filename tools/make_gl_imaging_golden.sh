#!/usr/bin/env bash
# The mic video renderer's known answer, made by Debian's ffmpeg alone: one
# 64 x 48 frame of lavfi's test pattern as raw RGB24 (the renderer takes its
# rows bottom first), and ffmpeg's own bilinear stretch of it to 100 x 75,
# turned upright, as PNG.
set -euo pipefail
out="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/fixtures/images"
ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=1 -frames:v 1 -f rawvideo -pix_fmt rgb24 "$out/gl-imaging-frame.rgb"
ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 64x48 -i "$out/gl-imaging-frame.rgb" \
  -vf "vflip,scale=100:75:flags=bilinear,format=rgba" -frames:v 1 "$out/gl-imaging-golden.png"
