/*
 * Reads the broker connection and the record's folder from the INI file, and the password from a
 * file of its own. ReadPublishSettings gathers the MQTT values, fills in defaults and passes them
 * to Unusable, which tests the strings with the Mosquitto library and hands back a message instead
 * of reporting it. Nothing returned means either that the part is not set up, which is silent, or
 * that a value was refused, which is reported. The password's path is settled here along with the
 * rest, but its content is read only by ReadPasswordFile.
 */
#include "publish/Settings.h"

#include "link/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "publish/Mosquitto.h"
#include "publish/Text.h"
#include "settings/IniFile.h"
#include "settings/TextForm.h"
#include "toolkit/Convert.h"

namespace publish {

namespace {

constexpr std::string_view kMqtt = "MQTT";
// Topics and client ids are MQTT strings: a two-byte length, then UTF-8.
constexpr std::size_t kLongestString = 65535;
// The longest of the endings the board puts after the topic.
constexpr std::string_view kLongestEnding = "/correction";

// A relative name is taken from `folder`: "ca.pem" in "/etc/board" gives "/etc/board/ca.pem". An
// empty name stays empty, because callers read an empty path as "not set".
std::string InFolder(const std::string& folder, const std::string& name)
{
    if (name.empty() || name.front() == '/' || folder.empty()) return name;
    return folder + "/" + name;
}

// The first control character (C0, DEL, C1): brokers refuse them, and
// they are not what anyone meant to type.
std::optional<char32_t> ControlIn(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = ini::DecodeUtf8(text, i, cp);
        // A byte that does not decode is stepped over, so the loop still moves on; StringFault
        // leaves malformed UTF-8 to the library's check.
        if (n == 0) {
            ++i;
            continue;
        }
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return cp;
        i += n;
    }
    return std::nullopt;
}

// What is wrong with `text` as an MQTT string once `after` follows it, or
// nothing.
std::optional<std::string> StringFault(const TMosquitto& lib, std::string_view text, std::string_view after = {})
{
    if (const auto c = ControlIn(text)) {
        std::string character;
        ini::AppendUtf8(character, *c);
        return "holds a control character (" + Printable(character) + ")";
    }
    // Measured with the ending on: "/correction" takes 11 bytes, so a topic may have at most 65524
    // of the 65535.
    const std::string whole = std::string(text) + std::string(after);
    if (whole.size() > kLongestString)
        return "is longer than MQTT allows (" + std::to_string(whole.size()) + " bytes" +
               (after.empty() ? std::string() : " with " + std::string(after) + " after it") + ", at most " +
               std::to_string(kLongestString) + ")";
    // The length test above also keeps this cast to int in range.
    if (lib.mosquitto_validate_utf8(whole.data(), static_cast<int>(whole.size())) != MOSQ_ERR_SUCCESS)
        return std::string("is no valid UTF-8 text");
    return std::nullopt;
}

std::string Refused(std::string_view key, std::string_view value, const std::string& fault)
{
    return "MQTT: " + std::string(key) + " '" + Printable(value) + "' " + fault + "; no connection to the broker";
}

} // namespace

void ReportToStandardError(const std::string& line) { WriteErrorLine(line); }

std::string HostName()
{
    // Zeroed and offered one byte short, so the name ends in a zero even if gethostname cuts it
    // without writing one.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
    return name;
}

std::optional<TPublishSettings> ReadPublishSettings(const TIniFile& ini, const std::string& hostName,
                                                    const std::string& folder, const TReport& report)
{
    TPublishSettings s;
    s.host = ini.ReadString(kMqtt, "Host", "");
    // Without a Host publishing is simply not set up, so nothing is reported, unlike at the
    // returns below.
    if (s.host.empty()) return std::nullopt;
    s.caFile = InFolder(folder, ini.ReadString(kMqtt, "CAFile", ""));
    s.user = ini.ReadString(kMqtt, "User", "");
    s.passwordFile = InFolder(folder, ini.ReadString(kMqtt, "PasswordFile", ""));

    const std::string port = ini.ReadString(kMqtt, "Port", "");
    // The usual MQTT ports: 1883 plain, 8883 for TLS once a CA file is named. An empty Port keeps
    // this default.
    std::int32_t number = s.caFile.empty() ? 1883 : 8883;
    if (!port.empty() && (!tk::TryStrToInt(port, number) || number < 1 || number > 65535)) {
        report("MQTT: Port " + port + " is no port number from 1 to 65535; no connection to the broker");
        return std::nullopt;
    }
    s.port = number;

    // Slashes at the end go, as the endings bring their own: "hall/line//" becomes "hall/line". A
    // lone "/" becomes empty, which Unusable then refuses.
    s.topic = ini.ReadString(kMqtt, "Topic", "morvex/" + hostName);
    while (!s.topic.empty() && s.topic.back() == '/') s.topic.pop_back();
    s.clientId = ini.ReadString(kMqtt, "ClientId", "morvex-" + hostName);
    // Here rather than on the thread: a broker refuses such values at every
    // try, and the board would try on for ever.
    if (const auto refused = Unusable(s)) {
        report(*refused);
        return std::nullopt;
    }

    // A door into the board: only an explicit 1 opens it.
    const std::string commands = tk::Trim(ini.ReadString(kMqtt, "Prikazy", ""));
    s.commands = commands == "1";
    // A wrong value here costs only the commands: the settings are still returned and the
    // connection goes ahead.
    if (!commands.empty() && commands != "0" && commands != "1")
        report("MQTT: Prikazy '" + Printable(commands) + "' is neither 0 nor 1; no command is taken");

    // MQTT 3.1.1 allows no password without a user name. A User without a PasswordFile passes.
    if (!s.passwordFile.empty() && s.user.empty()) {
        report("MQTT: PasswordFile needs a User; no connection to the broker");
        return std::nullopt;
    }
    if (!s.caFile.empty() && access(s.caFile.c_str(), R_OK) != 0) {
        report("MQTT: the CA file " + s.caFile + " cannot be read (" + std::strerror(errno) +
               "); no connection to the broker");
        return std::nullopt;
    }
    return s;
}

std::optional<std::string> Unusable(const TPublishSettings& s)
{
    std::string why;
    // Loaded first, since the checks below call into it; a library that cannot be loaded makes any
    // settings unusable.
    const TMosquitto* lib = OpenMosquitto(&why);
    if (!lib) return "MQTT: " + why + "; no connection to the broker";

    // Must come before the test for "$", as front() needs at least one character.
    if (s.topic.empty()) return Refused("Topic", s.topic, "is empty");
    if (auto fault = StringFault(*lib, s.topic, kLongestEnding)) return Refused("Topic", s.topic, *fault);
    if (lib->mosquitto_pub_topic_check2(s.topic.data(), s.topic.size()) != MOSQ_ERR_SUCCESS)
        return Refused("Topic", s.topic, "holds + or #, which only a subscription may hold");
    // Subscribers to "#" do not see such topics.
    if (s.topic.front() == '$') return Refused("Topic", s.topic, "begins with $, which brokers keep for their own topics");

    if (s.clientId.empty()) return Refused("ClientId", s.clientId, "is empty");
    if (auto fault = StringFault(*lib, s.clientId)) return Refused("ClientId", s.clientId, *fault);
    // An empty User passes, unlike an empty Topic or ClientId.
    if (auto fault = StringFault(*lib, s.user)) return Refused("User", s.user, *fault);
    return std::nullopt;
}

std::optional<TRecordSettings> ReadRecordSettings(const TIniFile& ini, const std::string& folder)
{
    // An empty Folder means no record is kept. Slashes at the end are cut only while more than one
    // character is left, so "/" stays the root.
    std::string where = ini.ReadString("Zaznam", "Folder", "");
    if (where.empty()) return std::nullopt;
    where = InFolder(folder, where);
    while (where.size() > 1 && where.back() == '/') where.pop_back();
    return TRecordSettings{where};
}

// Gives the file's first line as the password, or nothing after reporting why. An empty file gives
// an empty password, not a failure.
std::optional<std::string> ReadPasswordFile(const std::string& path, const TReport& report)
{
    const std::string refused = "; no connection to the broker";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        report("MQTT: the password file " + path + " cannot be read (" + std::strerror(errno) + ")" + refused);
        return std::nullopt;
    }
    struct stat st{};
    std::string bytes;
    // Asked of the open descriptor, so the type and mode belong to the very file that is read
    // below.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        report("MQTT: the password file " + path + " is no regular file" + refused);
    } else if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        report("MQTT: the password file " + path + " may be read by others (mode " + mode +
               "); make it the owner's alone (chmod 600)" + refused);
        ok = false;
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            // One read may bring only part of the file, so it goes on until read gives 0; a call
            // broken off by a signal is repeated.
            if (n > 0) { bytes.append(buffer, static_cast<std::size_t>(n)); continue; }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                report("MQTT: the password file " + path + " cannot be read (" + std::strerror(errno) + ")" + refused);
                ok = false;
            }
            break;
        }
        // Not memset, which the compiler may drop for a buffer that is not read again.
        explicit_bzero(buffer, sizeof buffer);
    }
    close(fd);
    if (!ok) {
        explicit_bzero(bytes.data(), bytes.size());
        return std::nullopt;
    }
    // Cuts at the first CR or LF, so "abc\r\n" gives "abc"; without a line end the whole content
    // counts. Spaces are kept.
    const std::size_t end = bytes.find_first_of("\r\n");
    std::string password = bytes.substr(0, end);
    explicit_bzero(bytes.data(), bytes.size());
    return password;
}

} // namespace publish
