// tilvane-check's sentence for a line longer than one read: what its first
// read was and what the editor makes of its rest, from the bytes of a file
// through the same pass the checker makes. What the checker prints around
// it is tests/tools/tilvane-check.toml.

#include "tools/check/map_warnings.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/printable_bytes.h"

namespace {

// The long-line warnings of `bytes`, each as "LINE: sentence".
std::vector<std::string> longLineWarnings(const std::string& bytes) {
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) return {"<no temp file>"};
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    static Warnings warnings;
    const mapformat::Listener listener = listenForWarnings(warnings);
    static Cell cells[kSlotCount];
    int32_t n = 0;
    mapformat::Verdict verdict;
    const bool loads = mapformat::parse(stream, n, cells, verdict, &listener);
    std::fclose(stream);
    if (!loads) return {"<refused>"};
    finishWarnings(warnings);
    std::vector<std::string> said;
    for (int32_t i = 0; i < warnings.count; ++i) {
        const Warning& warning = warnings.list[i];
        if (warning.kind != WarningKind::LongLine) continue;
        char text[256];
        describeWarning(warning, text, sizeof text);
        said.push_back(std::to_string(warning.line) + ": " + text);
    }
    return said;
}

// A read of 99 characters: `text` and blanks.
std::string read99(const std::string& text) { return text + std::string(99 - text.size(), ' '); }

TEST(MapWarnings, ALongLineIsNamedByItsFirstReadAndItsRestByWhatTheEditorReadsItAs) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> said;
    };
    const std::string above = " characters long, above 99: the editor reads its rest as ";
    const Case cases[] = {
        // Neither the first nor the last pair of the file, and never the
        // pair of the first read.
        {"a pair line whose rest is three pairs",
         "ROWS 6\n2 2\n" + read99("3 3") + read99("4 4") + read99("5 5") + "6 6\n7 7\n",
         {"3: pair 2's line is 300" + above + "pairs 3 to 5"}},
        {"a pair line whose rest is one pair",
         "ROWS 3\n2 2\n" + read99("3 3") + "4 4\n5 5\n",
         {"3: pair 2's line is 102" + above + "pair 3"}},
        {"a pair line whose rest the editor never reads",
         "ROWS 1\n" + read99("3 3") + "4 4\n",
         {"2: pair 1's line is 102" + above + "a line of its own"}},
        {"a comment whose rest is two pairs",
         "ROWS 3\n2 2\n" + read99("#") + read99("3 3") + "4 4\n5 5\n",
         {"3: a line is 201" + above + "pairs 2 to 3"}},
        {"a comment whose rest is the count line",
         read99("#") + "ROWS 1\n5 6\n",
         {"1: a line is 105" + above + "the count line"}},
        {"a count line whose rest is a comment",
         read99("ROWS 1") + "# by hand\n5 6\n",
         {"1: the count line is 108" + above + "a line of its own"}},
        // What the editor loads is the same, however the line is cut.
        {"a comment whose rest is a comment", "ROWS 1\n" + read99("#") + "#x\n5 6\n", {}},
        {"a long line after the pairs", "ROWS 1\n5 6\n" + read99("7 8") + "9 9\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << ": " << printableBytes(c.bytes));
        EXPECT_EQ(longLineWarnings(c.bytes), c.said);
    }
}

}  // namespace
