#pragma once
// The settings store: one INI file, read afresh on every read and changed on
// disk by every write before the write returns. No copy of the file is kept,
// so a hand edit made while the board runs is seen by the next read.
#include <cstdint>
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

private:
    std::string fileName_;
    bool swept_ = false; // stale temporary files of crashed writers removed
};

// Tests make writes fail as a full disk or a read-only file would: a write
// for which `fails` answers true throws and leaves the file as it was. An
// empty function ends it.
void SetIniWriteFaultForTesting(std::function<bool()> fails);

// The process's one store, created at start-up and never released.
extern TIniFile* Settings;
