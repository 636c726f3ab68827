#pragma once

#include "WindowOps.h"

namespace lanzhou::test {

/// The seed filter done the plain way: every result line against every seed with `FindText`, in
/// list order; the yardstick the indexed run must equal call for call.
void referenceSeedFilter(WindowOps& window);

/// Duplicate removal done the plain way: every line against every later line, by length and then
/// `FindText`; the yardstick the indexed run must equal call for call.
void referenceDuplicateRemoval(WindowOps& window);

} // namespace lanzhou::test
