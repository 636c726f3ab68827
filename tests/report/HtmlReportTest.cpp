/*
 * Checks that HtmlReport writes its records as JSON inside a script element of a page, and that no
 * record text can end that element early. Texts and sources are each kept once in a table, and
 * every record becomes a run of seven indices into those tables. page() joins the chunks from the
 * write callback into one string, and dataOf() parses what lies between the report-data tag and
 * the next closing script tag. The last test checks Interner on its own: ids start at 1 in
 * first-intern order, and absent or empty text gives 0.
 */
#include "HtmlReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lanzhou::report {
namespace {

// The callback may get the page in many chunks, and appending them in order rebuilds it whole.
std::string page(const HtmlReport& report, const ReportInfo& info = {}) {
    std::string out;
    report.write(info, [&out](std::string_view bytes) { out += bytes; });
    return out;
}

// The JSON between the data element's tags.
nlohmann::json dataOf(const std::string& html) {
    const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    const size_t start = html.find(open);
    EXPECT_NE(start, std::string::npos);
    // Searching from start finds the close of the data element itself. This works only while the
    // data holds no literal </script>, which the first test asserts.
    const size_t end = html.find("</script>", start);
    return nlohmann::json::parse(html.substr(start + open.size(), end - start - open.size()));
}

TEST(HtmlReportTest, HostileTextsStayDataAndRoundTrip) {
    const std::vector<std::string> hostile = {"</script><script>alert(1)</script>",
                                              "<img src=x onerror=alert(1)>",
                                              "\"'`",
                                              "{{x}}",
                                              "a&amp;b",
                                              "<!--",
                                              "]]>"};
    HtmlReport report;
    // Only the first flag is set, and the data later shows it as columns.provenance being true.
    report.noteColumns(Columns{true, false, false});
    for (const std::string& k : hostile)
        report.add(Record{k, "</script>", "<seed>", "<src>", "", "", 1});
    report.addFailed("<b>failed</b>", "HTTP <500>");
    ReportInfo info;
    info.inputs = {"</script>.csv"};
    const std::string html = page(report, info);

    // Only the page's own two scripts end; nothing from the data closes or opens an element.
    size_t scripts = 0;
    // Matching the prefix without its closing bracket also counts forms such as "</script " that
    // would still end an element. Starting the next search one past each hit finds every
    // occurrence.
    for (size_t at = 0; (at = html.find("</script", at)) != std::string::npos; ++at)
        ++scripts;
    EXPECT_EQ(scripts, 2u);
    const size_t dataStart = html.find("id=\"report-data\">");
    const size_t dataEnd = html.find("</script>", dataStart);
    // 17 is the length of id="report-data">, so the substring starts right after the opening tag.
    const std::string data = html.substr(dataStart + 17, dataEnd - dataStart - 17);
    // Markup characters in the texts must arrive as JSON escapes, so the raw data holds none of
    // them.
    EXPECT_EQ(data.find_first_of("<>&"), std::string::npos);

    const nlohmann::json json = dataOf(html);
    const auto& texts = json["texts"];
    const auto& rows = json["rows"];
    // Each record has seven entries. Entry 0 is the keyword and entry 1 the parent, both as
    // indices into texts, and entry 4 is the source as an index into sources.
    ASSERT_EQ(rows.size(), hostile.size() * 7);
    for (size_t i = 0; i < hostile.size(); ++i) {
        EXPECT_EQ(texts[rows[i * 7].get<size_t>()], hostile[i]);
        EXPECT_EQ(texts[rows[i * 7 + 1].get<size_t>()], "</script>");
        EXPECT_EQ(json["sources"][rows[i * 7 + 4].get<size_t>()], "<src>");
    }
    EXPECT_EQ(json["failed"][0], nlohmann::json({"<b>failed</b>", "HTTP <500>"}));
    EXPECT_EQ(json["meta"]["inputs"][0], "</script>.csv");
    EXPECT_TRUE(json["columns"]["provenance"].get<bool>());
    EXPECT_TRUE(json["groups"].is_null()) << "no groups were made";
}

TEST(HtmlReportTest, TextsAreKeptOnceAndGroupsNameKnownKeywords) {
    HtmlReport report;
    report.add(Record{"b", "a", "a", "s", "", "", 1});
    report.add(Record{"c", "b", "a", "s", "", "", 2});
    report.add(Record{"b", "c", "a", "t", "", "", 3});
    // The third record repeats keyword b. So keywords() gives the two distinct keywords in
    // first-seen order, while size() still counts three records.
    EXPECT_EQ(report.size(), 3u);
    EXPECT_EQ(report.keywords(), (std::vector<std::string_view>{"b", "c"}));
    // unknown is the keyword of no record and is dropped; the rest keep the given order.
    report.addGroup("w", {"c", "unknown", "b"});
    const nlohmann::json json = dataOf(page(report));
    // Index 0 is the empty text, followed by b, a and c in the order first seen across keyword,
    // parent and seed. Sources form their own table.
    EXPECT_EQ(json["texts"], nlohmann::json({"", "b", "a", "c"}));
    EXPECT_EQ(json["sources"], nlohmann::json({"", "s", "t"}));
    // Each run is keyword, parent, seed, level and source, then 0 for the two empty fields. The
    // first record {b, a, a, s, level 1} gives 1, 2, 2, 1, 1, 0, 0.
    EXPECT_EQ(json["rows"],
              nlohmann::json({1, 2, 2, 1, 1, 0, 0, 3, 1, 2, 2, 1, 0, 0, 1, 3, 2, 3, 2, 0, 0}));
    // Group w resolves c and b to their text ids 3 and 1.
    EXPECT_EQ(json["groups"], nlohmann::json::parse(R"([["w",[3,1]]])"));
}

TEST(HtmlReportTest, InternerSurvivesGrowth) {
    Interner interner;
    std::vector<std::string> texts;
    for (int i = 0; i < 100'000; ++i)
        texts.push_back("k" + std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'x'));
    for (const std::string& t : texts)
        interner.intern(t);
    for (size_t i = 0; i < texts.size(); ++i) {
        // The i-th new text gets id i + 1, and interning it again returns that same id.
        ASSERT_EQ(interner.find(texts[i]), i + 1);
        ASSERT_EQ(interner.intern(texts[i]), i + 1);
    }
    EXPECT_EQ(interner.find("absent"), 0u);
    EXPECT_EQ(interner.intern(""), 0u);
}

} // namespace
} // namespace lanzhou::report
