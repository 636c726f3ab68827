#pragma once

#include "SeedMatcher.h"
#include "Text.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lanzhou {

/// The entries of a stop-word or include list (GBK, CR LF lines): one per line, spaces and tabs
/// around it dropped; blank lines and lines starting with `#` give none.
std::vector<Text> ParseListEntries(std::string_view text);

/// Tells whether a line contains any entry of a list, with one automaton over all entries:
/// entries are found at character starts like `FindText` finds them, ASCII letters in either
/// case, and an entry's ASCII letter or digit at its start (end) must not have another one just
/// before (after) it in the line, so `car` is in `Car price` but not in `card`, and `手机` is in
/// `买手机`.
class ListMatcher {
public:
    /// Entries of the dense transition table above which candidates are checked on the trie.
    static constexpr size_t kDenseEntries = size_t{1} << 20;

    /// Builds the automaton; `entries` may die afterwards. No entries match nothing.
    explicit ListMatcher(const std::vector<Text>& entries, size_t maxDenseEntries = kDenseEntries);

    /// True when `line` contains an entry; an empty line contains none. One caller at a time.
    bool matches(std::string_view line);

private:
    SeedMatcher m_matcher;
    std::string m_folded;
};

/// Lines read and kept by `FilterByLists`.
struct ListFilterCounts {
    size_t read = 0;
    size_t kept = 0;
};

/// Hands `write` the lines of `text` (GBK, CR LF) that contain an entry of `include` (when given)
/// and none of `exclude` (when given), in order, each followed by CR LF, runs of kept lines in one
/// piece.
ListFilterCounts FilterByLists(std::string_view text, ListMatcher* include, ListMatcher* exclude,
                               const std::function<void(std::string_view)>& write);

/// The lines `FilterByLists` keeps, as one text.
Text FilterByLists(std::string_view text, ListMatcher* include, ListMatcher* exclude);

} // namespace lanzhou
