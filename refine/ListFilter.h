#pragma once

#include "SeedMatcher.h"
#include "Text.h"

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
    /// Builds the automaton; `entries` may die afterwards. No entries match nothing.
    explicit ListMatcher(const std::vector<Text>& entries);

    /// True when `line` contains an entry; an empty line contains none. One caller at a time.
    bool matches(std::string_view line);

private:
    SeedMatcher m_matcher;
    std::string m_folded;
};

/// The lines of `text` (GBK, CR LF) that contain an entry of `include` (when given) and none of
/// `exclude` (when given), in order, each followed by CR LF.
Text FilterByLists(std::string_view text, ListMatcher* include, ListMatcher* exclude);

} // namespace lanzhou
