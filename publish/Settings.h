#pragma once
// Sections "MQTT" and "Zaznam" of the settings file. Without them the board
// publishes nothing and writes no record. What cannot be used is reported,
// one line each, and leaves that part off.
#include <functional>
#include <optional>
#include <string>

class TIniFile;

namespace publish {

// Takes one line of what the board has to say about its outputs.
using TReport = std::function<void(const std::string& line)>;
// The shared standard-error writer: one write a line, never waiting.
void ReportToStandardError(const std::string& line);

struct TPublishSettings {
    std::string host;
    int port = 1883;
    std::string topic;     // no slash at its end
    std::string clientId;
    std::string user;
    std::string passwordFile;
    std::string caFile;    // TLS when set
    bool commands = false; // "Prikazy"=1: orders taken on <Topic>/set
    // Not from the file: the board found where its record left the count,
    // so the pieces made while it was off may follow. Before its first
    // state goes out, the publisher reads its last one from the broker, to
    // send only what its last run had not sent.
    bool resumes = false;
};

// Relative file names are taken from `folder`, the settings file's own.
// Opens libmosquitto when the section names a host, for its checks.
std::optional<TPublishSettings> ReadPublishSettings(const TIniFile& ini, const std::string& hostName,
                                                    const std::string& folder, const TReport& report);

// Why MQTT cannot take the topic (with any of the board's endings), the
// client id or the user name: one line naming the key and showing the
// value, as the board says it. None when MQTT takes them.
std::optional<std::string> Unusable(const TPublishSettings& s);

struct TRecordSettings {
    std::string folder;
};
std::optional<TRecordSettings> ReadRecordSettings(const TIniFile& ini, const std::string& folder);

// The password: the file's first line. None, reported, when the file cannot
// be read or its mode lets anyone but its owner read it.
std::optional<std::string> ReadPasswordFile(const std::string& path, const TReport& report);

std::string HostName();

} // namespace publish
