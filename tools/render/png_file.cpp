#include "tools/render/png_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/cli/cli.h"
#include "tools/render/board_picture.h"

namespace {

constexpr size_t kMaxSide = static_cast<size_t>(kPictureSide) * kMaxScale;
// The scaled picture, then what the encoder asks for: one filtered copy of
// the picture, its line buffers, its hash chains and the growing output.
// The largest picture with every pixel different would need more; a board's
// greys compress to a small fraction of the filtered copy.
uint8_t scaled[kMaxSide * kMaxSide * 3];
constexpr size_t kArenaSize = kMaxSide * (kMaxSide * 3 + 1) + 48u * 1024 * 1024;
alignas(16) uint8_t arena[kArenaSize];
size_t arenaUsed = 0;
size_t arenaPeak = 0;
// The last block handed out, which alone can grow in place.
uint8_t* lastBlock = nullptr;

constexpr size_t aligned(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

[[noreturn]] void arenaExhausted() {
    std::fputs(TILVANE_TOOL_NAME ": the picture needs more memory than the PNG encoder has\n",
               stderr);
    std::exit(cli::kExitTrouble);
}

void* arenaAllocate(size_t size) {
    if (kArenaSize - arenaUsed < aligned(size)) arenaExhausted();
    lastBlock = arena + arenaUsed;
    arenaUsed += aligned(size);
    if (arenaUsed > arenaPeak) arenaPeak = arenaUsed;
    return lastBlock;
}

void* arenaReallocate(void* block, size_t oldSize, size_t newSize) {
    if (block == nullptr) return arenaAllocate(newSize);
    if (block == lastBlock) {
        const size_t start = static_cast<size_t>(lastBlock - arena);
        if (kArenaSize - start < aligned(newSize)) arenaExhausted();
        arenaUsed = start + aligned(newSize);
        if (arenaUsed > arenaPeak) arenaPeak = arenaUsed;
        return block;
    }
    void* moved = arenaAllocate(newSize);
    std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
    return moved;
}

// Freed blocks are taken back all at once, when the next picture starts.
void arenaFree(void*) {}

}  // namespace

// NOTE: stb_image_write allocates as it encodes; these keep it off the heap,
// inside the program's own memory.
#define STBIW_MALLOC(size) arenaAllocate(size)
#define STBIW_REALLOC_SIZED(block, oldSize, newSize) arenaReallocate(block, oldSize, newSize)
#define STBIW_FREE(block) arenaFree(block)
#define STBIW_ASSERT(x) ((x) ? static_cast<void>(0) : arenaExhausted())
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

bool encodePng(const uint8_t* rgb, int side, int scale, const uint8_t*& png, size_t& size) {
    if (side <= 0 || side > kPictureSide || scale < 1 || scale > kMaxScale) return false;
    arenaUsed = 0;
    lastBlock = nullptr;
    const uint8_t* pixels = rgb;
    const size_t out = static_cast<size_t>(side) * scale;
    if (scale > 1) {
        for (size_t y = 0; y < out; ++y) {
            const uint8_t* from = rgb + (y / scale) * side * 3;
            uint8_t* to = scaled + y * out * 3;
            for (size_t x = 0; x < out; ++x) std::memcpy(to + x * 3, from + (x / scale) * 3, 3);
        }
        pixels = scaled;
    }
    int length = 0;
    unsigned char* bytes =
        stbi_write_png_to_mem(pixels, static_cast<int>(out * 3), static_cast<int>(out),
                              static_cast<int>(out), 3, &length);
    if (bytes == nullptr || length <= 0) return false;
    png = bytes;
    size = static_cast<size_t>(length);
    return true;
}

size_t pngEncoderPeakBytes() { return arenaPeak; }
