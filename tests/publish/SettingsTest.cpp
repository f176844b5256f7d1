/*
 * Checks what is read from the board's ini file for publishing and recording, and which values are
 * refused before a connection is tried. Most tests write an ini text into a temporary folder, read
 * it through TIniFile and compare the resulting settings, or the one line said in their place. The
 * checks on topic, client id and user also fill a TPublishSettings by hand, pass it to Unusable
 * and then to a TPublisher, which has to say the same line. The password file is read by a call of
 * its own, and its mode bits are checked there.
 */
#include "publish/Settings.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "publish/Publisher.h"
#include "settings/IniFile.h"
#include "tests/publish/Broker.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"

namespace publish {
namespace {

// A missing or empty Host means no publishing and is no error, so nothing is said. Any other value
// that cannot be used yields no settings and one line.
TEST(PublishSettings, KeysAndTheirDefaults)
{
    struct Row {
        const char* ini;
        const char* expected;  // host port topic client user passwordFile caFile, or the line said
    };
    // Section and key names are matched without regard to case, and blanks around a value are
    // dropped. The port is 1883, or 8883 once a CAFile is given, unless Port says otherwise. Topic
    // and client id default to names built from the "line7" passed in. A slash at the end of a
    // topic goes, and a relative path is taken from the folder while an absolute one stays. A User
    // may come without a PasswordFile, but not the other way round.
    const Row rows[] = {
        {"", "none"},
        {"[MQTT]\nHost=\n", "none"},
        {"[MQTT]\nHost=broker\n", "broker 1883 morvex/line7 morvex-line7 - - -"},
        {"[mqtt]\nhost = broker \nCAFile=ca.crt\n", "broker 8883 morvex/line7 morvex-line7 - - F/ca.crt"},
        {"[MQTT]\nHost=10.0.0.5\nPort=1884\nCAFile=/dev/null\nTopic=ia/acme/plzen/line7/\nClientId=b7\n"
         "User=board\nPasswordFile=pw\n",
         "10.0.0.5 1884 ia/acme/plzen/line7 b7 board F/pw /dev/null"},
        {"[MQTT]\nHost=broker\nUser=board\n", "broker 1883 morvex/line7 morvex-line7 board - -"},
        {"[MQTT]\nHost=broker\nPort=0\n", "MQTT: Port 0 is no port number from 1 to 65535; no connection to the broker"},
        {"[MQTT]\nHost=broker\nPort=x\n", "MQTT: Port x is no port number from 1 to 65535; no connection to the broker"},
        {"[MQTT]\nHost=broker\nTopic=a/#\n",
         "MQTT: Topic 'a/#' holds + or #, which only a subscription may hold; no connection to the broker"},
        {"[MQTT]\nHost=broker\nTopic=line\t7\n",
         "MQTT: Topic 'line\\t7' holds a control character (\\t); no connection to the broker"},
        // Windows-1250 has no character at 0x81: it reads as U+0081.
        {"[MQTT]\nHost=broker\nClientId=b\x81\n",
         "MQTT: ClientId 'b\\u0081' holds a control character (\\u0081); no connection to the broker"},
        {"[MQTT]\nHost=broker\nClientId=\n", "MQTT: ClientId '' is empty; no connection to the broker"},
        {"[MQTT]\nHost=broker\nPasswordFile=pw\n", "MQTT: PasswordFile needs a User; no connection to the broker"},
        {"[MQTT]\nHost=broker\nCAFile=missing.crt\n",
         "MQTT: the CA file F/missing.crt cannot be read (No such file or directory); no connection to the broker"},
    };
    TempDir dir;
    const std::string folder = dir.Path().string();
    // The CA file only has to be readable at this point: a single dash is no certificate, and the
    // row that names it is still accepted.
    WriteFileBytes(dir.File("ca.crt"), "-");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ini);
        WriteFileBytes(dir.File("board.ini"), r.ini);
        TIniFile ini(dir.File("board.ini"));
        std::vector<std::string> said;
        const auto s = ReadPublishSettings(ini, "line7", folder, [&](const std::string& l) { said.push_back(l); });
        // The test's folder reads "F".
        const auto shorten = [&](std::string text) {
            // The search starts from the front each time, which ends because the folder's path is
            // longer than the "F" put in its place. An empty text becomes "-", so that a missing
            // user or file still fills its column.
            for (std::size_t at; (at = text.find(folder)) != std::string::npos;) text.replace(at, folder.size(), "F");
            return text.empty() ? std::string("-") : text;
        };
        std::string seen = said.empty() ? "none" : said[0];
        if (s)
            seen = s->host + " " + std::to_string(s->port) + " " + s->topic + " " + s->clientId + " " + shorten(s->user) +
                   " " + shorten(s->passwordFile) + " " + shorten(s->caFile);
        // Shortened once more for the messages, which may hold the folder's path; fields already
        // shortened are not changed by it.
        EXPECT_EQ(shorten(seen), r.expected);
        EXPECT_LE(said.size(), 1u);
    }
}

// Commands open a door into the board: only an explicit 1 opens it, and a
// value that might have been meant to is said, and keeps it shut.
TEST(PublishSettings, CommandsOnlyWithPrikazyOne)
{
    struct Row {
        // A null value leaves the whole line out of the file, while "" writes the key with nothing
        // after the equals sign; both mean no commands, and neither is worth a message.
        const char* value;  // none: no key
        bool commands;
        const char* said;
    };
    const Row rows[] = {
        {nullptr, false, nullptr},
        {"", false, nullptr},
        {"0", false, nullptr},
        {"1", true, nullptr},
        {" 1 ", true, nullptr},
        {"2", false, "MQTT: Prikazy '2' is neither 0 nor 1; no command is taken"},
        {"ano", false, "MQTT: Prikazy 'ano' is neither 0 nor 1; no command is taken"},
        {"true", false, "MQTT: Prikazy 'true' is neither 0 nor 1; no command is taken"},
    };
    TempDir dir;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value ? r.value : "(none)");
        // Host is given in all rows, because without it there would be no settings to look at.
        WriteFileBytes(dir.File("board.ini"),
                       std::string("[MQTT]\nHost=broker\n") + (r.value ? "Prikazy=" + std::string(r.value) + "\n" : ""));
        TIniFile ini(dir.File("board.ini"));
        std::vector<std::string> said;
        const auto s = ReadPublishSettings(ini, "line7", dir.Path().string(),
                                           [&](const std::string& l) { said.push_back(l); });
        // A bad Prikazy closes only the commands; the settings stay usable and the board still
        // publishes.
        ASSERT_TRUE(s);
        EXPECT_EQ(s->commands, r.commands);
        EXPECT_EQ(said, r.said ? std::vector<std::string>{r.said} : std::vector<std::string>{});
    }
}

// What MQTT or a broker would refuse, or what nobody could use, is refused
// before any thread starts, in one line that names the key and shows the
// value so that the line stays one line.
TEST(PublishSettings, TopicsAndClientIdsMqttRefuses)
{
    // An MQTT string carries its length in two bytes, so 65535 is the most it can hold.
    const std::string longest(65535, 'c');
    // The longest topic that still leaves room for the suffix: 65535 - 11 = 65524 bytes. One more
    // gives 65525 + 11 = 65536 and is refused, although the topic alone would fit.
    const std::string roomy(65535 - std::string("/correction").size(), 't');
    struct Row {
        const char* key;
        std::string value;
        std::string said;  // after "MQTT: ", before "; no connection to the broker"; empty: taken
    };
    const Row rows[] = {
        {"Topic", "line\t7", "Topic 'line\\t7' holds a control character (\\t)"},
        {"Topic", "line\x7f", "Topic 'line\\x7f' holds a control character (\\x7f)"},
        {"Topic", "line\xc2\x81", "Topic 'line\\u0081' holds a control character (\\u0081)"},
        {"Topic", "line\n7", "Topic 'line\\n7' holds a control character (\\n)"},
        {"Topic", "line\xff", "Topic 'line\\xff' is no valid UTF-8 text"},
        {"Topic", "", "Topic '' is empty"},
        {"Topic", "a/+/b", "Topic 'a/+/b' holds + or #, which only a subscription may hold"},
        {"Topic", "a#", "Topic 'a#' holds + or #, which only a subscription may hold"},
        {"Topic", "$SYS/line", "Topic '$SYS/line' begins with $, which brokers keep for their own topics"},
        {"Topic", roomy + "t", "Topic '" + std::string(80, 't') +
                                   "...' is longer than MQTT allows (65536 bytes with /correction after it, at most 65535)"},
        {"Topic", roomy, ""},
        {"Topic", "ia/acme/plzeň/linka 7", ""},
        {"ClientId", "", "ClientId '' is empty"},
        {"ClientId", "b\t7", "ClientId 'b\\t7' holds a control character (\\t)"},
        {"ClientId", "b\x7f", "ClientId 'b\\x7f' holds a control character (\\x7f)"},
        {"ClientId", "b\xc2\x81", "ClientId 'b\\u0081' holds a control character (\\u0081)"},
        {"ClientId", "b\xc3", "ClientId 'b\\xc3' is no valid UTF-8 text"},
        {"ClientId", longest + "c", "ClientId '" + std::string(80, 'c') +
                                        "...' is longer than MQTT allows (65536 bytes, at most 65535)"},
        {"ClientId", longest, ""},
        {"ClientId", "linka-7+#", ""},
        {"User", "board\x1b", "User 'board\\x1b' holds a control character (\\x1b)"},
    };
    for (const Row& r : rows) {
        // Cut to 40 bytes, since some values are 64 KB long.
        SCOPED_TRACE(std::string(r.key) + " " + r.value.substr(0, 40));
        // The other fields get usable values, so that a refusal can come only from the one under
        // test.
        TPublishSettings s;
        s.host = "127.0.0.1";
        s.port = FreePort();
        s.topic = "plant/line7";
        s.clientId = "line7";
        const std::string key = r.key;
        // A reference to the field itself, so the assignment below changes s; a key that is
        // neither Topic nor ClientId means the user.
        std::string& value = key == "Topic" ? s.topic : key == "ClientId" ? s.clientId : s.user;
        value = r.value;
        const auto refused = Unusable(s);
        if (r.said.empty()) {
            // The message is evaluated only when the expectation fails, which is just when
            // `refused` holds a value.
            EXPECT_FALSE(refused) << *refused;
            continue;
        }
        ASSERT_TRUE(refused);
        EXPECT_EQ(*refused, "MQTT: " + r.said + "; no connection to the broker");

        // A publisher given them all the same says that line and never
        // tries to connect.
        std::mutex lock;
        // Declared outside the block below, as the publisher's callback uses both until the
        // publisher is destroyed. The lock is needed because the callback may run on another
        // thread than the test.
        std::vector<std::string> said;
        {
            TPublisher publisher(s, "", [&](const std::string& l) {
                std::lock_guard<std::mutex> hold(lock);
                said.push_back(l);
            });
            ASSERT_TRUE(Eventually([&] {
                std::lock_guard<std::mutex> hold(lock);
                return !said.empty();
            }));
            // Looked at after the message has come, when the publisher has already judged the
            // settings.
            EXPECT_EQ(publisher.Status().attempts, 0);
        }
        // The publisher is gone by now, so the list is read without the lock, and a line said
        // during its shutdown would be counted too.
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], *refused);
    }
}

// A relative folder is joined to the base given and loses its slash at the end, an absolute one is
// kept, and without the section there are no record settings.
TEST(PublishSettings, RecordFolder)
{
    TempDir dir;
    WriteFileBytes(dir.File("board.ini"), "[Zaznam]\nFolder=zaznam/\n");
    // One object serves all three texts: the later expectations hold only because it picks up the
    // file's new content after each write.
    TIniFile ini(dir.File("board.ini"));
    EXPECT_EQ(ReadRecordSettings(ini, "/opt/board")->folder, "/opt/board/zaznam");
    WriteFileBytes(dir.File("board.ini"), "[Zaznam]\nFolder=/var/lib/zaznam\n");
    EXPECT_EQ(ReadRecordSettings(ini, "/opt/board")->folder, "/var/lib/zaznam");
    WriteFileBytes(dir.File("board.ini"), "[Program]\nPlan=5\n");
    EXPECT_FALSE(ReadRecordSettings(ini, "/opt/board"));
}

// The mode bits decide, not whether this process may read the file: the
// tests run as root, who may read anything.
TEST(PasswordFile, OnlyTheOwnersFileIsTaken)
{
    struct Row {
        const char* name;
        mode_t mode;  // 0: no file; 1: a folder in its place
        const char* said;
    };
    // A read bit for the group or for others is enough to refuse the file; the owner may do
    // without the write bit, as 0400 shows.
    const Row rows[] = {
        {"owner only", 0600, nullptr},
        {"owner read only", 0400, nullptr},
        {"others may read", 0644, "may be read by others (mode 0644); make it the owner's alone (chmod 600)"},
        {"the group may read", 0640, "may be read by others (mode 0640)"},
        {"missing", 0, "cannot be read (No such file or directory); no connection to the broker"},
        {"a folder", 1, "is no regular file; no connection to the broker"},
    };
    TempDir dir;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = dir.File(std::string(r.name) + ".pw");
        if (r.mode == 1) {
            std::filesystem::create_directory(path);
        } else if (r.mode != 0) {
            // The password is the first line without its line end, so the CR and the second line
            // must not show up in it.
            WriteFileBytes(path, "Tajné-heslo;1\r\nsecond line\n");
            // Set explicitly, because the mode of a newly created file depends on the process's
            // umask.
            chmod(path.c_str(), r.mode);
        }
        std::vector<std::string> said;
        const auto pw = ReadPasswordFile(path, [&](const std::string& l) { said.push_back(l); });
        if (!r.said) {
            EXPECT_EQ(pw, "Tajné-heslo;1");
            EXPECT_TRUE(said.empty());
            continue;
        }
        // No password at all comes back on a refusal, so a caller cannot go on with one from a
        // file others may read.
        EXPECT_FALSE(pw);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_TRUE(said[0].starts_with("MQTT: the password file " + path + " ")) << said[0];
        EXPECT_NE(said[0].find(r.said), std::string::npos) << said[0];
        EXPECT_EQ(said[0].find("Tajné"), std::string::npos) << "the password is never said";
    }
}

} // namespace
} // namespace publish
