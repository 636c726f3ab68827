#include "Links.h"

#include "TempDir.h"
#include "Version.h"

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
    EXPECT_EQ(
        helpAddress(dir.file("usr/bin"), "about.html"),
        QUrl(QString::fromStdString("file://" + dir.file("usr/share/lanzhou/help/about.html"))));
    // An install folder whose name holds characters with a meaning in addresses.
    for (const char* odd : {"a#b", "50%", "why?", "sp ace"}) {
        const std::string bin = dir.file(std::string(odd) + "/bin");
        fs::create_directories(bin);
        const QUrl address = helpAddress(bin, "about.html");
        EXPECT_TRUE(address.isLocalFile()) << odd;
        EXPECT_EQ(address.toLocalFile().toStdString(),
                  dir.file(std::string(odd) + "/share/lanzhou/help/about.html"))
            << odd;
    }

    fs::create_directories(dir.file("build/app/help"));
    EXPECT_EQ(helpFolder(dir.file("build/app")), dir.file("build/app/help"));

    // Five links, each to a page that ships with the program.
    const fs::path shipped = fs::path(LANZHOU_HELP_BUILT);
    for (const auto& link : linkStripLinks())
        EXPECT_TRUE(fs::exists(shipped / link.page)) << link.page;
    EXPECT_TRUE(fs::exists(shipped / closingPage()));

    // The About page names the version the program was built as.
    const std::string about = test::readFileBytes((shipped / "about.html").string());
    EXPECT_NE(about.find(std::string("版本 ") + kVersion + "。"), std::string::npos) << about;
}

} // namespace
} // namespace lanzhou
