/*
 * Makes a uniquely named folder when constructed and deletes the whole tree when destroyed, which
 * is why the object cannot be copied: a second owner would delete it too.
 */
#pragma once
// A folder of its own for one test or run, removed with everything in it.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

class TempDir {
public:
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path())
    {
        // mkdtemp replaces the X's in place, so it needs a string it can write to.
        std::string tmpl = (parent / "morvex-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp in " + parent.string());
        path_ = tmpl;
    }
    ~TempDir()
    {
        // A destructor must not throw, so a failed removal is passed over.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};
