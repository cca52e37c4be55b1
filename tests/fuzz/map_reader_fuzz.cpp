// Feeds arbitrary bytes to the map reader and traps as soon as one of its
// promises is broken:
//  - it returns (a hang is caught by libFuzzer's -timeout);
//  - a success reports a count from 0 to 400;
//  - a failure leaves the count and every cell as they were;
//  - a success survives the writer: the written bytes read back to the same
//    count and cells, and writing those again gives the same bytes;
//  - 0x1A ends the file: what follows the first one changes nothing;
//  - after a success, lines appended to a file that ends in a line end are
//    never read;
//  - it agrees with the plain per-byte reading of the tests on the result,
//    the count, the cells, the reason and the line, also when it reads
//    through blocks so small that most reads cross a block boundary;
//  - a listener changes nothing it returns, and hears a consistent story:
//    the count first, the pairs numbered from 1 in order with the cells that
//    load, lines that never go back, text after a pair that is cut of its
//    blanks, long lines above 99 characters, lines after the pairs only once
//    all were read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "document/map_format.h"
#include "support/plain_map_reader.h"

namespace {

constexpr int32_t kCanaryCount = -0x5A5A5A5B;
constexpr Cell kCanaryCell{0x5A5A5A5A, -0x3C3C3C3D};

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "broken promise: %s (line %d)\n", #condition, __LINE__); \
            __builtin_trap();                                                             \
        }                                                                                 \
    } while (0)

struct Outcome {
    bool ok;
    int32_t n;
    Cell cells[kSlotCount];
    mapformat::Verdict verdict;
};

bool sameOutcome(const Outcome& a, const Outcome& b) {
    return a.ok == b.ok && a.n == b.n && std::memcmp(a.cells, b.cells, sizeof a.cells) == 0;
}

// NOTE: glibc's fmemopen refuses a size of 0, so an empty input is a one-byte
// buffer whose byte is taken before the reader starts.
std::FILE* openBytes(const uint8_t* data, size_t size) {
    static char oneByte[1];
    if (size == 0) {
        std::FILE* stream = fmemopen(oneByte, 1, "rb");
        CHECK(stream != nullptr);
        CHECK(std::fgetc(stream) != EOF);
        return stream;
    }
    std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    CHECK(stream != nullptr);
    return stream;
}

bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// What the listener has heard so far, checked as it hears it.
struct Story {
    bool counted = false;
    int32_t count = 0;
    int32_t pairs = 0;
    int64_t line = 0;
    Cell cells[kSlotCount];
};

void hear(void* context, const mapformat::Event& e) {
    using mapformat::EventKind;
    Story& story = *static_cast<Story*>(context);
    CHECK(e.line >= story.line);
    story.line = e.line;
    switch (e.kind) {
    case EventKind::CountLine:
        CHECK(!story.counted);
        CHECK(e.count >= 0 && e.count <= kSlotCount);
        story.counted = true;
        story.count = e.count;
        break;
    case EventKind::Pair:
        CHECK(story.counted);
        CHECK(e.pair == story.pairs + 1 && e.pair <= story.count);
        story.cells[story.pairs++] = e.cell;
        break;
    case EventKind::TextAfterPair:
        CHECK(e.pair == story.pairs);
        CHECK(e.textLength > 0);
        CHECK(!isScanSpace(e.text[0]) && !isScanSpace(e.text[e.textLength - 1]));
        break;
    case EventKind::LongLine:
        CHECK(e.length > mapformat::kLongestRead);
        CHECK(e.restFirstPair <= e.restLastPair && e.restLastPair <= story.pairs);
        break;
    case EventKind::LineAfterPairs: CHECK(story.counted && story.pairs == story.count); break;
    case EventKind::ReadErrorAfterPairs: CHECK(false); break;  // memory does not fail
    }
}

// Runs the reader on `data` with a canary in every output, and checks the
// promises that hold for any input on its own.
// blockSize 0: the program's own block.
void parseBytes(const uint8_t* data, size_t size, Outcome& outcome, size_t blockSize = 0,
                Story* story = nullptr) {
    outcome.n = kCanaryCount;
    for (Cell& cell : outcome.cells) cell = kCanaryCell;

    const mapformat::Listener listener{hear, story};
    const mapformat::Listener* listening = story != nullptr ? &listener : nullptr;
    std::FILE* stream = openBytes(data, size);
    if (blockSize == 0) {
        outcome.ok = mapformat::parse(stream, outcome.n, outcome.cells, outcome.verdict, listening);
    } else {
        static char block[mapformat::kBlockSize];
        mapformat::LineReader reader(stream, block, blockSize);
        outcome.ok = mapformat::parse(reader, outcome.n, outcome.cells, outcome.verdict, listening);
    }
    std::fclose(stream);
    CHECK(outcome.ok == (outcome.verdict.refusal == mapformat::Refusal::None));

    if (outcome.ok) {
        CHECK(outcome.n >= 0);
        CHECK(outcome.n <= kSlotCount);
    } else {
        CHECK(outcome.n == kCanaryCount);
        for (const Cell& cell : outcome.cells) CHECK(cell == kCanaryCell);
    }
}

struct Bytes {
    char* data = nullptr;
    size_t size = 0;
    ~Bytes() { std::free(data); }
};

void writeCells(const Outcome& outcome, Bytes& bytes) {
    std::FILE* stream = open_memstream(&bytes.data, &bytes.size);
    CHECK(stream != nullptr);
    CHECK(mapformat::write(stream, outcome.cells, outcome.n));
    CHECK(std::fclose(stream) == 0);
}

bool sameVerdict(const mapformat::Verdict& a, const mapformat::Verdict& b) {
    return a.refusal == b.refusal && a.line == b.line && a.column == b.column &&
           a.pairsCounted == b.pairsCounted && a.pairsRead == b.pairsRead &&
           a.endedByCtrlZ == b.endedByCtrlZ && std::strcmp(a.number, b.number) == 0;
}

// With a listener, at the program's block and at `blockSize`.
void checkListenerChangesNothing(const uint8_t* data, size_t size, const Outcome& quiet,
                                 size_t blockSize) {
    static Outcome heard;
    static Story story;
    story = Story{};
    parseBytes(data, size, heard, blockSize, &story);
    CHECK(sameOutcome(heard, quiet));
    CHECK(sameVerdict(heard.verdict, quiet.verdict));
    if (quiet.ok) {
        CHECK(story.counted && story.count == quiet.n && story.pairs == quiet.n);
        CHECK(std::memcmp(story.cells, quiet.cells, sizeof(Cell) * static_cast<size_t>(quiet.n)) ==
              0);
    }
}

void checkRoundTrip(const Outcome& first) {
    Bytes written;
    writeCells(first, written);

    Outcome reread;
    parseBytes(reinterpret_cast<const uint8_t*>(written.data), written.size, reread);
    CHECK(reread.ok);
    CHECK(reread.n == first.n);
    CHECK(std::memcmp(reread.cells, first.cells, sizeof(Cell) * static_cast<size_t>(first.n)) == 0);

    Bytes rewritten;
    writeCells(reread, rewritten);
    CHECK(rewritten.size == written.size);
    CHECK(std::memcmp(rewritten.data, written.data, written.size) == 0);
}

void checkCtrlZEndsFile(const uint8_t* data, size_t size, const Outcome& whole) {
    const void* ctrlZ = std::memchr(data, 0x1A, size);
    if (ctrlZ == nullptr) return;
    Outcome cut;
    parseBytes(data, static_cast<size_t>(static_cast<const uint8_t*>(ctrlZ) - data), cut);
    CHECK(sameOutcome(cut, whole));
}

void checkLinesAfterPairsUnread(const uint8_t* data, size_t size, const Outcome& whole) {
    if (!whole.ok || size == 0 || data[size - 1] != '\n') return;
    static const char kTail[] = "ROWS 1\n9 9\n";
    static uint8_t extended[1 << 16];
    if (size + sizeof kTail - 1 > sizeof extended) return;
    std::memcpy(extended, data, size);
    std::memcpy(extended + size, kTail, sizeof kTail - 1);
    Outcome longer;
    parseBytes(extended, size + sizeof kTail - 1, longer);
    CHECK(sameOutcome(longer, whole));
}

void checkAgreesWithPlainReading(const uint8_t* data, size_t size, const Outcome& real) {
    static PlainOutcome plain;
    plainParse(data, size, plain);
    CHECK(real.ok == plain.ok);
    CHECK(real.verdict.refusal == plain.refusal);
    if (real.ok) {
        CHECK(real.n == plain.n);
        CHECK(std::memcmp(real.cells, plain.cells, sizeof(Cell) * static_cast<size_t>(real.n)) ==
              0);
    } else {
        CHECK(real.verdict.line == plain.line);
        CHECK(real.verdict.column == plain.column);
        if (real.verdict.refusal == mapformat::Refusal::EndsBeforeAllPairs) {
            CHECK(real.verdict.pairsRead == plain.pairsRead);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Outcome whole;
    parseBytes(data, size, whole);
    checkAgreesWithPlainReading(data, size, whole);
    // The smallest block the reader takes, and one that moves with the input,
    // so that every byte of a read lands on a block boundary in some run.
    static Outcome small;
    for (size_t blockSize :
         {static_cast<size_t>(mapformat::kLineSize),
          mapformat::kLineSize + 1 + static_cast<size_t>(size > 0 ? data[size / 2] : 0) % 157}) {
        parseBytes(data, size, small, blockSize);
        checkAgreesWithPlainReading(data, size, small);
    }
    checkListenerChangesNothing(data, size, whole, 0);
    checkListenerChangesNothing(data, size, whole, mapformat::kLineSize);
    checkCtrlZEndsFile(data, size, whole);
    checkLinesAfterPairsUnread(data, size, whole);
    if (whole.ok) checkRoundTrip(whole);
    return 0;
}
