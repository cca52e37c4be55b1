#include "tools/render/png_file.h"

#include <zlib.h>

#include <cstring>

#include "tools/render/board_picture.h"

namespace {

constexpr size_t kMaxSide = static_cast<size_t>(kPictureSide) * kMaxScale;
// A row as PNG stores it: its filter byte, then red, green and blue a pixel.
constexpr size_t kMaxRow = 1 + kMaxSide * 3;
constexpr size_t kMaxRaw = kMaxRow * kMaxSide;

// The whole file at its largest: what deflate can make of the rows at worst
// (zlib's deflateBound, rounded up), and the chunks around it.
constexpr size_t kChunksSize = 8 + 25 + 12 + 12;
constexpr size_t kMaxFile = kMaxRaw + kMaxRaw / 1024 + 1024 + kChunksSize;
uint8_t file[kMaxFile];

// What deflate asks for (its window and hash chains, about 270 kB at these
// settings), handed out from memory of the program's own and taken back
// whole before each picture.
alignas(16) uint8_t arena[1u << 20];
size_t arenaUsed = 0;
size_t arenaPeak = 0;

voidpf arenaAllocate(voidpf, uInt items, uInt size) {
    const size_t bytes = (static_cast<size_t>(items) * size + 15) & ~static_cast<size_t>(15);
    if (bytes > sizeof arena - arenaUsed) return Z_NULL;
    void* block = arena + arenaUsed;
    arenaUsed += bytes;
    if (arenaUsed > arenaPeak) arenaPeak = arenaUsed;
    return block;
}

void arenaFree(voidpf, voidpf) {}

void putBig32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// A chunk whose `length` bytes of data are already in place after its
// length and type: the two written before them, the CRC after. The end.
uint8_t* closeChunk(uint8_t* chunk, const char* type, size_t length) {
    putBig32(chunk, static_cast<uint32_t>(length));
    std::memcpy(chunk + 4, type, 4);
    const uLong crc = crc32(crc32(0, Z_NULL, 0), chunk + 4, static_cast<uInt>(length + 4));
    putBig32(chunk + 8 + length, static_cast<uint32_t>(crc));
    return chunk + 12 + length;
}

// The first row of a block of `scale` rows, as PNG's Sub filter makes it:
// each byte less the same byte of the pixel to its left, which within a
// run of one grey is zero.
void filterFirstRow(const uint8_t* rgb, int side, int scale, size_t y, uint8_t* row) {
    const size_t width = static_cast<size_t>(side) * scale;
    row[0] = 1;
    const uint8_t* from = rgb + y * side * 3;
    uint8_t* to = row + 1;
    for (size_t x = 0; x < width; ++x) std::memcpy(to + x * 3, from + (x / scale) * 3, 3);
    for (size_t i = width * 3; i-- > 3;) to[i] = static_cast<uint8_t>(to[i] - to[i - 3]);
}

bool startDeflate(z_stream& stream, int strategy) {
    std::memset(&stream, 0, sizeof stream);
    stream.zalloc = arenaAllocate;
    stream.zfree = arenaFree;
    // Raw deflate at zlib's default level: the zlib wrapper is put around
    // it here, since the stream is put together from two.
    return deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, strategy) == Z_OK;
}

// Deflates `size` bytes at `in` into `out` up to `end` with `flush`, all of
// them; the end of what was written, or nullptr.
uint8_t* deflateAll(z_stream& stream, const uint8_t* in, size_t size, int flush, uint8_t* out,
                    const uint8_t* end) {
    stream.next_in = const_cast<uint8_t*>(in);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out;
    stream.avail_out = static_cast<uInt>(end - out);
    const int result = deflate(&stream, flush);
    const bool done = flush == Z_FINISH ? result == Z_STREAM_END : result == Z_OK;
    if (!done || stream.avail_in != 0 || stream.avail_out == 0) return nullptr;
    return stream.next_out;
}

// The rows after a block's first, which repeat it, with PNG's Up filter:
// all zeros. Deflated once a picture on their own, after a full flush, so
// that no match reaches back before them and none after them reaches in:
// the same bytes serve every block. Their Adler-32 and length go into the
// whole stream's.
struct RepeatedRows {
    uint8_t bytes[64 * 1024];
    size_t size = 0;
    uLong adler = 0;
    size_t rawSize = 0;
};

bool deflateRepeatedRows(size_t rowSize, int count, RepeatedRows& rows) {
    static uint8_t up[kMaxRow];
    up[0] = 2;
    std::memset(up + 1, 0, rowSize - 1);
    z_stream stream;
    if (!startDeflate(stream, Z_DEFAULT_STRATEGY)) return false;
    uint8_t* out = rows.bytes;
    const uint8_t* const end = rows.bytes + sizeof rows.bytes;
    rows.adler = adler32(0, Z_NULL, 0);
    for (int i = 0; i < count && out != nullptr; ++i) {
        out = deflateAll(stream, up, rowSize, i + 1 == count ? Z_FULL_FLUSH : Z_NO_FLUSH, out, end);
        rows.adler = adler32(rows.adler, up, static_cast<uInt>(rowSize));
    }
    deflateEnd(&stream);
    if (out == nullptr) return false;
    rows.size = static_cast<size_t>(out - rows.bytes);
    rows.rawSize = rowSize * count;
    return true;
}

}  // namespace

bool encodePng(const uint8_t* rgb, int side, int scale, const uint8_t*& png, size_t& size) {
    if (side <= 0 || side > kPictureSide || scale < 1 || scale > kMaxScale) return false;
    const size_t width = static_cast<size_t>(side) * scale;
    const size_t rowSize = 1 + width * 3;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t* at = file;
    std::memcpy(at, kSignature, sizeof kSignature);
    at += sizeof kSignature;
    // Width and height, 8 bits a sample, RGB, deflate, filters per row, no
    // interlace.
    putBig32(at + 8, static_cast<uint32_t>(width));
    putBig32(at + 12, static_cast<uint32_t>(width));
    const uint8_t kFormat[5] = {8, 2, 0, 0, 0};
    std::memcpy(at + 16, kFormat, sizeof kFormat);
    at = closeChunk(at, "IHDR", 13);

    arenaUsed = 0;
    static RepeatedRows repeated;
    if (scale > 1 && !deflateRepeatedRows(rowSize, scale - 1, repeated)) return false;
    z_stream stream;
    // A scaled first row is runs of zeros between the edges of its blocks:
    // zlib's run-length strategy deflates it in half the time, for a file a
    // fifth larger.
    if (!startDeflate(stream, scale > 1 ? Z_RLE : Z_DEFAULT_STRATEGY)) return false;
    uint8_t* const idat = at;
    uint8_t* out = idat + 8;
    const uint8_t* const end = file + kMaxFile - 4 - 12 - 12;
    // The zlib wrapper: deflate with a 32 kB window at the default level.
    *out++ = 0x78;
    *out++ = 0x9C;
    uLong adler = adler32(0, Z_NULL, 0);
    static uint8_t row[kMaxRow];
    for (int y = 0; y < side && out != nullptr; ++y) {
        filterFirstRow(rgb, side, scale, static_cast<size_t>(y), row);
        adler = adler32(adler, row, static_cast<uInt>(rowSize));
        const bool last = y + 1 == side;
        if (scale == 1) {
            out = deflateAll(stream, row, rowSize, last ? Z_FINISH : Z_NO_FLUSH, out, end);
            continue;
        }
        out = deflateAll(stream, row, rowSize, Z_FULL_FLUSH, out, end);
        if (out == nullptr || static_cast<size_t>(end - out) < repeated.size) {
            out = nullptr;
            break;
        }
        std::memcpy(out, repeated.bytes, repeated.size);
        out += repeated.size;
        adler = adler32_combine(adler, repeated.adler, static_cast<z_off_t>(repeated.rawSize));
        if (last) out = deflateAll(stream, nullptr, 0, Z_FINISH, out, end);
    }
    deflateEnd(&stream);
    if (out == nullptr) return false;
    putBig32(out, static_cast<uint32_t>(adler));
    out += 4;
    at = closeChunk(idat, "IDAT", static_cast<size_t>(out - (idat + 8)));
    at = closeChunk(at, "IEND", 0);
    png = file;
    size = static_cast<size_t>(at - file);
    return true;
}

size_t pngEncoderPeakBytes() { return arenaPeak; }
