#pragma once

#include "Text.h"

#include <array>
#include <mutex>

namespace lanzhou {

/// The process-wide record handlers and workers share. Every accessor copies under one lock,
/// so a worker reading a setting sees the old or the new text whole.
class AppState {
public:
    /// Number of level accumulators (levels 1 to 14).
    static constexpr int kAccumulatorCount = 14;

    /// The working folder fixed at start-up.
    Text programFolder() const;
    /// Sets the working folder fixed at start-up.
    void setProgramFolder(const Text& folder);
    /// Path of the configuration file.
    Text configurationPath() const;
    /// Sets the path of the configuration file.
    void setConfigurationPath(const Text& path);
    /// Seed file path of the current category.
    Text seedPath() const;
    /// Result file path of the current category.
    Text resultPath() const;
    /// Makes a category current by setting both its paths at once.
    void setCategoryPaths(const Text& seedPath, const Text& resultPath);

    /// Depth setting, line 1 of the configuration file, unconverted.
    Text depthSetting() const;
    /// Delay setting, line 2 of the configuration file, unconverted.
    Text delaySetting() const;
    /// Replaces the depth setting as a whole.
    void setDepthSetting(const Text& depth);
    /// Replaces the delay setting as a whole.
    void setDelaySetting(const Text& delay);

    /// A copy of level accumulator `level` (1 to 14); the empty text for any other level.
    Text accumulator(int level) const;
    /// Puts `batch` in front of accumulator `level` in one atomic update; ignores other levels.
    void prependToAccumulator(int level, const Text& batch);

private:
    mutable std::mutex m_mutex;
    Text m_programFolder;
    Text m_configurationPath;
    Text m_seedPath;
    Text m_resultPath;
    Text m_depthSetting;
    Text m_delaySetting;
    std::array<Text, kAccumulatorCount> m_accumulators;
};

} // namespace lanzhou
