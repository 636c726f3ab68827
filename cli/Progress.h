#pragma once

#include "Batch.h"

#include <cstdint>
#include <string>

namespace lanzhou::cli {

/// The one progress line on a terminal's standard error, redrawn at most ten times a second.
class ProgressLine {
public:
    /// Draws nothing unless `enabled`; `clock` paces the redraws and measures rates.
    ProgressLine(bool enabled, BatchClock& clock);

    /// Redraws the line when the last redraw is 100 ms old or a new level began.
    void update(const BatchProgress& progress);
    /// Erases the line.
    void clear();

    /// The line's text for `progress`, `elapsedMs` into the run and `levelMs` into the level.
    static std::string format(const BatchProgress& progress, int64_t elapsedMs, int64_t levelMs);

private:
    bool m_enabled;
    BatchClock& m_clock;
    int64_t m_start = 0;
    int64_t m_levelStart = 0;
    int64_t m_lastDraw = -1;
    int m_level = 0;
    bool m_drawn = false;
};

} // namespace lanzhou::cli
