/*
 * Backs TempDir and the direct file helpers that tests use to set up and check files without going
 * through Storage.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lanzhou::test {

TempDir::TempDir() {
    // mkdtemp replaces XXXXXX in place with a unique suffix and creates the folder, so the pattern
    // string becomes the path.
    std::string pattern = (std::filesystem::temp_directory_path() / "lanzhou-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Gives the owner full rights on the folder itself before removal. Errors are ignored because
    // the destructor has no way to report them.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    // An unopened file yields no bytes, so the result is the empty string, the same as for an
    // empty file.
    buffer << in.rdbuf();
    return buffer.str();
}

bool fileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

} // namespace lanzhou::test
