// A private folder ($TMPDIR or /tmp) for a test or a campaign, removed with everything in
// it at the end.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace teldo {

class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                              "/teldo-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string path(const std::string& name) const { return path_ + "/" + name; }
    // Writes `content` to the file `name` in the folder and returns its full path.
    std::string write(const std::string& name, const std::string& content) const {
        const std::string full = path(name);
        std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
        return full;
    }

private:
    std::string path_;
};

}  // namespace teldo
