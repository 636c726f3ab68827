/*
 * Tests the suggestion side of the crawl. ParseSuggestions turns an answer body, its content type
 * and the query into GBK keyword lines ending in CR LF, or nullopt when the body is not an answer.
 * IsBlockedAnswer spots web pages. The file also covers percent-encoding and URL templates, the
 * parameters a market adds to each preset, and what MakeMarket and MakeSource accept. Expected
 * keywords are written in UTF-8 and turned into GBK with gbk(), and every table-driven case
 * streams its name or input when it fails.
 */
#include "Suggest.h"

#include "Charset.h"
#include "Gbk.h"
#include "Source.h"

#include <gtest/gtest.h>

namespace lanzhou {
namespace {

// Content type of the JSON answers; cases append a charset parameter to it, or leave it bare to
// reach the fallbacks.
const std::string kJson = "application/x-suggestions+json";

// The GBK keywords, each followed by CR LF, of UTF-8 completions.
Text lines(std::initializer_list<std::string_view> utf8) {
    Text text;
    // For example {"a", "b"} gives "a\r\nb\r\n", and an empty list gives an empty Text, which the
    // "empty list" case expects rather than nullopt.
    for (const std::string_view completion : utf8)
        text += gbk(completion) + "\r\n";
    return text;
}

TEST(ParseSuggestionsTest, AnswersInEveryShapeAndCharset) {
    // The array's first member in GBK, given as the query in the cases whose body is that array;
    // the other cases keep the default "q".
    const Text query = gbk("手机");
    const std::string array = R"(["手机",["手机壳","手机价格"]])";
    const Text phone = lines({"手机壳", "手机价格"});
    // Built from code points with Utf32ToGbk, so both "outside gbk" cases expect exactly what that
    // function writes for these two characters, whether the body gives them as UTF-8 bytes or as
    // escapes.
    const Text outsideGbk = Utf32ToGbk(U"\U00020000\u20AC") + "\r\n";
    struct Case {
        const char* what;
        std::string body;
        std::string contentType;
        std::optional<Text> keywords;
        Text query = "q";
    };
    // Charset labels match in any case with spaces and quotes allowed, and GB2312 and x-gbk read
    // as GBK. An unlabelled or unknown label still reads GBK bodies, and a byte order mark
    // overrides the label. JSONP wrappers, an XSSI prefix and text after the array are skipped,
    // and control characters are removed. Empty completions and exact copies of the query are
    // dropped, while "Q" and " q" are kept. The UTF-16 body is built with its length, 22, because
    // it holds zero bytes.
    const Case cases[] = {
        {"utf-8 labelled", array, kJson + "; charset=utf-8", phone, query},
        {"utf-8 unlabelled", array, kJson, phone, query},
        {"gbk labelled", gbk(array), kJson + "; charset=gbk", phone, query},
        {"gb2312 means gbk", gbk(array), "text/javascript;charset=\"GB2312\"", phone, query},
        {"x-gbk", gbk(array), kJson + "; CHARSET = x-gbk ", phone, query},
        {"gb18030", gbk(array), kJson + "; charset=gb18030", phone, query},
        {"unlabelled gbk falls back to gb18030", gbk(array), kJson, phone, query},
        {"unknown label falls back", gbk(array), kJson + "; charset=no-such", phone, query},
        {"byte order mark beats the label", "\xEF\xBB\xBF" + array, kJson + "; charset=gbk", phone,
         query},
        // ISO-8859-1 is read as windows-1252: 0x80 is the euro sign, 0xE9 is e acute.
        {"iso-8859-1", "[\"q\",[\"caf\xE9\",\"\x80\"]]", "text/javascript; charset=ISO-8859-1",
         lines({"café", "€"})},
        {"latin1 with escapes", R"(["q",["caf\u00e9 \u624b\u673a"]])", kJson + "; charset=latin1",
         lines({"café 手机"})},
        {"us-ascii", "[\"q\",[\"\x80\"]]", kJson + "; charset=us-ascii", lines({"€"})},
        {"utf-16le", std::string("[\0\"\0q\0\"\0,\0[\0\"\0\x4B\x62\"\0]\0]\0", 22),
         kJson + "; charset=utf-16le", lines({"手"})},
        {"jsonp", "suggest_cb(" + array + ");", "text/javascript; charset=utf-8", phone, query},
        {"xssi guard", ")]}'\n" + array, kJson, phone, query},
        {"text after the array", array + " trailing [garbage", kJson, phone, query},
        {"characters outside gbk", "[\"q\",[\"\xF0\xA0\x80\x80\xE2\x82\xAC\"]]", kJson, outsideGbk},
        {"surrogate pair escape", R"(["q",["\ud840\udc00€"]])", kJson, outsideGbk},
        {"wrong types skipped",
         R"(["q",["a",1,2.5,null,true,{"k":"obj"},["nested"],"b"],["desc"],["url"]])", kJson,
         lines({"a", "b"})},
        {"any first member", R"([1,["a"]])", kJson, lines({"a"})},
        {"empty list", R"(["q",[]])", kJson, Text()},
        {"controls removed",
         "[\"q\",[\"a\\r\\nb\",\"\\tc\\u0000d\",\"\\u0085e\\u007f\",\"f\x7Fg\"]]", kJson,
         lines({"ab", "cd", "e", "fg"})},
        {"empty and the query dropped", R"(["q",["","q","\n","Q"," q"]])", kJson,
         lines({"Q", " q"})},
        // Invalid bytes become U+FFFD, never a lone lead byte that would swallow the line end.
        {"invalid utf-8", "[\"q\",[\"a\xFF\",\"\xE6\x89\"]]", kJson + "; charset=utf-8",
         lines({"a\uFFFD", "\uFFFD"})},
        {"invalid gbk", "[\"q\",[\"a\x81\"]]", kJson + "; charset=gbk", lines({"a\uFFFD"})},
        {"raw-byte code points", R"(["q",["\udbff\ude81x"]])", kJson, lines({"\uFFFDx"})},
        {"member 2 not an array", R"(["q","a"])", kJson, std::nullopt},
        {"one member", R"(["q"])", kJson, std::nullopt},
        {"empty array", "[]", kJson, std::nullopt},
        {"object around", R"({"q":["a","b"]})", kJson, std::nullopt},
        {"no array", R"("q")", kJson, std::nullopt},
        {"empty body", "", kJson, std::nullopt},
        {"html error page", "<html>busy</html>", "text/html", std::nullopt},
        {"truncated inside", R"(["q",["a","b)", kJson, std::nullopt},
        {"truncated outside", R"(["q",["a"])", kJson, std::nullopt},
        {"lone surrogate escape", R"(["q",["\ud800"]])", kJson, std::nullopt},
        {"replacement charset", array, kJson + "; charset=iso-2022-kr", std::nullopt},
    };
    // Comparing optionals keeps the two outcomes apart: a nullopt case fails if any text comes
    // back, even empty text, and the empty-list case fails on nullopt.
    for (const Case& c : cases)
        EXPECT_EQ(ParseSuggestions(c.body, c.contentType, c.query), c.keywords) << c.what;
}

TEST(ParseSuggestionsTest, SizeLimitAndManyCompletions) {
    // Exactly at the limit is read; one byte more is not an answer.
    const std::string small = R"(["q",["a"]])";
    // The 11-byte array padded with spaces to exactly kMaxSuggestionBytes; trailing spaces do not
    // change the answer, so the next two checks differ only in size.
    std::string atLimit = small + std::string(kMaxSuggestionBytes - small.size(), ' ');
    EXPECT_EQ(ParseSuggestions(atLimit, kJson, "q"), Text("a\r\n"));
    EXPECT_EQ(ParseSuggestions(atLimit + " ", kJson, "q"), std::nullopt);

    std::string many = R"(["q",[)";
    Text expected;
    // Ten thousand completions "0" to "9999", none equal to the query, so all are expected back in
    // order; only the first has no leading comma.
    for (int i = 0; i < 10'000; ++i) {
        many += (i == 0 ? "\"" : ",\"") + std::to_string(i) + "\"";
        expected += std::to_string(i) + "\r\n";
    }
    many += "]]";
    EXPECT_EQ(ParseSuggestions(many, kJson, "q"), expected);

    // Deep nesting inside member 2 is walked, not recursed into a stack overflow.
    const std::string deep =
        "[\"q\",[\"a\"," + std::string(500'000, '[') + std::string(500'000, ']') + ",\"b\"]]";
    // The 500,000-deep bracket run is one nested array, a wrong-typed member skipped as in the
    // "wrong types skipped" case, leaving only a and b.
    EXPECT_EQ(ParseSuggestions(deep, kJson, "q"), Text("a\r\nb\r\n"));
}

TEST(SuggestTest, WebPagesAreBlockedAnswers) {
    const std::string array = R"(["q",["a"]])";
    struct Case {
        std::string contentType;
        std::string body;
        bool blocked;
    };
    // A media type that, trimmed and compared in any case, is text/html or application/xhtml+xml
    // is blocked whatever the body. Otherwise, a body whose first text after blanks or a byte
    // order mark is <html> or <!DOCTYPE is blocked. text/htmlx shows the type must match whole,
    // and an empty body with no type is not blocked.
    const Case cases[] = {
        {"text/html", array, true},
        {" TEXT/HTML ; charset=gbk", array, true},
        {"application/xhtml+xml", "", true},
        {"", "<!DOCTYPE html><html>", true},
        {"application/json", "\n\t <html>", true},
        {"", "\xEF\xBB\xBF<html>", true},
        {"application/x-suggestions+json", array, false},
        {"text/javascript", "cb(" + array + ")", false},
        {"application/json", ")]}'\n" + array, false},
        {"text/plain", "", false},
        {"text/htmlx", array, false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsBlockedAnswer(c.contentType, c.body), c.blocked)
            << c.contentType << " | " << c.body;
}

TEST(SuggestionUrlTest, KeywordsArePercentEncodedUtf8) {
    struct Case {
        Text keyword;
        std::string encoded;
    };
    // Keywords arrive as GBK and leave as percent-encoded UTF-8 in upper-case hex. Only letters,
    // digits and -._~ stay unencoded, a space is %20 rather than +, CR and LF are encoded, and the
    // undecodable single byte 0x81 becomes U+FFFD, encoded.
    const Case cases[] = {
        {gbk("手机"), "%E6%89%8B%E6%9C%BA"},
        {"a b", "a%20b"},
        {"a+b", "a%2Bb"},
        {"#&%=?/", "%23%26%25%3D%3F%2F"},
        {"a\rb\nc", "a%0Db%0Ac"},
        {"AZaz09-._~", "AZaz09-._~"},
        {Utf32ToGbk(U"\U00020000"), "%F0%A0%80%80"},
        {gbk("€"), "%E2%82%AC"},
        {Text("\x81", 1), "%EF%BF%BD"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentEncodeKeyword(c.keyword), c.encoded) << gbkToUtf8(c.keyword);
    // Every {searchTerms} in a template is replaced, not just the first.
    EXPECT_EQ(SuggestionUrl("http://h/?a={searchTerms}&b={searchTerms}", "x y"),
              "http://h/?a=x%20y&b=x%20y");
}

TEST(SuggestionUrlTest, EveryPresetBuildsItsServicesUrl) {
    // The UTF-8 of 手机, %20 for the space and %26 for the ampersand, so the keyword's & stays
    // inside the parameter value in every preset URL.
    const std::string q = "%E6%89%8B%E6%9C%BA%20a%26b";
    const std::pair<std::string, std::string> expected[] = {
        {"google", "https://suggestqueries.google.com/complete/search?client=firefox&oe=utf-8"
                   "&ie=utf-8&q=" +
                       q},
        {"bing", "https://www.bing.com/osjson.aspx?query=" + q},
        {"duckduckgo", "https://duckduckgo.com/ac/?q=" + q + "&type=list"},
        {"baidu", "https://suggestion.baidu.com/su?wd=" + q + "&action=opensearch&ie=utf-8"},
        {"so360", "https://sug.so.360.cn/suggest?encodein=utf-8&encodeout=utf-8&format=opensearch"
                  "&word=" +
                      q},
        {"wikipedia-zh", "https://zh.wikipedia.org/w/api.php?action=opensearch&format=json"
                         "&namespace=0&limit=10&search=" +
                             q},
    };
    // Presets are compared by position, so adding or reordering one in SourcePresets() means
    // changing this table too. Each preset name must also build a source that reports the name
    // back from given().
    ASSERT_EQ(SourcePresets().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(SourcePresets()[i].name, expected[i].first);
        EXPECT_EQ(SuggestionUrl(SourcePresets()[i].urlTemplate, gbk("手机 a&b")),
                  expected[i].second);
        std::string error;
        const auto source = MakeSource(expected[i].first, &error);
        ASSERT_NE(source, nullptr) << error;
        EXPECT_EQ(source->given(), expected[i].first);
    }
}

TEST(SuggestionUrlTest, EveryPresetAsksInTheMarketOrSaysItCannot) {
    const std::string q = "%E6%89%8B%E6%9C%BA";
    const std::string google =
        "https://suggestqueries.google.com/complete/search?client=firefox&oe=utf-8&ie=utf-8&q=" + q;
    const std::string bing = "https://www.bing.com/osjson.aspx?query=" + q;
    const std::string duckduckgo = "https://duckduckgo.com/ac/?q=" + q + "&type=list";
    const std::string baidu =
        "https://suggestion.baidu.com/su?wd=" + q + "&action=opensearch&ie=utf-8";
    // bing sets mkt only when both parts are given, built from the language's first subtag and the
    // region (zh-Hant-TW with HK gives zh-HK), and sets setlang from the language alone.
    // duckduckgo writes kl as region-language in lower case, and a language alone gives a note.
    const Market china{"zh-CN", "CN"};
    const Market traditional{"zh-Hant-TW", "HK"};
    const Market language{"en", ""};
    const Market region{"", "US"};
    struct Case {
        std::string given;
        Market market;
        std::string url;
        bool note;
    };
    // related puts the raw GBK keyword in its URL and takes no market parameter. In templates,
    // {language} falls back to "*", optional {name?} parameters to empty, and {inputEncoding} to
    // UTF-8, while an unknown {other} stays as written.
    const Case cases[] = {
        {"google", {}, google, false},
        {"google", china, google + "&hl=zh-CN&gl=CN", false},
        {"google", language, google + "&hl=en", false},
        {"google", region, google + "&gl=US", false},
        {"bing", {}, bing, false},
        {"bing", china, bing + "&mkt=zh-CN&setlang=zh-CN", false},
        {"bing", traditional, bing + "&mkt=zh-HK&setlang=zh-Hant-TW", false},
        {"bing", language, bing + "&setlang=en", false},
        {"bing", region, bing, true},
        {"duckduckgo", {}, duckduckgo, false},
        {"duckduckgo", china, duckduckgo + "&kl=cn-zh", false},
        {"duckduckgo", traditional, duckduckgo + "&kl=hk-zh", false},
        {"duckduckgo", language, duckduckgo, true},
        {"baidu", {}, baidu, false},
        {"baidu", china, baidu, true},
        {"so360", china, SuggestionUrl(SourcePresets()[4].urlTemplate, gbk("手机")), true},
        {"wikipedia-zh", china, SuggestionUrl(SourcePresets()[5].urlTemplate, gbk("手机")), true},
        {"related", {}, "http://www.soso.com/q?pid=s.idx&w=" + gbk("手机"), false},
        {"related", china, "http://www.soso.com/q?pid=s.idx&w=" + gbk("手机"), true},
        // OpenSearch parameters: {language} is "*" (any) when not given, optional ones empty.
        {"suggest:http://h/s?q={searchTerms}&hl={language}&gl={country?}&n={count?}", china,
         "http://h/s?q=" + q + "&hl=zh-CN&gl=CN&n=", false},
        {"suggest:http://h/s?q={searchTerms}&hl={language}&gl={country?}&n={count?}",
         {},
         "http://h/s?q=" + q + "&hl=*&gl=&n=",
         false},
        {"suggest:http://h/s?q={searchTerms}&hl={language?}&ie={inputEncoding}",
         {},
         "http://h/s?q=" + q + "&hl=&ie=UTF-8",
         false},
        {"suggest:http://h/s?q={searchTerms}&x={other}", china, "http://h/s?q=" + q + "&x={other}",
         true},
        {"suggest:http://h/s?q={searchTerms}", region, "http://h/s?q=" + q, true},
    };
    for (const Case& c : cases) {
        std::string error;
        // Starting the note as "stale" makes a case without a note prove that MakeSource clears it
        // rather than leaving it untouched.
        std::string note = "stale";
        const auto source = MakeSource(c.given, c.market, &error, &note);
        ASSERT_NE(source, nullptr) << c.given << ": " << error;
        EXPECT_EQ(source->requestUrl(gbk("手机")), c.url) << c.given << " " << MarketText(c.market);
        EXPECT_EQ(!note.empty(), c.note) << c.given << " " << MarketText(c.market) << ": " << note;
        // A note must be one line that names the market as MarketText writes it.
        if (c.note) {
            EXPECT_EQ(note.find('\n'), std::string::npos);
            EXPECT_NE(note.find(MarketText(c.market)), std::string::npos) << note;
        }
    }
}

TEST(MakeMarketTest, ChecksAndNormalisesLanguageAndRegion) {
    struct Case {
        std::string language;
        std::string region;
        std::optional<std::string> text;
    };
    // Languages are hyphen-separated subtags starting with a letter; underscores are accepted, and
    // subtags are recased to lower, title and upper case as in zh-Hant-TW. Regions are two letters
    // or three digits, upper-cased. Either part may be empty, and a refusal's error names the part
    // refused.
    const Case cases[] = {
        {"", "", ""},
        {"zh-CN", "CN", "zh-CN/CN"},
        {"zh-cn", "cn", "zh-CN/CN"},
        {"ZH_hant_tw", "", "zh-Hant-TW/"},
        {"en", "", "en/"},
        {"", "us", "/US"},
        {"es-419", "419", "es-419/419"},
        {"x", "", "x/"},
        {"zh-", "", std::nullopt},
        {"-CN", "", std::nullopt},
        {"zh--CN", "", std::nullopt},
        {"zh CN", "", std::nullopt},
        {"1zh", "", std::nullopt},
        {"zh&hl=x", "", std::nullopt},
        {"toolonglanguage", "", std::nullopt},
        {"", "C", std::nullopt},
        {"", "CHN", std::nullopt},
        {"", "C1", std::nullopt},
        {"", "41", std::nullopt},
        {"", "&gl", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<Market> market = MakeMarket(c.language, c.region, &error);
        // MarketText joins the parts with '/', but the empty market gives an empty string, as the
        // first case expects.
        EXPECT_EQ(market ? std::optional(MarketText(*market)) : std::nullopt, c.text)
            << c.language << "|" << c.region;
        if (!c.text) {
            EXPECT_NE(error.find(c.language.empty() ? "region" : "language"), std::string::npos)
                << error;
        }
    }
}

TEST(MakeSourceTest, AcceptsNamesAndTemplatesRefusesTheRest) {
    struct Case {
        std::string given;
        bool valid;
    };
    // Preset names match only exactly, in lower case. A suggest: template must be an http or https
    // URL, scheme in any case, that holds {searchTerms}. It must have no spaces, line breaks or
    // non-ASCII host, its IPv6 brackets must be closed, and its port must run from 1 to 65535.
    // {searchTerms} may stand as the host.
    const Case cases[] = {
        {"related", true},
        {"suggest:http://127.0.0.1:8080/suggest/utf8?q={searchTerms}", true},
        {"suggest:HTTPS://example.org/s?q={searchTerms}", true},
        {"", false},
        {"Google", false},
        {"suggest:", false},
        {"suggest:ftp://example.org/?q={searchTerms}", false},
        {"suggest:file:///etc/passwd?{searchTerms}", false},
        {"suggest:http://example.org/?q=", false},
        {"suggest:http://example.org/?q={searchTerms}&x=a b", false},
        {"suggest:http://example.org/?q={searchTerms}\r\nHost: x", false},
        {"suggest:http://例子.org/?q={searchTerms}", false},
        // Hosts and ports that no request could reach are refused before any request.
        {"suggest:http://127.0.0.1:99999/?q={searchTerms}", false},
        {"suggest:http://?q={searchTerms}", false},
        {"suggest:http://127.0.0.1:abc/?q={searchTerms}", false},
        {"suggest:http://[::1/?q={searchTerms}", false},
        {"suggest:http://127.0.0.1:0/?q={searchTerms}", false},
        {"suggest:http://{searchTerms}/", true},
        {"suggest:http://[::1]:65535/?q={searchTerms}", true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto source = MakeSource(c.given, &error);
        EXPECT_EQ(source != nullptr, c.valid) << c.given;
        // An accepted source gives back the text exactly as given and leaves error empty.
        if (c.valid) {
            EXPECT_EQ(source->given(), c.given);
            EXPECT_TRUE(error.empty());
        } else {
            // One line that lists every valid name.
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            for (const char* name : {"related", "google", "bing", "duckduckgo", "baidu", "so360",
                                     "wikipedia-zh", "suggest:"})
                EXPECT_NE(error.find(name), std::string::npos) << error;
        }
    }
}

} // namespace
} // namespace lanzhou
