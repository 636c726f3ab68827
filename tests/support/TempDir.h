#pragma once

#include <string>

namespace lanzhou::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    /// Absolute path of the folder, without a trailing slash.
    const std::string& path() const { return m_path; }
    /// `path()` + "/" + `relative`.
    std::string file(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

/// Writes `bytes` to `path` directly, bypassing the code under test.
void writeFileBytes(const std::string& path, const std::string& bytes);
/// Reads `path` directly; the empty string when it cannot be read.
std::string readFileBytes(const std::string& path);
/// True when `path` exists.
bool fileExists(const std::string& path);

} // namespace lanzhou::test
