/*
 * Holds the settings, paths and level accumulators shared across threads behind the single mutex
 * m_mutex. Each getter returns a copy made under the lock and each setter replaces the value under
 * it, so no reader sees a value half replaced. setCategoryPaths sets both paths in one locked
 * step, so a seed path and a result path read together can belong to different categories only
 * across separate calls.
 */
#include "AppState.h"

namespace lanzhou {

namespace {
bool validLevel(int level) {
    // Levels count from 1, so level 14 maps to m_accumulators[13].
    return level >= 1 && level <= AppState::kAccumulatorCount;
}
} // namespace

Text AppState::programFolder() const {
    std::lock_guard lock(m_mutex);
    return m_programFolder;
}

void AppState::setProgramFolder(const Text& folder) {
    std::lock_guard lock(m_mutex);
    m_programFolder = folder;
}

Text AppState::configurationPath() const {
    std::lock_guard lock(m_mutex);
    return m_configurationPath;
}

void AppState::setConfigurationPath(const Text& path) {
    std::lock_guard lock(m_mutex);
    m_configurationPath = path;
}

Text AppState::seedPath() const {
    std::lock_guard lock(m_mutex);
    return m_seedPath;
}

Text AppState::resultPath() const {
    std::lock_guard lock(m_mutex);
    return m_resultPath;
}

void AppState::setCategoryPaths(const Text& seedPath, const Text& resultPath) {
    std::lock_guard lock(m_mutex);
    m_seedPath = seedPath;
    m_resultPath = resultPath;
}

Text AppState::depthSetting() const {
    std::lock_guard lock(m_mutex);
    return m_depthSetting;
}

Text AppState::delaySetting() const {
    std::lock_guard lock(m_mutex);
    return m_delaySetting;
}

void AppState::setDepthSetting(const Text& depth) {
    std::lock_guard lock(m_mutex);
    m_depthSetting = depth;
}

void AppState::setDelaySetting(const Text& delay) {
    std::lock_guard lock(m_mutex);
    m_delaySetting = delay;
}

Text AppState::accumulator(int level) const {
    // Checked before locking, so an out-of-range level touches no state.
    if (!validLevel(level))
        return Text();
    std::lock_guard lock(m_mutex);
    return m_accumulators[level - 1];
}

void AppState::prependToAccumulator(int level, const Text& batch) {
    if (!validLevel(level))
        return;
    std::lock_guard lock(m_mutex);
    Text& acc = m_accumulators[level - 1];
    // Inserting at 0 under the lock keeps concurrent prepends from interleaving; the newest batch
    // ends up first.
    acc.insert(0, batch);
}

} // namespace lanzhou
