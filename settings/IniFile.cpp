#include "settings/IniFile.h"

#include "settings/Cp1250.h"
#include "settings/IniText.h"
#include "settings/TextForm.h"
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
#include <vector>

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

// A file's body for the text rules, in the file's own form: a view of its
// bytes past the mark, or for UTF-16 the text decoded. Not `ok` when it
// does not decode; such a file is never replaced.
struct Body {
    ini::TextForm form = ini::TextForm::Cp1250;
    bool ok = true;
    std::string decoded;
    std::string_view text;
};

void TakeBody(std::string_view bytes, Body& body)
{
    body.form = ini::DetectForm(bytes);
    if (ini::IsUtf16(body.form)) {
        std::optional<std::string> decoded = ini::DecodeBody(body.form, bytes);
        body.ok = decoded.has_value();
        body.decoded = decoded ? std::move(*decoded) : std::string();
        body.text = body.decoded;
    } else {
        body.text = bytes.substr(ini::MarkSize(body.form));
    }
}

// Section, key or value as the body holds it.
std::string InForm(ini::TextForm form, std::string_view utf8)
{
    return ini::IsUtf8Body(form) ? ini::ValidUtf8(utf8) : Utf8ToCp1250(utf8);
}

// The file is the one this store wrote while it keeps its inode, size and
// modification time: see MarkWritten for why no change can keep all three.
bool IsWritten(const struct stat& st, const TIniFile::Written& written)
{
    return written.valid && S_ISREG(st.st_mode) && st.st_dev == written.dev && st.st_ino == written.ino &&
           st.st_size == written.size && st.st_mtim.tv_sec == written.mtime.tv_sec &&
           st.st_mtim.tv_nsec == written.mtime.tv_nsec;
}

// The file's bytes in `bytes`: the ones last written when the file is
// provably still them, else read into `buffer`. `st` gets the file's status.
ReadResult ReadCurrent(const std::string& path, const TIniFile::Written& written, std::string& buffer,
                       std::string_view& bytes, struct stat& st)
{
    buffer.clear();
    bytes = {};
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    if (::fstat(fd.get(), &st) != 0) return ReadResult::Failed;
    if (IsWritten(st, written)) {
        bytes = written.bytes;
        return ReadResult::Ok;
    }
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Failed; // EISDIR among others
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    bytes = buffer;
    return ReadResult::Ok;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the folder's names (a rename, a link) survive a power loss. Some
// file systems cannot flush a folder and say so; nothing is lost then.
bool FlushFolder(const std::string& folder)
{
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && (::fsync(fd.get()) == 0 || errno == EINVAL);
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

// A batch keeps the file's last flushed form under this second name until
// its own last form is flushed.
std::string GuardPath(const std::string& target, pid_t pid) { return target + ".old" + std::to_string(pid); }

// A power cut in the middle of a batch can leave the file empty: its newest
// form was renamed in place before its bytes reached the disk. The guard of
// that batch still holds the form flushed before it, and is put back. A
// guard beside a file that is whole is the leftover of a batch cut short by
// a kill, whose keys are each old or new, and goes once its writer is gone.
void RestoreCutBatch(const std::string& target)
{
    const std::string folder = FolderOf(target);
    const std::string prefix = target.substr(target.find_last_of('/') + 1) + ".old";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::pair<std::string, long>> guards;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view pidText = name.substr(prefix.size());
        if (pidText.empty() || pidText.size() > 10 || pidText.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        guards.emplace_back(folder + "/" + std::string(name), std::stol(std::string(pidText)));
    }
    ::closedir(dir);
    for (const auto& [guard, pid] : guards) {
        if (pid == ::getpid()) continue;
        struct stat st;
        const bool lost = ::stat(target.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode) && st.st_size == 0;
        if (lost) {
            if (::rename(guard.c_str(), target.c_str()) == 0) {
                (void)FlushFolder(folder);
            }
        } else if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            (void)::unlink(guard.c_str());
        }
    }
}

// Sets the modification time of the file just written a nanosecond back and
// gives its status. Any later change of the file, even one made in place
// within the same tick of the file system's clock, stamps it with that
// clock's now, which is later than the time set here, so an unchanged time
// proves the file unchanged. False when the time could not be set so.
bool MarkWritten(int fd, struct stat& st)
{
    if (::fstat(fd, &st) != 0) return false;
    const timespec stamped = st.st_mtim;
    timespec times[2] = {{0, UTIME_OMIT}, stamped};
    if (times[1].tv_nsec > 0) {
        --times[1].tv_nsec;
    } else {
        --times[1].tv_sec;
        times[1].tv_nsec = 999999999;
    }
    if (::futimens(fd, times) != 0 || ::fstat(fd, &st) != 0) return false;
    return st.st_mtim.tv_sec < stamped.tv_sec ||
           (st.st_mtim.tv_sec == stamped.tv_sec && st.st_mtim.tv_nsec < stamped.tv_nsec);
}

// Flushes the file and then its folder, so the last rename survives a
// power loss too; the guard, if any, goes once the file is safe.
bool FlushFileAndFolder(const std::string& target, std::string& guard)
{
    Fd file(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0 || ::fsync(file.get()) != 0) return false;
    if (!guard.empty()) {
        (void)::unlink(guard.c_str());
        guard.clear();
    }
    return FlushFolder(FolderOf(target));
}

// Puts the new file at `temp` in place of `target`, unflushed. Renaming over
// a file makes some file systems (ext4) write the new file out at once, which
// costs a save a disk write per key; swapping the two names does not. The
// guard keeps a power cut from leaving an empty file meanwhile.
bool SwapInPlace(const std::string& temp, const std::string& target)
{
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        (void)::unlink(temp.c_str());
        return true;
    }
    // A file system that cannot swap renames over, as outside a batch.
    return (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) && ::rename(temp.c_str(), target.c_str()) == 0;
}

// Sets one value (names and value in UTF-8) in the file at `path`; false when
// that cannot be done, in which case the file is as it was and no temporary
// file remains. Without
// `flush` the new file goes in place unflushed, behind a guard: a second
// name for the file as it was last flushed, made at the first write that
// changes it (see RestoreCutBatch). `written` follows the file this writes.
bool UpdateFile(const std::string& path, std::string_view section, std::string_view ident,
                std::string_view value, bool flush, TIniFile::Written& written, std::string& guard)
{
    const std::optional<std::string> target = FinalTarget(path);
    if (!target) return false;

    std::string buffer;
    std::string_view current;
    struct stat old{};
    const ReadResult read = ReadCurrent(*target, written, buffer, current, old);
    // A file we cannot read is never replaced: its content would be lost.
    if (read == ReadResult::Failed) return false;

    if (read == ReadResult::Ok) {
        // Renaming would get round a read-only file; it must stay unchanged.
        // Checked before a write that changes nothing too, so a file that
        // cannot be written fails a command at its first write, whatever
        // that write sets.
        if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) return false;
        if (::faccessat(AT_FDCWD, FolderOf(*target).c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    }

    // A new file is Windows-1250; any other keeps its form.
    Body body;
    TakeBody(current, body);
    if (!body.ok) return false;
    const std::string updatedBody = ini::SetValue(body.text, InForm(body.form, section), InForm(body.form, ident),
                                                  InForm(body.form, value));
    std::string updated = body.form == ini::TextForm::Cp1250 || body.form == ini::TextForm::Utf8
                              ? updatedBody
                              : ini::EncodeBody(body.form, updatedBody);
    if (read == ReadResult::Ok && updated == current) return true;

    if (!flush && read == ReadResult::Ok && guard.empty()) {
        const std::string name = GuardPath(*target, ::getpid());
        (void)::unlink(name.c_str());
        // Without a second name (a file system with no hard links) the file
        // is renamed over, which is as safe as that file system makes it.
        if (::link(target->c_str(), name.c_str()) == 0) guard = name;
    }

    std::string tempPath;
    Fd fd(CreateTemporary(*target, tempPath));
    if (fd.get() < 0) return false;

    bool ok = WriteAll(fd.get(), updated);
    if (ok && read == ReadResult::Ok) {
        // A filesystem without permission bits still takes the write.
        (void)::fchmod(fd.get(), old.st_mode & 07777);
    }
    // Renaming keeps the inode, its size and its modification time.
    struct stat now{};
    const bool known = ok && MarkWritten(fd.get(), now);
    if (ok && flush) ok = ::fsync(fd.get()) == 0;
    ok = ::close(fd.release()) == 0 && ok;
    if (ok) {
        ok = !flush && !guard.empty() && read == ReadResult::Ok ? SwapInPlace(tempPath, *target)
                                                                : ::rename(tempPath.c_str(), target->c_str()) == 0;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    written = {};
    if (known) written = {true, now.st_dev, now.st_ino, now.st_size, now.st_mtim, std::move(updated)};

    if (flush) {
        // Make the rename itself survive a power loss.
        (void)FlushFolder(FolderOf(*target));
    }
    return true;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) const
{
    Restore();
    std::string buffer;
    std::string_view bytes;
    struct stat st{};
    if (ReadCurrent(fileName_, written_, buffer, bytes, st) != ReadResult::Ok) return std::string(def);
    Body body;
    TakeBody(bytes, body);
    if (!body.ok) return std::string(def);
    const bool utf8 = ini::IsUtf8Body(body.form);
    const std::optional<std::string> value =
        ini::FindValue(body.text, InForm(body.form, section), InForm(body.form, ident), utf8);
    if (!value) return std::string(def);
    return utf8 ? *value : Cp1250ToUtf8(*value);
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
    Restore();
    const bool faulted = g_writeFault && g_writeFault();
    const bool flush = batchDepth_ == 0;
    if (faulted || !UpdateFile(fileName_, section, ident, value, flush,
                               written_, guard_))
        throw tk::EIniFileException("Unable to write to " + fileName_);
    if (!flush) unflushed_ = true;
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

void TIniFile::Restore() const
{
    if (restored_) return;
    restored_ = true;
    if (const std::optional<std::string> target = FinalTarget(fileName_)) RestoreCutBatch(*target);
}

bool TIniFile::Flush()
{
    unflushed_ = false;
    const std::optional<std::string> target = FinalTarget(fileName_);
    return target && FlushFileAndFolder(*target, guard_);
}

TIniFile::TBatch::TBatch(TIniFile& ini) : ini_(ini) { ++ini_.batchDepth_; }

TIniFile::TBatch::~TBatch()
{
    if (done_) return;
    if (--ini_.batchDepth_ == 0 && ini_.unflushed_) (void)ini_.Flush();
}

void TIniFile::TBatch::Commit()
{
    if (done_) return;
    done_ = true;
    if (--ini_.batchDepth_ == 0 && ini_.unflushed_ && !ini_.Flush())
        throw tk::EIniFileException("Unable to write to " + ini_.fileName_);
}
