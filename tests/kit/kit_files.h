// Scratch files under the build tree for the kit tests.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline std::string ScratchPath(const std::string& name) {
    // One directory per running test name under KIT_TEST_TMP, created if it is missing.
    std::filesystem::path dir = std::filesystem::path(KIT_TEST_TMP) /
                                testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Writes only the first size bytes of data, so a prefix can be written; a zero size gives an empty
// file. The ASSERT macros return from this function on failure.
inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (size) {
        ASSERT_EQ(std::fwrite(data.data(), 1, size, f), size);
    }
    ASSERT_EQ(std::fclose(f), 0);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty result, the same as an empty file.
    if (!f) return data;
    int c;
    while ((c = std::fgetc(f)) != EOF) data.push_back(uint8_t(c));
    std::fclose(f);
    return data;
}
