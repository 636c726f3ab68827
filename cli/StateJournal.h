#pragma once

#include "Extract.h"
#include "Text.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace lanzhou::cli {

/// The append-only record of a crawl's finished answers, so a stopped run can go on where it
/// stopped. The first record names the arguments that shape the output; each later one holds one
/// keyword's answer. A torn last record (a kill in the middle of a write) is dropped on opening.
class StateJournal {
public:
    ~StateJournal();
    StateJournal(const StateJournal&) = delete;
    StateJournal& operator=(const StateJournal&) = delete;

    /// How kept answers are found again: by the line that asked (a run that asks every line) or
    /// by keyword alone (a run that asks each keyword once).
    enum class Key { Line, Keyword };

    /// Opens `path`, creating it with `arguments` as its first record, or reads the answers kept
    /// in it; null with `error` set when it cannot be opened, is not a state file, or was made
    /// with other arguments. Files written under either key serve both.
    static std::unique_ptr<StateJournal> open(const std::string& path, const std::string& arguments,
                                              std::string* error, Key key = Key::Line);

    /// The answer kept for line `index` of `level` when it was asked for `keyword` (by keyword
    /// alone, the latest kept for it); each answer is handed out once. Thread-safe.
    std::optional<RelatedKeywords> take(int level, uint64_t index, const Text& keyword);
    /// Appends the answer for line `index` of `level`; false when the write failed. Thread-safe.
    bool keep(int level, uint64_t index, const Text& keyword, const RelatedKeywords& answer);
    /// How many answers were read when the journal was opened.
    size_t keptAtOpening() const { return m_keptAtOpening; }

private:
    StateJournal() = default;

    struct Kept {
        Text keyword;
        RelatedKeywords answer;
    };

    int m_fd = -1;
    Key m_key = Key::Line;
    std::mutex m_mutex;
    std::map<std::pair<int, uint64_t>, Kept> m_kept;
    std::unordered_map<Text, RelatedKeywords> m_byKeyword;
    size_t m_keptAtOpening = 0;
};

} // namespace lanzhou::cli
