#include "settings/IniFile.h"

#include "settings/Cp1250.h"
#include "settings/IniText.h"
#include "toolkit/Convert.h"
#include "toolkit/Exception.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

TIniFile* Settings = nullptr;

namespace {

std::function<bool()> g_writeFault;

// Closes the descriptor it holds on every path out.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
private:
    int fd_;
};

enum class ReadResult { Ok, Missing, Failed };

ReadResult ReadWholeFile(const std::string& path, std::string& out)
{
    out.clear();
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n == 0) return ReadResult::Ok;
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Failed; // EISDIR among others
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a symlinked settings path stands for: we replace the target and
// leave the link a link. A path that does not exist is its own target.
std::optional<std::string> FinalTarget(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return std::nullopt;
        link.resize(static_cast<std::size_t>(n));
        path = (!link.empty() && link[0] == '/') ? link : FolderOf(path) + "/" + link;
    }
    return std::nullopt;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Opens a fresh temporary file beside `target`, created with 0666 less the
// umask.
int CreateTemporary(const std::string& target, std::string& tempPath)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// A write cut short by a crash or a power loss leaves its temporary file
// behind. Those of processes that no longer run are removed, so the folder
// does not fill up over months; a running process's own are left alone.
void RemoveStaleTemporaries(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string prefix = target.substr(target.find_last_of('/') + 1) + ".tmp";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view rest = name.substr(prefix.size());
        const std::size_t cut = rest.find('_');
        if (cut == 0 || cut == std::string_view::npos) continue;
        const std::string_view pidText = rest.substr(0, cut), counter = rest.substr(cut + 1);
        const auto digits = [](std::string_view t) {
            return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string_view::npos;
        };
        if (!digits(pidText) || !digits(counter)) continue;
        const long pid = std::stol(std::string(pidText));
        if (pid <= 0 || pid == ::getpid()) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        (void)::unlink((folder + "/" + std::string(name)).c_str());
    }
    ::closedir(dir);
}

// Sets one value in the file at `path`; false when that cannot be done, in
// which case the file is as it was and no temporary file remains.
bool UpdateFile(const std::string& path, std::string_view section, std::string_view ident,
                std::string_view value)
{
    const std::optional<std::string> target = FinalTarget(path);
    if (!target) return false;

    std::string current;
    const ReadResult read = ReadWholeFile(*target, current);
    // A file we cannot read is never replaced: its content would be lost.
    if (read == ReadResult::Failed) return false;

    struct stat old{};
    if (read == ReadResult::Ok) {
        if (::stat(target->c_str(), &old) != 0) return false;
        // Renaming would get round a read-only file; it must stay unchanged.
        // Checked before a write that changes nothing too, so a file that
        // cannot be written fails a command at its first write, whatever
        // that write sets.
        if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return false;
        if (::faccessat(AT_FDCWD, FolderOf(*target).c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    }

    const std::string updated = ini::SetValue(current, section, ident, value);
    if (read == ReadResult::Ok && updated == current) return true;

    std::string tempPath;
    Fd fd(CreateTemporary(*target, tempPath));
    if (fd.get() < 0) return false;

    bool ok = WriteAll(fd.get(), updated);
    if (ok && read == ReadResult::Ok) {
        // A filesystem without permission bits still takes the write.
        (void)::fchmod(fd.get(), old.st_mode & 07777);
    }
    ok = ok && ::fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && ::rename(tempPath.c_str(), target->c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }

    // Make the rename itself survive a power loss.
    Fd folder(::open(FolderOf(*target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) (void)::fsync(folder.get());
    return true;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) const
{
    std::string bytes;
    if (ReadWholeFile(fileName_, bytes) != ReadResult::Ok) return std::string(def);
    const std::optional<std::string> value =
        ini::FindValue(bytes, Utf8ToCp1250(section), Utf8ToCp1250(ident));
    return value ? Cp1250ToUtf8(*value) : std::string(def);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident, std::int32_t def) const
{
    std::int32_t value = def;
    return tk::TryStrToInt(ReadString(section, ident, ""), value) ? value : def;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void SetIniWriteFaultForTesting(std::function<bool()> fails) { g_writeFault = std::move(fails); }

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value)
{
    const bool faulted = g_writeFault && g_writeFault();
    if (faulted || !UpdateFile(fileName_, Utf8ToCp1250(section), Utf8ToCp1250(ident), Utf8ToCp1250(value)))
        throw tk::EIniFileException("Unable to write to " + fileName_);
    // Once is enough: leftovers come only from processes that are gone.
    if (!swept_) {
        swept_ = true;
        if (const std::optional<std::string> target = FinalTarget(fileName_)) RemoveStaleTemporaries(*target);
    }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value)
{
    WriteString(section, ident, tk::IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}
