/*
 * Ties a folder's life to an object; copying is off because two owners would both delete the one
 * path.
 */
#pragma once
// A folder of its own for one test, removed with everything in it.
#include <filesystem>
#include <string>

#include <cstdlib>
#include <unistd.h>

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "morvex-test-XXXXXX").string();
        // Replaces the X characters in place, so the path is taken from tmpl only afterwards.
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};
