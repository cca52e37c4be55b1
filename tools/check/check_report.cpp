#include "tools/check/check_report.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "document/board.h"
#include "tilvane_version.h"
#include "tools/cli/cli_system.h"

namespace {

// Slots named one by one on the report's line of a file that loads; the
// rest are counted.
constexpr int kNamedSlots = 8;

// The json document's schema, apart from the program's version: raised
// whenever a key changes its meaning or goes away (a document without it
// is the first schema, before codes and columns).
constexpr int kJsonSchemaVersion = 2;

// The annotations of each kind, error and warning, that GitHub's runner
// shows for one step; the rest are in the log only.
constexpr int kAnnotationsShown = 10;

// Standard output through a buffer of whole characters, so that a console
// is never handed half of one.
class Out {
public:
    void put(const char* text, size_t length) {
        while (length > 0) {
            if (used_ == sizeof buffer_) flushWhole();
            size_t n = sizeof buffer_ - used_;
            if (n > length) n = length;
            std::memcpy(buffer_ + used_, text, n);
            used_ += n;
            text += n;
            length -= n;
        }
    }
    void put(const char* text) { put(text, std::strlen(text)); }
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void flush() {
        cli::writeText(stdout, buffer_, used_);
        used_ = 0;
    }

private:
    // Up to the last character that is whole; the bytes of a cut one stay.
    void flushWhole() {
        size_t lead = used_;
        while (lead > 0 && (static_cast<unsigned char>(buffer_[lead - 1]) & 0xC0) == 0x80) --lead;
        size_t end = used_;
        if (lead > 0) {
            const unsigned char c = static_cast<unsigned char>(buffer_[lead - 1]);
            const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (used_ - (lead - 1) < length && lead - 1 > 0) end = lead - 1;
        }
        cli::writeText(stdout, buffer_, end);
        std::memmove(buffer_, buffer_ + end, used_ - end);
        used_ -= end;
    }

    char buffer_[8192];
    size_t used_ = 0;
};

Out out;

void Out::printf(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0) put(text, static_cast<size_t>(n) < sizeof text ? n : sizeof text - 1);
}

// The length of the UTF-8 character at `s` (at most `left` bytes), 0 if it
// is none.
size_t utf8Length(const unsigned char* s, size_t left) {
    const unsigned char c = s[0];
    size_t n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < n || s[1] < low || s[1] > high) return 0;
    for (size_t i = 2; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
    }
    return n;
}

// A JSON string. A byte that is no part of a UTF-8 character (a Linux name
// may hold any) becomes U+FFFD, as JSON text must be UTF-8.
void putJsonString(const char* text) {
    out.put("\"");
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t left = std::strlen(text);
    while (left > 0) {
        const unsigned char c = *s;
        size_t n = 1;
        if (c == '"' || c == '\\') {
            const char escaped[] = {'\\', static_cast<char>(c)};
            out.put(escaped, 2);
        } else if (c < 0x20 || c == 0x7F) {
            out.printf("\\u%04x", c);
        } else if ((n = utf8Length(s, left)) == 0) {
            out.put("\\ufffd");
            n = 1;
        } else {
            out.put(reinterpret_cast<const char*>(s), n);
        }
        s += n;
        left -= n;
    }
    out.put("\"");
}

// A workflow command's message, or with `property` a value of its
// file=...,line=... part, as GitHub's runner reads them back.
void putGithub(const char* text, bool property) {
    for (const char* c = text; *c != '\0'; ++c) {
        switch (*c) {
        case '%': out.put("%25"); break;
        case '\r': out.put("%0D"); break;
        case '\n': out.put("%0A"); break;
        case ':': out.put(property ? "%3A" : ":"); break;
        case ',': out.put(property ? "%2C" : ","); break;
        default: out.put(c, 1);
        }
    }
}

// FILE:LINE:COLUMN: KIND: TEXT [CODE], as gcc writes a diagnostic; without
// a `code`, FILE:LINE: KIND: TEXT, as the report for people gives a warning.
void putGccLine(const char* name, int64_t line, int64_t column, const char* kind, const char* text,
                const FindingCode* code) {
    out.put(name);
    out.printf(":%" PRId64, line);
    if (code != nullptr) out.printf(":%" PRId64, column);
    out.printf(": %s: ", kind);
    out.put(text);
    if (code != nullptr) out.printf(" [%s]", code->code);
    out.put("\n");
}

// ::KIND file=FILE,line=LINE,col=COLUMN,title=CODE::TEXT; a LINE of 0 names
// no line and no column.
void putGithubLine(const char* kind, const char* name, int64_t line, int64_t column,
                   const FindingCode& code, const char* text) {
    out.printf("::%s file=", kind);
    putGithub(name, true);
    if (line > 0) out.printf(",line=%" PRId64 ",col=%" PRId64, line, column);
    out.put(",title=");
    putGithub(code.code, true);
    out.put("::");
    putGithub(text, false);
    out.put("\n");
}

// A name as a URI reference (RFC 3986), as code scanning reads a result's
// file: a relative name stays relative; an absolute one becomes a file: URI,
// since a drive letter would read as a scheme; every byte a path may not
// hold, a ':' and the bytes of UTF-8 among them, is percent-encoded.
void putUri(const char* name) {
    const char* s = name;
#ifdef _WIN32
    // NOTE: Windows takes / and \ alike between folders; a URI has only /.
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    const bool drive =
        ((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z') && s[1] == ':' && isSeparator(s[2]);
    if (drive) {
        out.put("file:///");
        out.put(s, 2);
        s += 2;
    } else if (isSeparator(s[0])) {
        // \\server\share\... keeps its server as the URI's authority.
        out.put(isSeparator(s[1]) ? "file:" : "file://");
    }
#else
    if (s[0] == '/') out.put("file://");
#endif
    for (; *s != '\0'; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || std::strchr("-._~!$&'()*+,;=@/", c) != nullptr;
#ifdef _WIN32
        if (c == '\\') {
            out.put("/");
            continue;
        }
#endif
        if (plain) {
            out.put(s, 1);
        } else {
            out.printf("%%%02X", c);
        }
    }
}

// The address the SARIF 2.1.0 standard gives its schema.
constexpr char kSarifSchema[] =
    "https://docs.oasis-open.org/sarif/sarif/v2.1.0/errata01/os/schemas/sarif-schema-2.1.0.json";

const char* sarifLevel(FindingClass type) {
    return type == FindingClass::Warning ? "warning" : "error";
}

// One result of the run, the `results`-th; a `line` of 0 gives no region.
void putSarifResult(int results, const char* name, int64_t line, int64_t column,
                    const FindingCode& code, const char* level, const char* text) {
    out.printf("%s{\"ruleId\":\"%s\",\"ruleIndex\":%d,\"level\":\"%s\",\"message\":{\"text\":",
               results == 0 ? "\n" : ",\n", code.code, static_cast<int>(&code - kFindingCodes),
               level);
    putJsonString(text);
    out.put("},\"locations\":[{\"physicalLocation\":{\"artifactLocation\":{\"uri\":\"");
    putUri(name);
    out.put("\"}");
    if (line > 0)
        out.printf(",\"region\":{\"startLine\":%" PRId64 ",\"startColumn\":%" PRId64 "}", line,
                   column);
    out.put("}}]}");
}

const char* plural(int32_t n) { return n == 1 ? "" : "s"; }

}  // namespace

void Report::begin() {
    if (!writes()) return;
    if (format_ == Format::Json)
        out.printf("{\"tool\":\"" TILVANE_TOOL_NAME "\",\"version\":\"" TILVANE_VERSION
                   "\",\"schemaVersion\":%d,\"files\":[",
                   kJsonSchemaVersion);
    if (format_ != Format::Sarif) return;
    out.printf("{\"$schema\":\"%s\",\"version\":\"2.1.0\",\"runs\":[{\"tool\":{\"driver\":{",
               kSarifSchema);
    out.put("\"name\":\"" TILVANE_TOOL_NAME "\",\"version\":\"" TILVANE_VERSION "\",");
#if TILVANE_NAMES_HOMEPAGE
    out.put("\"informationUri\":");
    putJsonString(TILVANE_HOMEPAGE);
    out.put(",");
#endif
    out.put("\"rules\":[");
    for (size_t i = 0; i < kFindingCodeCount; ++i) {
        const FindingCode& rule = kFindingCodes[i];
        out.printf("%s{\"id\":\"%s\",\"shortDescription\":{\"text\":", i == 0 ? "\n" : ",\n",
                   rule.code);
        putJsonString(rule.summary);
        out.printf("},\"defaultConfiguration\":{\"level\":\"%s\"}}", sarifLevel(rule.type));
    }
    out.put("\n]}},\"results\":[");
}

void Report::nextFile() {
    if (format_ == Format::Json) out.put(files_ == 0 ? "\n" : ",\n");
    ++files_;
}

void Report::loaded(const char* name, const MapReport& found) {
    warnings_ = 0;
    troubleInHand_ = false;
    ++checked_;
    if (!writes()) return;
    const int32_t n = found.slots;
    const Cell* const cells = found.cells;
    const int32_t tiles = found.onBoard;
    const int32_t freed = found.freed;
    if (format_ != Format::Report && format_ != Format::Json) return;  // only what is wrong
    nextFile();
    if (format_ == Format::Json) {
        out.put("{\"file\":");
        putJsonString(name);
        out.printf(",\"verdict\":\"ok\",\"slots\":%d,\"tiles\":%d,\"freed\":%d,\"offBoard\":[",
                   static_cast<int>(n), static_cast<int>(tiles), static_cast<int>(freed));
        int listed = 0;
        for (int32_t i = 0; i < n; ++i) {
            const Cell c = cells[i];
            if (c == kFreedCell || isOnBoard(c)) continue;
            out.printf("%s{\"pair\":%d,\"x\":%d,\"y\":%d}", listed++ == 0 ? "" : ",",
                       static_cast<int>(i + 1), static_cast<int>(c.x), static_cast<int>(c.y));
        }
        out.put("],\"warnings\":[");
        return;
    }
    out.put(name);
    out.printf(": ok: %d slot%s, %d tile%s on the board, %d freed", static_cast<int>(n), plural(n),
               static_cast<int>(tiles), plural(tiles), static_cast<int>(freed));
    // The editor draws these beyond the board, or, for (0, 0), as the patch
    // in the bottom-left corner: a hand-made file may not mean them.
    int named = 0;
    int32_t unnamed = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Cell c = cells[i];
        if (c == kFreedCell || isOnBoard(c)) continue;
        if (named == kNamedSlots) {
            ++unnamed;
            continue;
        }
        out.printf("%s pair %d (%d, %d%s)", named == 0 ? "; off the board:" : ",",
                   static_cast<int>(i + 1), static_cast<int>(c.x), static_cast<int>(c.y),
                   c == kUnusedCell ? ": the corner patch" : "");
        ++named;
    }
    if (unnamed > 0) out.printf(" and %d more", static_cast<int>(unnamed));
    out.put("\n");
}

void Report::warning(const char* name, int64_t line, int64_t column, const FindingCode& code,
                     const char* text) {
    if (++warnings_ == 1) ++warned_;
    if (!writes()) return;
    switch (format_) {
    case Format::Report: putGccLine(name, line, column, "warning", text, nullptr); return;
    case Format::Gcc: putGccLine(name, line, column, "warning", text, &code); return;
    case Format::Json:
        out.printf("%s{\"code\":\"%s\",\"line\":%" PRId64 ",\"column\":%" PRId64 ",\"message\":",
                   warnings_ == 1 ? "" : ",", code.code, line, column);
        putJsonString(text);
        out.put("}");
        return;
    case Format::Github:
        // Under --strict a warning fails the job, so it is shown as what it is.
        ++(strict_ ? errorAnnotations_ : warningAnnotations_);
        putGithubLine(strict_ ? "error" : "warning", name, line, column, code, text);
        return;
    case Format::Sarif:
        putSarifResult(results_++, name, line, column, code, strict_ ? "error" : "warning", text);
        return;
    }
}

void Report::endLoaded(bool passes) {
    if (!writes() || format_ != Format::Json) return;
    out.put("]");
    if (troubleInHand_) {
        out.put(",\"trouble\":");
        putJsonString(troubleText_);
        out.printf(",\"troubleCode\":\"%s\"", troubleCode_->code);
    }
    out.printf(",\"passes\":%s}", passes ? "true" : "false");
}

void Report::refused(const char* name, int64_t line, int64_t column, const FindingCode& code,
                     const char* reason) {
    ++checked_;
    ++refused_;
    if (!writes()) return;
    switch (format_) {
    case Format::Report:
        // The line tilvane-render gives for the same map, through the same
        // code; what is buffered goes first.
        out.flush();
        cli::printRefusal(stdout, name, line, reason);
        return;
    case Format::Gcc: putGccLine(name, line, column, "error", reason, &code); return;
    case Format::Json:
        nextFile();
        out.put("{\"file\":");
        putJsonString(name);
        out.printf(",\"verdict\":\"refused\",\"code\":\"%s\",\"line\":%" PRId64
                   ",\"column\":%" PRId64 ",\"message\":",
                   code.code, line, column);
        putJsonString(reason);
        out.put(",\"passes\":false}");
        return;
    case Format::Github:
        ++errorAnnotations_;
        putGithubLine("error", name, line, column, code, reason);
        return;
    case Format::Sarif:
        putSarifResult(results_++, name, line, column, code, "error", reason);
        return;
    }
}

void Report::trouble(const char* name, Trouble what, int error) {
    // Whatever goes to stdout goes first, so that the two streams on one
    // terminal keep their order.
    out.flush();
    cli::tellTrouble(TILVANE_TOOL_NAME, name, what, error);
    ++troubled_;
    // A file whose rest cannot be read was counted when it loaded; any
    // other trouble is a file (or a pattern) of its own.
    if (what != Trouble::CannotReadRest) ++checked_;
    if (!writes()) return;
    const FindingCode& code = *findingOf(what);
    char text[sizeof troubleText_];
    // json and github give the name apart.
    cli::describeTrouble(what, nullptr, std::strerror(error), text, sizeof text);
    switch (format_) {
    case Format::Report:
    case Format::Gcc: return;  // stderr says it
    case Format::Json:
        if (what == Trouble::CannotReadRest) {
            // Inside the file's object, which endLoaded closes.
            std::memcpy(troubleText_, text, sizeof text);
            troubleCode_ = &code;
            troubleInHand_ = true;
            return;
        }
        nextFile();
        out.put("{\"file\":");
        putJsonString(name);
        out.printf(",\"verdict\":\"trouble\",\"code\":\"%s\",\"message\":", code.code);
        putJsonString(text);
        out.put(",\"passes\":false}");
        return;
    case Format::Github:
        ++errorAnnotations_;
        putGithubLine("error", name, 0, 0, code, text);
        return;
    case Format::Sarif: putSarifResult(results_++, name, 0, 0, code, "error", text); return;
    }
}

void Report::flush() { out.flush(); }

void Report::end(int status) {
    if (writes() && format_ == Format::Json)
        out.printf("%s],\"status\":%d}\n", files_ ? "\n" : "", status);
    // Trouble is a run that could not do all it was asked; a map refused or
    // warned of is the run doing its work.
    if (writes() && format_ == Format::Sarif)
        out.printf("%s],\"invocations\":[{\"executionSuccessful\":%s,\"exitCode\":%d}]}]}\n",
                   results_ ? "\n" : "", status == cli::kExitTrouble ? "false" : "true", status);
    out.flush();
}

void Report::summarize() const {
    if (quiet_) return;
    char text[256];
    int used = std::snprintf(text, sizeof text, "%d file%s: %d refused, %d with warnings", checked_,
                             plural(checked_), refused_, warned_);
    if (troubled_ > 0 && used >= 0 && static_cast<size_t>(used) < sizeof text)
        used += std::snprintf(text + used, sizeof text - static_cast<size_t>(used),
                              ", %d with trouble", troubled_);
    const bool pastTheLimit =
        errorAnnotations_ > kAnnotationsShown || warningAnnotations_ > kAnnotationsShown;
    if (format_ == Format::Github && pastTheLimit && used >= 0 &&
        static_cast<size_t>(used) < sizeof text)
        std::snprintf(text + used, sizeof text - static_cast<size_t>(used),
                      "; %d error and %d warning annotations, of which GitHub's runner shows only "
                      "the first %d of each",
                      errorAnnotations_, warningAnnotations_, kAnnotationsShown);
    cli::print(stderr, "%s: %s\n", TILVANE_TOOL_NAME, text);
}
