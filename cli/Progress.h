#pragma once

#include "Batch.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace lanzhou::cli {

/// The one progress line on a terminal's standard error, redrawn at most ten times a second.
/// Thread-safe: workers report their waits while the crawl's thread reports progress.
class ProgressLine {
public:
    /// Draws nothing unless `enabled`; `clock` paces the redraws and measures rates.
    ProgressLine(bool enabled, BatchClock& clock);

    /// Redraws the line when the last redraw is 100 ms old or a new level began.
    void update(const BatchProgress& progress);
    /// Shows that a keyword waits `milliseconds` for its next attempt because of `reason`.
    void waiting(int64_t milliseconds, const std::string& reason);
    /// Redraws the line while a wait is shown, so its count of seconds goes down.
    void tick();
    /// Erases the line; the next update draws it again.
    void clear();
    /// True when the line is drawn at all.
    bool enabled() const { return m_enabled; }

    /// The line's text for `progress`, `elapsedMs` into the run and `levelMs` into the level.
    static std::string format(const BatchProgress& progress, int64_t elapsedMs, int64_t levelMs);
    /// What the line adds during a wait: ", waiting 32 s (HTTP 429)"; seconds rounded up.
    static std::string waitNote(int64_t leftMs, const std::string& reason);

private:
    void draw(int64_t now);

    bool m_enabled;
    BatchClock& m_clock;
    int64_t m_start = 0;
    int64_t m_levelStart = 0;
    int64_t m_lastDraw = -1;
    int m_level = 0;
    bool m_drawn = false;
    bool m_hasProgress = false;
    BatchProgress m_progress;
    int64_t m_waitUntil = 0;
    std::string m_waitReason;
    std::mutex m_mutex;
};

} // namespace lanzhou::cli
