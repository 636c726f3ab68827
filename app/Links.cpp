#include "Links.h"

#include <filesystem>

namespace lanzhou {

// Every address the program opens lives here. There is no web site: the pages belong to the
// help folder installed next to the program.
const std::array<HelpLink, 5>& linkStripLinks() {
    static const std::array<HelpLink, 5> links{{
        {"使用说明", "usage.html"},
        {"分类设置", "categories.html"},
        {"结果提纯", "refine.html"},
        {"代理设置", "proxy.html"},
        {"关于软件", "about.html"},
    }};
    return links;
}

const char* closingPage() {
    return "about.html";
}

std::string helpFolder(const std::string& programDir) {
    // In the build folder the pages sit beside the program; installed, under share/.
    const std::filesystem::path beside = std::filesystem::path(programDir) / "help";
    std::error_code ignored;
    if (std::filesystem::is_directory(beside, ignored))
        return beside.string();
    return (std::filesystem::path(programDir) / ".." / "share" / "lanzhou" / "help")
        .lexically_normal()
        .string();
}

QUrl helpAddress(const std::string& programDir, const char* page) {
    return QUrl::fromLocalFile(QString::fromStdString(helpFolder(programDir) + "/" + page));
}

} // namespace lanzhou
