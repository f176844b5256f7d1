#pragma once
// A fresh folder per test with a settings path in it.
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

class TempFolderTest : public ::testing::Test {
protected:
    static void Put(const std::string& file, const std::string& bytes) { WriteFileBytes(file, bytes); }
    static std::string Get(const std::string& file) { return ReadFileBytes(file); }
    void Put(const std::string& bytes) const { Put(path, bytes); }
    std::string Get() const { return Get(path); }

    // Names in a folder, to see that no temporary file was left behind.
    static std::set<std::string> Entries(const std::string& folder)
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.insert(e.path().filename().string());
        return names;
    }

    TempDir temp;
    const std::string dir = temp.Path().string();
    const std::string path = temp.File("counter.ini");
};
