#pragma once

#include "AppState.h"
#include "Text.h"
#include "WindowOps.h"

#include <cstdint>

namespace lanzhou {

/// Lines in a well-formed configuration file.
inline constexpr int ConfigurationLineCount = 23;

/// Reads the configuration file and applies line 1 (depth), line 2 (delay) and lines 4 to 23
/// (category captions), stopping at the first missing line; returns the file's line count.
int LoadConfiguration(AppState& state, WindowOps& window);

/// Rewrites line `line` of the configuration file as `value` in decimal, keeping every other
/// line byte for byte, then reloads; false when the value could not be stored (too few lines, a
/// failed write, or a failed read, after which nothing is written).
bool RewriteConfigurationLine(AppState& state, WindowOps& window, int line, int32_t value);

/// Handler of a pick in the depth combo's list, given the picked item's text.
void DepthComboSelected(AppState& state, WindowOps& window, const Text& itemText);

/// Handler of a pick in the delay combo's list, given the picked item's text.
void DelayComboSelected(AppState& state, WindowOps& window, const Text& itemText);

/// The text of the box that reports a configuration file of `lines` lines instead of 23.
Text wrongLineCountText(int lines);

/// The title of that box.
Text wrongLineCountTitle();

/// The text of the box that reports, on closing the configuration window, an edit that could not
/// be saved: the file is held by another running copy or read-only, and keeps its old content.
Text saveFailedText();

/// The title of that box.
Text saveFailedTitle();

/// The default configuration: depth 1, delay 2000, a note, and the names 分类1 to 分类20.
Text defaultConfiguration();

/// Writes `defaultConfiguration()` to `path` only when no file exists there; an existing file,
/// however short, is never touched. True when the file exists afterwards.
bool writeDefaultConfigurationIfMissing(const Text& path);

} // namespace lanzhou
