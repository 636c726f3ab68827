#pragma once

#include "Extract.h"
#include "Text.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

    /// Opens `path`, creating it with `arguments` as its first record, or reads the answers kept
    /// in it; null with `error` set when it cannot be opened, is not a state file, or was made
    /// with other arguments.
    static std::unique_ptr<StateJournal> open(const std::string& path, const std::string& arguments,
                                              std::string* error);

    /// The answer kept for line `index` of `level` when it was asked for `keyword`; each answer
    /// is handed out once. Thread-safe.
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
    std::mutex m_mutex;
    std::map<std::pair<int, uint64_t>, Kept> m_kept;
    size_t m_keptAtOpening = 0;
};

} // namespace lanzhou::cli
