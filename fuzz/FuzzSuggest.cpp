// The suggestion reader on random answers: it must never crash, its decoding must always give
// valid UTF-8, and what it returns must be whole keyword lines a crawl can split again.
#include "Charset.h"
#include "Suggest.h"
#include "Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// The first input byte picks how the answer is labelled.
constexpr std::string_view kContentTypes[] = {
    "",
    "application/x-suggestions+json",
    "application/json; charset=utf-8",
    "text/javascript; charset=gbk",
    "text/javascript; charset=GB2312",
    "application/json; charset=gb18030",
    "text/javascript; charset=ISO-8859-1",
    "application/json; charset=utf-16le",
    "application/json; charset=utf-16be",
    "application/json; charset=shift_jis",
    "application/json; charset=x-user-defined",
    "application/json; charset=iso-2022-kr",
    "application/json; charset=\"big5\"; q=1",
    "application/json; charset=unknown-label",
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view contentType =
        kContentTypes[data[0] % (sizeof kContentTypes / sizeof kContentTypes[0])];
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

    if (!lanzhou::IsValidUtf8(lanzhou::DecodeToUtf8(body, contentType)))
        fail("decoding gave invalid UTF-8");

    const lanzhou::Text query = "q";
    const std::optional<lanzhou::Text> keywords =
        lanzhou::ParseSuggestions(body, contentType, query);
    if (!keywords)
        return 0;
    // Every keyword is one non-empty line without control bytes, not the query, and splitting
    // the result at CR LF (character by character, as the crawl does) gives them back.
    const lanzhou::LineList lines = lanzhou::SplitLines(*keywords);
    if (lanzhou::JoinLines(lines) != *keywords)
        fail("keywords do not split back into their lines");
    for (const lanzhou::Text& line : lines) {
        if (line.empty() || line == query)
            fail("an empty keyword or the query itself");
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                fail("a control byte inside a keyword");
    }
    return 0;
}
