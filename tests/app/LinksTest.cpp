#include "Links.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lanzhou {
namespace {

TEST(LinksTest, HelpPagesBesideTheProgramOrInstalled) {
    test::TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("usr/bin"));
    fs::create_directories(dir.file("usr/share/lanzhou/help"));
    EXPECT_EQ(helpFolder(dir.file("usr/bin")), dir.file("usr/share/lanzhou/help"));
    EXPECT_EQ(helpAddress(dir.file("usr/bin"), "about.html"),
              "file://" + dir.file("usr/share/lanzhou/help/about.html"));

    fs::create_directories(dir.file("build/app/help"));
    EXPECT_EQ(helpFolder(dir.file("build/app")), dir.file("build/app/help"));

    // Five links, each to a page that ships with the program.
    const fs::path shipped = fs::path(LANZHOU_HELP_SOURCE);
    for (const auto& link : linkStripLinks())
        EXPECT_TRUE(fs::exists(shipped / link.page)) << link.page;
    EXPECT_TRUE(fs::exists(shipped / closingPage()));
}

} // namespace
} // namespace lanzhou
