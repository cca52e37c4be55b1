#pragma once

// A picture as PNG bytes (zlib's deflate), the same bytes for the same
// pixels on every run and build: IHDR, IDAT and IEND only, no time, no
// text, no tool's name.

#include <cstddef>
#include <cstdint>

// The largest scale, each pixel as 8 x 8; a macro too, since the usage says it.
#define TILVANE_MAX_SCALE 8
constexpr int kMaxScale = TILVANE_MAX_SCALE;

// Encodes `rgb` (`side` x `side` pixels, red, green and blue, the top row
// first), each pixel drawn as a `scale` x `scale` block (1 to kMaxScale).
// The bytes stay valid until the next call; the memory is the program's
// own, the same for every call, so a batch of any length needs no more.
// A scaled picture costs little more than its rows to copy: each repeated
// row is stored as zeros.
bool encodePng(const uint8_t* rgb, int side, int scale, const uint8_t*& png, size_t& size);

// The most the encoder has used at once so far, for the benchmark.
size_t pngEncoderPeakBytes();
