#pragma once

#include "Interner.h"
#include "Record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou::report {

/// What the report says about where its records came from.
struct ReportInfo {
    /// The input files as the user named them.
    std::vector<std::string> inputs;
    /// When the report was made and when the newest input was last written, as shown (UTC);
    /// either may be empty.
    std::string generated;
    std::string crawled;
};

/// Gathers records, failed keywords and word groups, and writes the one self-contained HTML
/// report page: the data as JSON inside a script element that is never run, the page's own
/// script and style inline, and a Content-Security-Policy that allows nothing else, so that
/// the page reaches no host when it is opened.
class HtmlReport {
public:
    HtmlReport();

    /// Adds one record; its texts are copied.
    void add(const Record& record);
    /// Adds a keyword that failed during the crawl, with why (may be empty).
    void addFailed(std::string_view keyword, std::string_view reason = {});
    /// Adds a word group: the word and the keywords that contain it (unknown keywords are
    /// left out).
    void addGroup(std::string_view word, const std::vector<std::string_view>& keywords);
    /// Groups the keywords added so far by word (see `groupKeywords`) and adds the groups.
    void addWordGroups(size_t most, size_t minCount);
    /// Notes which columns the inputs had, so the table shows them.
    void noteColumns(const Columns& columns);
    /// The records added so far.
    size_t size() const { return m_rows.size() / kRowWidth; }
    /// Every distinct keyword added, in order of first appearance.
    std::vector<std::string_view> keywords() const;

    /// Writes the page through `write`, in pieces.
    void write(const ReportInfo& info, const std::function<void(std::string_view)>& write) const;

private:
    static constexpr size_t kRowWidth = 7;

    Interner m_texts;
    Interner m_sources;
    Interner m_markets;
    Interner m_modifiers;
    std::vector<uint32_t> m_rows;
    std::vector<uint32_t> m_keywordOrder;
    std::vector<bool> m_isKeyword;
    std::vector<std::pair<std::string, std::string>> m_failed;
    std::vector<std::pair<std::string, std::vector<uint32_t>>> m_groups;
    Columns m_columns;
    bool m_groupsMade = false;
};

/// The page's Content-Security-Policy: no source at all but the page's own inline script and
/// style, named by their SHA-256.
std::string contentSecurityPolicy();

} // namespace lanzhou::report
