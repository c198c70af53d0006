// Test doubles for the file label and the message list, a fresh image, and temp files.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/firmware_image.h"

namespace teldo::test {

class Lines final : public LineSink {
public:
    void addLine(const char* line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

// A file in the test's own temp folder, removed with the object.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& bytes) {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string base = std::string(info->test_suite_name()) + "." + info->name() + "." + name;
        for (char& ch : base) {
            if (ch == '/') ch = '_';  // parameterised test names hold slashes
        }
        path_ = std::filesystem::path(testing::TempDir()) / base;
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path() const { return path_.string(); }
private:
    std::filesystem::path path_;
};

// A heap image (192 KiB is too much for a test's stack), zero like the program's at start.
struct ImageFixture {
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    StringText label;
    Lines messages;
    ImageContext ctx{*image, label, messages};
};

}  // namespace teldo::test
