#pragma once

#include "WindowOps.h"

namespace lanzhou {

/// Handler of the filter button: starts `RunSeedFilter` on a detached worker and returns at once.
void StartSeedFilter(WindowOps& window);

/// Handler of the dedupe button: starts `RunDuplicateRemoval` on a detached worker and returns at
/// once.
void StartDuplicateRemoval(WindowOps& window);

/// Keeps the result lines that contain a seed at a character start, appending each back with CR LF
/// after clearing the results editor; an empty seed editor drops every line, empty lines never
/// pass.
void RunSeedFilter(WindowOps& window);

/// Keeps the last copy of every repeated non-empty result line and every empty line, appending each
/// back in list order with CR LF after clearing the results editor; an empty editor appends
/// nothing.
void RunDuplicateRemoval(WindowOps& window);

} // namespace lanzhou
