// Shared helpers of the core tests: a scratch folder per test and whole-file reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace coretest {

// A fresh folder under the test's temporary root, removed at the end; ends in '/'.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vc-core-XXXXXX";
        char* made = ::mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        dir_ = std::string(made) + "/";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const std::string& name) const { return dir_ + name; }
    std::string dir_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

}  // namespace coretest
