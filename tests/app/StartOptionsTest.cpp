/*
 * Checks how a command line becomes StartOptions and how those options then lead to a crawl
 * context, a desktop menu entry and a working folder. parseStartOptions gets plain argument lists,
 * and its help, version, dataFolder, source and error fields are compared case by case.
 * crawlContextFor is the separate second step that judges the source text. The data folder test
 * changes the process's working directory, which every test in the process shares, and puts it
 * back at the end.
 */
#include "StartOptions.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace lanzhou {
namespace {

// Each case pairs an argument list with every field it should yield. Later cases show that the
// last --data wins, and that an empty folder after --data, --data= or a separate empty argument is
// an error.
TEST(StartOptionsTest, ReadsTheCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        bool help;
        bool version;
        std::string dataFolder;
        std::string error;
    };
    const Case cases[] = {
        {{}, false, false, "", ""},
        {{"--version"}, false, true, "", ""},
        {{"-h"}, true, false, "", ""},
        {{"--data", "d"}, false, false, "d", ""},
        {{"--data=a b"}, false, false, "a b", ""},
        // A folder whose name looks like an option is still the folder.
        {{"--data", "--version"}, false, false, "--version", ""},
        {{"--data", "x", "--data", "y"}, false, false, "y", ""},
        {{"--data"}, false, false, "", "--data needs a folder"},
        {{"--data="}, false, false, "", "--data needs a folder"},
        {{"--data", ""}, false, false, "", "--data needs a folder"},
        {{"--database"}, false, false, "", "unknown option --database"},
        {{"-platform", "offscreen"}, false, false, "", "unknown option -platform"},
        {{"seeds.txt"}, false, false, "", "unexpected argument seeds.txt"},
        // The first fault is reported; nothing after it is read.
        {{"--bogus", "--help"}, false, false, "", "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        const StartOptions options = parseStartOptions(c.arguments);
        // gtest prints the argument list so that each failure names the case that caused it.
        const std::string shown = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(options.help, c.help) << shown;
        EXPECT_EQ(options.version, c.version) << shown;
        EXPECT_EQ(options.dataFolder, c.dataFolder) << shown;
        EXPECT_EQ(options.error, c.error) << shown;
    }
}

// Parsing and checking are split: parseStartOptions records any --source text without an error,
// even an unknown name or an empty value, and only crawlContextFor decides whether it is usable.
TEST(StartOptionsTest, SourceNamesTheCrawlsContext) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> source;
        bool valid;
    };
    // The cases accept a preset name, or suggest: followed by a URL that holds {searchTerms}. They
    // reject an unknown name, a suggest URL without that placeholder, a port of 99999 and an empty
    // value.
    const Case cases[] = {
        {{}, std::nullopt, true},
        {{"--source", "related"}, "related", true},
        {{"--source=wikipedia-zh"}, "wikipedia-zh", true},
        {{"--source", "suggest:http://h/s?q={searchTerms}"},
         "suggest:http://h/s?q={searchTerms}",
         true},
        {{"--source", "yahoo"}, "yahoo", false},
        {{"--source", "suggest:http://h/s"}, "suggest:http://h/s", false},
        {{"--source", "suggest:http://h:99999/s?q={searchTerms}"},
         "suggest:http://h:99999/s?q={searchTerms}",
         false},
        {{"--source"}, "", false},
        {{"--source="}, "", false},
    };
    for (const Case& c : cases) {
        const StartOptions options = parseStartOptions(c.arguments);
        const std::string shown = ::testing::PrintToString(c.arguments);
        // Even the rejected sources leave error empty, because only crawlContextFor reports them.
        EXPECT_EQ(options.error, "") << shown;
        EXPECT_EQ(options.source, c.source) << shown;
        std::shared_ptr<const CrawlContext> context;
        std::string error;
        EXPECT_EQ(crawlContextFor(options, &context, &error), c.valid) << shown;
        if (!c.source) {
            // Without the option the window keeps the original service.
            EXPECT_EQ(context, nullptr);
        } else if (c.valid) {
            ASSERT_NE(context, nullptr) << shown;
            // The context keeps the source text exactly as it was given.
            EXPECT_EQ(context->source->given(), *c.source);
        } else {
            EXPECT_EQ(context, nullptr) << shown;
            // The refusal lists the valid sources; only the start of that list is checked here.
            EXPECT_NE(error.find("valid sources: related, google"), std::string::npos) << error;
        }
    }
}

// The menu entry offers one action per preset, named in both languages, starting the program
// the way the entry itself does with that preset as the source.
TEST(StartOptionsTest, DesktopEntryHasAnActionPerPreset) {
    // Reads the entry as key=value lines grouped under [name] headers. The group name drops the
    // first and last characters of the header line. A key line is split at its first =, and lines
    // with neither are skipped.
    std::map<std::string, std::map<std::string, std::string>> groups;
    std::string group;
    std::istringstream entry(test::readFileBytes(LANZHOU_DESKTOP_ENTRY));
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with("["))
            group = line.substr(1, line.size() - 2);
        else if (const size_t equals = line.find('='); equals != std::string::npos)
            groups[group][line.substr(0, equals)] = line.substr(equals + 1);
    }
    const auto& main = groups["Desktop Entry"];
    std::string actions;
    // Builds the expected Actions value in preset order, each name followed by a semicolon, e.g.
    // "related;google;" for those two presets.
    for (const SourcePreset& preset : SourcePresets()) {
        actions += std::string(preset.name) + ";";
        const auto& action = groups["Desktop Action " + std::string(preset.name)];
        // at() throws when a key is missing, so a missing Name or Exec fails the test as an
        // exception.
        EXPECT_FALSE(action.at("Name").empty()) << preset.name;
        EXPECT_FALSE(action.at("Name[zh_CN]").empty()) << preset.name;
        const std::string exec = main.at("Exec");
        // Assumes the main Exec ends in a double quote. That quote is dropped, " --source <name>"
        // is appended, and the quote is put back, so the option lands before the closing quote.
        EXPECT_EQ(action.at("Exec"),
                  exec.substr(0, exec.size() - 1) + " --source " + std::string(preset.name) + "\"")
            << preset.name;
    }
    // Actions must name every preset, in order, and nothing more.
    EXPECT_EQ(main.at("Actions"), actions);
}

TEST(StartOptionsTest, EntersTheDataFolderCreatingItOrSaysWhyNot) {
    test::TempDir dir;
    // Saved so that the working directory can be restored once the test ends.
    const auto before = std::filesystem::current_path();
    std::string error;
    // Two missing levels, new and nested, are created and then entered.
    EXPECT_TRUE(enterDataFolder(dir.file("new/nested"), &error)) << error;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.file("new/nested")));
    // An existing folder is simply entered.
    EXPECT_TRUE(enterDataFolder(dir.path(), &error)) << error;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));

    // A file where the folder should be: refused, and the working folder stays.
    test::writeFileBytes(dir.file("plain"), "x");
    EXPECT_FALSE(enterDataFolder(dir.file("plain"), &error));
    // The error names the path that was refused.
    EXPECT_NE(error.find(dir.file("plain")), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
    // Puts the working directory back so later tests do not run inside the temporary folder.
    std::filesystem::current_path(before);
}

} // namespace
} // namespace lanzhou
