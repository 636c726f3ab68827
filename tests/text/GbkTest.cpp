#include "Gbk.h"

#include <gtest/gtest.h>

namespace lanzhou {
namespace {
TEST(GbkTest, Placeholder) { EXPECT_EQ(gbkToUtf8(gbk("相关搜索：")), "相关搜索："); }
} // namespace
} // namespace lanzhou
