#include "Text.h"

#include <gtest/gtest.h>

namespace lanzhou {
namespace {
TEST(TextTest, Placeholder) { EXPECT_EQ(FindText("ab", "b"), 2); }
} // namespace
} // namespace lanzhou
