#pragma once
// The settings store: one INI file, changed on disk by every write before the
// write returns, and read as it is on disk by every read. The bytes last
// written are kept only for as long as the file is provably the one written
// (same inode, size and times), so a hand edit made while the board runs is
// seen by the next read.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

class TIniFile {
public:
    // Touches no file: a missing file, or even a missing folder, goes
    // unnoticed until the first write.
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return fileName_; }

    // All texts are UTF-8 here; the file holds Windows-1250. Reads never
    // fail: a missing or unreadable file, section or key gives the default.
    std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) const;
    // The text read as an integer (hex prefixes and all, see tk::TryStrToInt);
    // empty or not a number gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view ident, std::int32_t def) const;
    // Non-zero means set.
    bool ReadBool(std::string_view section, std::string_view ident, bool def) const;

    // Each write replaces the file as a whole (a new file renamed over the
    // old one), so a crash leaves either the old or the new file. A write that
    // cannot be made throws tk::EIniFileException("Unable to write to <path>")
    // and leaves the file as it was. CR and LF in a value become blanks.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
    void WriteBool(std::string_view section, std::string_view ident, bool value);

    // While a batch lives, writes wait for the disk only once: at Commit,
    // which flushes the file and its folder and throws as a write does when
    // that fails. Each write still replaces the file whole, so a reader or a
    // killed board sees every key old or new; a power cut before Commit can
    // lose the keys written since the batch began, never the file. A batch
    // left without Commit (a write threw) flushes what was written, quietly.
    // Batches nest; the outermost one flushes.
    class TBatch {
    public:
        explicit TBatch(TIniFile& ini);
        TBatch(const TBatch&) = delete;
        TBatch& operator=(const TBatch&) = delete;
        ~TBatch();
        void Commit();
    private:
        TIniFile& ini_;
        bool done_ = false;
    };

    // The file as this store last wrote it; its bytes stand for the file
    // while the file is provably still that one.
    struct Written {
        bool valid = false;
        dev_t dev{};
        ino_t ino{};
        off_t size{};
        timespec mtime{};
        std::string bytes;
    };

private:
    bool Flush();
    // Once, before the first read or write: puts back the file a power cut
    // took in the middle of a batch.
    void Restore() const;

    std::string fileName_;
    bool swept_ = false; // stale temporary files of crashed writers removed
    int batchDepth_ = 0;
    bool unflushed_ = false;
    std::string guard_; // the file's flushed form, named while a batch runs
    mutable bool restored_ = false;
    Written written_;
};

// Tests make writes fail as a full disk or a read-only file would: a write
// for which `fails` answers true throws and leaves the file as it was. An
// empty function ends it.
void SetIniWriteFaultForTesting(std::function<bool()> fails);

// The process's one store, created at start-up and never released.
extern TIniFile* Settings;
