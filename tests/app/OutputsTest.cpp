/*
 * Runs the whole board on settings written by the test and checks what leaves it: the CSV record,
 * the MQTT messages, the lines on standard error and the threads behind them. A test puts a count
 * into the shared state as the link would, and the refresh tick, called directly or run by the
 * event loop, carries it into the fields and the outputs. The clock, the input hook and the shared
 * count are global to the process, so they are set before the step that is to see them. Destroying
 * the board writes the closing line of the record, so the files are read after that.
 */
#include <QTest>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Outputs.h"
#include "link/Modbus.h"
#include "tests/app/BoardFixture.h"
#include "tests/publish/Broker.h"
#include "tests/publish/Zone.h"
#include "tests/support/PublishedCount.h"
#include "tests/support/ScriptedDevice.h"
#include "toolkit/Convert.h"
#include "app/Format.h"

namespace {

// The names of this process's threads.
std::vector<std::string> ThreadNames()
{
    // Linux keeps one folder per thread under /proc/self/task, with the thread's name in "comm".
    // The name ends in a newline, which getline takes off, so names can be compared whole.
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.push_back(name);
    }
    return names;
}

// A snapshot: it tells what runs at the moment of the call and does not wait for a thread to start
// or end.
bool HasThread(const std::string& name)
{
    const auto names = ThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Standard error into a file for as long as it lives, read while the
// board's threads write to it.
class StandardErrorInFile {
public:
    // Works on descriptor 2 itself, so text from any thread and from C or C++ streams lands in the
    // file. The flush comes first, to send text already buffered to the old target, and the old
    // target is duplicated before dup2 replaces it.
    explicit StandardErrorInFile(std::string path) : path_(std::move(path))
    {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, 2);
        // Descriptor 2 now refers to the same open file, so this second descriptor is no longer
        // needed.
        close(fd);
    }
    // Flushes while descriptor 2 still points at the file, then puts the saved target back.
    // Reversed, buffered text would end up on the real standard error.
    ~StandardErrorInFile()
    {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    std::string Text() const { return ReadFileBytes(path_); }
    int Lines(const std::string& start) const
    {
        std::istringstream in(Text());
        int n = 0;
        for (std::string l; std::getline(in, l);) n += l.starts_with(start);
        return n;
    }

private:
    std::string path_;
    int saved_ = -1;
};

// Holds the steps the tests share: a count as the link delivers it, a clock that stands still and
// a prepared answer to the input box.
class OutputsTest : public BoardFixture {
protected:
    // A read of the device: its count, and the last correction the device
    // had taken before it.
    void LinkDelivers(std::int32_t count, std::uint32_t confirmed = 0)
    {
        {
            // The count and its origin change under one lock, so a reader that holds it cannot
            // pair a new count with the confirmation of an older one.
            std::lock_guard<std::mutex> hold(*CountLock);
            SharedCount = count;
            SharedOrigin.device = 1;
            SharedOrigin.confirmed = confirmed;
        }
        Link->LinkOk = 1;
    }
    // The board's clock at a local time of 5 March 2026 (winter, +01:00).
    void ClockAt(int hour, int minute, int second)
    {
        // tm_year counts from 1900 and tm_mon from 0, so 2 is March. With tm_isdst at -1, mktime
        // works out from the time zone in force whether summer time applies.
        std::tm t{};
        t.tm_year = 2026 - 1900;
        t.tm_mon = 2;
        t.tm_mday = 5;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        const std::time_t at = std::mktime(&t);
        // The time is captured by value: the clock stands at that second until the next call,
        // however long the test takes.
        SetBoardClockForTesting([at] { return at; });
    }
    // Stands in for the input box: it fills in the text and returns true, as if the entry had been
    // confirmed. It stays in place for later entries until another answer is set.
    void Answer(const QString& answer)
    {
        tk::SetInputQueryHook([answer](const QString&, const QString&, QString& value) {
            value = answer;
            return true;
        });
    }
    // Takes the fixed clock away before the base class cleans up, so it does not leak into the
    // next test.
    void TearDown() override
    {
        SetBoardClockForTesting({});
        BoardFixture::TearDown();
    }
    // A member, so the time zone is in force before a test body calls mktime through ClockAt.
    Zone zone{kPrague};
};

// The sections are present but lack what would switch them on: [Zaznam] has no Folder and [MQTT]
// an empty Host.
TEST_F(OutputsTest, WithoutTheirSectionsNothingStartsAndNothingIsWritten)
{
    WriteSettings("[Program]\r\nPlan=100\r\n[Zaznam]\r\n[MQTT]\r\nHost=\r\n");
    TFormMain& b = Build();
    LinkDelivers(5);
    b.TimerRunTimer(nullptr);
    EXPECT_EQ(b.Outputs, nullptr);
    EXPECT_FALSE(HasThread("mqtt"));
    EXPECT_FALSE(HasThread("record"));
    // Destroyed before the folder is listed, so a file written at the end would be caught too.
    board.reset();
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(dir.Path())) files.push_back(f.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"board.ini"});
}

// The record, written through the refresh tick and the entries on the
// board's clock: what it holds is what the fields showed.
TEST_F(OutputsTest, TheRecordFollowsTheFieldsAndTheEntries)
{
    // The semicolon in the product's name is also the separator of the record, which is why the
    // expected lines carry the name in quotes.
    WriteSettings("[Program]\r\nPlan=1000\r\nVyrobek=Šroub; M8\r\n[Zaznam]\r\nFolder=zaznam\r\n");
    std::filesystem::create_directory(dir.File("zaznam"));
    ClockAt(9, 58, 0);
    TFormMain& b = Build();
    ASSERT_NE(b.Outputs, nullptr);
    EXPECT_TRUE(HasThread("record"));
    EXPECT_FALSE(HasThread("mqtt"));
    LinkDelivers(100);
    b.TimerRunTimer(nullptr);
    ClockAt(9, 58, 30);
    LinkDelivers(104);
    b.TimerRunTimer(nullptr);

    Answer(QStringLiteral("50"));
    tk::Guard([&] { b.EditVyrobenoDblClick(nullptr); });
    // The device has not confirmed the correction yet. The record shows it at 09:59:00, the tick
    // with the confirmation, not at 09:58:30 when it was entered.
    b.TimerRunTimer(nullptr);  // on its way to the device
    ClockAt(9, 59, 0);
    // The new count arrives together with confirmation number 1, that of the first correction;
    // this pair is what gets the correction booked.
    LinkDelivers(50, 1);
    b.TimerRunTimer(nullptr);
    Answer(QStringLiteral("1200"));
    tk::Guard([&] { b.EditPlanDblClick(nullptr); });
    ClockAt(9, 59, 30);
    LinkDelivers(53);
    b.TimerRunTimer(nullptr);
    // The first tick at the full hour closes the piece of record since 09:58 with an "hodina"
    // line.
    ClockAt(10, 0, 0);
    b.TimerRunTimer(nullptr);
    // Copied now, because b refers to a board that the reset below destroys.
    const QString shown = b.EditVyrobeno->Text() + "|" + b.EditZbyva->Text();
    ClockAt(10, 0, 20);
    board.reset();  // the clean end, "konec"

    // Opened as binary to keep the carriage returns. getline removes the newline only, so each
    // expected line ends in \r.
    std::ifstream in(dir.File("zaznam/2026-03-05.csv"), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], std::string("\xEF\xBB\xBF") + publish::kRecordHeader + "\r");
    EXPECT_EQ(lines[1], "2026-03-05T09:58:00+01:00;spuštění;;;100;1000;900;;;;\"Šroub; M8\";\r");
    EXPECT_EQ(lines[2], "2026-03-05T09:59:00+01:00;korekce;;;50;1000;950;;104;50;\"Šroub; M8\";obsluha\r");
    // The remaining count is still 1000 - 50 = 950: no tick has run since the plan became 1200.
    // The next line has 1200 - 53 = 1147.
    EXPECT_EQ(lines[3], "2026-03-05T09:59:00+01:00;plán;;;50;1200;950;;1000;1200;\"Šroub; M8\";obsluha\r");
    // The 7 pieces are 100 to 104 before the correction and 50 to 53 after it. The jump from 104
    // to 50 does not count as production.
    EXPECT_EQ(lines[4], "2026-03-05T10:00:00+01:00;hodina;2026-03-05T09:58:00+01:00;7;53;1200;1147;0;;;\"Šroub; M8\";\r");
    EXPECT_EQ(lines[5], "2026-03-05T10:00:20+01:00;konec;2026-03-05T10:00:00+01:00;0;53;1200;1147;0;;;\"Šroub; M8\";\r");
    EXPECT_EQ(shown, QStringLiteral("    53|  1147")) << "the fields showed what the record holds";
}

// The board started after a kill: the end of its record read back, the
// line the kill cut short removed, and the pieces since its last hour in a
// line of their own before the start's.
TEST_F(OutputsTest, AStartTakesOnFromWhereTheRecordLeftTheCount)
{
    WriteSettings("[Program]\r\nPlan=1000\r\nVyrobek=Šroub M8\r\n[Zaznam]\r\nFolder=zaznam\r\n");
    std::filesystem::create_directory(dir.File("zaznam"));
    const std::string head = std::string("\xEF\xBB\xBF") + publish::kRecordHeader + "\r\n";
    const std::string hour = "2026-03-05T09:00:00+01:00;hodina;2026-03-05T08:00:00+01:00;40;100;1000;900;0;;;Šroub M8;\r\n";
    // The tail has 15 bytes and no line end, which marks it as cut short. The whole line before it
    // ends at a count of 100.
    WriteFileBytes(dir.File("zaznam/2026-03-05.csv"), head + hour + "2026-03-05T09:3");
    ClockAt(9, 58, 0);
    // Set up before the board is built, so that a message said while the record is opened is
    // caught.
    StandardErrorInFile err(dir.File("stderr.txt"));
    TFormMain& b = Build();
    LinkDelivers(130);
    b.TimerRunTimer(nullptr);
    board.reset();

    // The count went from 100 to 130 while no board was writing, so the "výpadek" line has 30
    // pieces and 1000 - 130 = 870 left. The closing line then has 0, since nothing was added after
    // the start.
    EXPECT_EQ(ReadFileBytes(dir.File("zaznam/2026-03-05.csv")),
              head + hour +
                  "2026-03-05T09:58:00+01:00;výpadek;2026-03-05T09:00:00+01:00;30;130;1000;870;;;;Šroub M8;\r\n"
                  "2026-03-05T09:58:00+01:00;spuštění;;;130;1000;870;;;;Šroub M8;\r\n"
                  "2026-03-05T09:58:00+01:00;konec;2026-03-05T09:58:00+01:00;0;130;1000;870;0;;;Šroub M8;\r\n");
    EXPECT_EQ(err.Lines("record: "), 1) << err.Text();
    EXPECT_NE(err.Text().find("2026-03-05.csv ended in 15 byte(s) of a line not whole, now removed"), std::string::npos)
        << err.Text();
}

TEST_F(OutputsTest, APasswordFileOthersMayReadIsSaidAndTheBoardGoesOn)
{
    WriteFileBytes(dir.File("pw"), "x\n");
    chmod(dir.File("pw").c_str(), 0644);
    WriteSettings("[MQTT]\r\nHost=127.0.0.1\r\nUser=board\r\nPasswordFile=pw\r\n");
    // The capture spans the building of the board alone: the refusal has to be said by then.
    testing::internal::CaptureStderr();
    TFormMain& b = Build();
    // Beside the link's line about its port: the one line of the publisher.
    std::istringstream said(testing::internal::GetCapturedStderr());
    std::vector<std::string> mqttLines;
    for (std::string line; std::getline(said, line);)
        if (line.rfind("MQTT:", 0) == 0) mqttLines.push_back(line);
    EXPECT_EQ(mqttLines, std::vector<std::string>{"MQTT: the password file " + dir.File("pw") +
                                                  " may be read by others (mode 0644); make it the owner's alone "
                                                  "(chmod 600); no connection to the broker"});
    EXPECT_EQ(b.Outputs, nullptr);
    EXPECT_FALSE(HasThread("mqtt"));
    LinkDelivers(12);
    // No tick is called here. qWaitFor runs the event loop, so the field changes only if the
    // board's own timer works without a publisher.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.EditVyrobeno->Text() == QStringLiteral("    12"); }, 10000));
}

TEST_F(OutputsTest, ABrokerThatCannotBeHadIsSaidOnceAndTheBoardGoesOn)
{
    TempDir brokerFolder;
    Broker broker(brokerFolder.Path(), Broker::Kind::Passwords);
    const std::string port = std::to_string(broker.Port());
    WriteFileBytes(dir.File("wrong.pw"), "Zz-tajne-9\n");
    // Mode 0600 gets the file past the check on its permissions, so the row reaches the broker and
    // its refusal.
    chmod(dir.File("wrong.pw").c_str(), 0600);
    struct Row {
        const char* name;
        std::string mqtt;
        const char* said;
        bool tries;  // a publisher that keeps trying
    };
    // "said" is a part of the expected line. The tab in the topic row is a real one in the
    // settings, while the message must show it as a backslash and a t. Names under .invalid are
    // reserved and do not resolve.
    const Row rows[] = {
        {"a wrong password", "Host=127.0.0.1\r\nPort=" + port + "\r\nUser=board\r\nPasswordFile=wrong.pw\r\n",
         "refused the connection: Connection Refused: not authorised.", true},
        {"no credentials", "Host=127.0.0.1\r\nPort=" + port + "\r\n", "Connection Refused: not authorised.", true},
        {"a host that resolves to nothing", "Host=no-such-host.invalid\r\n", "the host name cannot be resolved", true},
        {"a password file that cannot be read", "Host=127.0.0.1\r\nUser=board\r\nPasswordFile=missing.pw\r\n",
         "missing.pw cannot be read (No such file or directory); no connection to the broker", false},
        // No publisher, so no thread to try a broker that would refuse it.
        {"a topic with a tab", "Host=127.0.0.1\r\nPort=" + port + "\r\nTopic=line\t7\r\n",
         "MQTT: Topic 'line\\t7' holds a control character (\\t); no connection to the broker", false},
        {"an empty client id", "Host=127.0.0.1\r\nPort=" + port + "\r\nClientId=\r\n",
         "MQTT: ClientId '' is empty; no connection to the broker", false},
    };
    // Rises from row to row, so a count left in the shared state by the row before cannot satisfy
    // the wait.
    std::int32_t count = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WriteSettings("[MQTT]\r\n" + r.mqtt);
        // Lives for one row and is truncated on opening, so the line count below starts from
        // nothing. It outlives the board, which is destroyed at the end of the row.
        StandardErrorInFile err(dir.File("stderr.txt"));
        TFormMain& b = Build();
        LinkDelivers(++count);
        const QString shown = FormatCount(count);
        // Two tries at least, and the one line; the board counts on meanwhile.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Outputs is null in the rows without a publisher; !r.tries is tested first and
                // keeps it from being dereferenced there.
                return err.Text().find(r.said) != std::string::npos && b.EditVyrobeno->Text() == shown &&
                       (!r.tries || b.Outputs->publisher->Status().attempts >= 2);
            },
            60000))
            << err.Text();
        EXPECT_EQ(err.Lines("MQTT: "), 1) << err.Text();
        EXPECT_EQ(err.Text().find("Zz-tajne-9"), std::string::npos) << "the password is never said";
        EXPECT_EQ(b.Outputs != nullptr, r.tries);
        board.reset();
    }
}

// A device that takes no correction (a read-only register, a value it will
// not hold) answers the write with an exception: the board says so once,
// reads on, and books no correction.
TEST_F(OutputsTest, ACorrectionTheDeviceRefusesIsSaidOnceAndNeverBooked)
{
    TempDir brokerFolder;
    Broker broker(brokerFolder.Path(), Broker::Kind::Plain);
    // Subscribed before the board connects, so its first messages are not missed.
    Subscriber plant(broker.Port(), "plant/line1/#");
    ASSERT_TRUE(plant.WaitListening());
    WriteSettings("[Program]\r\nPlan=1000\r\n[Zaznam]\r\nFolder=zaznam\r\n[MQTT]\r\nHost=127.0.0.1\r\nPort=" +
                  std::to_string(broker.Port()) + "\r\nTopic=plant/line1\r\n");
    std::filesystem::create_directory(dir.File("zaznam"));
    ClockAt(9, 58, 0);
    TFormMain& b = Build();
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.Outputs->publisher->Status().connected; }, 60000));
    auto fake = std::make_unique<FakePort>();
    ScriptedDevice device(*fake);
    // Moving the pointer hands over ownership but leaves the port where it is, so the reference
    // held by the device stays valid.
    Link->PortHandle = std::move(fake);
    std::vector<std::string> said;
    Link->Log = [&](const std::string& line) { said.push_back(line); };
    device.Register = 100;
    // Requests are told apart by length: one as long as a write is rejected, any other is
    // answered.
    device.Otherwise = [](const Bytes& request) {
        return request.size() == WriteRequestSize ? Act::Reject : Act::Answer;
    };
    Link->Cycle();
    b.TimerRunTimer(nullptr);

    // The correction asks for 0 and must leave neither a "korekce" nor a "reset" line, as checked
    // at the end.
    Answer(QStringLiteral("0"));
    tk::Guard([&] { b.EditVyrobenoDblClick(nullptr); });
    Link->Cycle();  // the write, refused
    EXPECT_EQ(Link->WritePending, 0) << "not sent again";
    device.Register += 2;
    Link->Cycle();  // reading goes on
    ClockAt(9, 58, 30);
    // Several ticks after the refusal, so a message repeated by each of them would show up.
    for (int i = 0; i < 3; ++i) b.TimerRunTimer(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 10000));
    // A little more time for a second message to arrive; without it the size of 1 would prove
    // little.
    QTest::qWait(50);
    ASSERT_EQ(messages.size(), 1u) << "said once";
    EXPECT_EQ(messages[0].text, QStringLiteral("Čítač korekci odmítl"));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Korekce stavu"));
    EXPECT_EQ(b.EditVyrobeno->Text(), QStringLiteral("   102"));
    // The device notes the value it was asked to write although it refused it, so a single entry
    // also shows that the write was not repeated.
    EXPECT_EQ(device.Written, std::vector<std::int32_t>{0});
    EXPECT_EQ(std::count_if(said.begin(), said.end(),
                            [](const std::string& l) { return l.find("(exception 3: illegal data value)") != std::string::npos; }),
              1);

    ClockAt(9, 59, 0);
    board.reset();
    const std::string record = ReadFileBytes(dir.File("zaznam/2026-03-05.csv"));
    EXPECT_EQ(record.find(";korekce;"), std::string::npos) << record;
    EXPECT_EQ(record.find(";reset;"), std::string::npos) << record;
    // The 2 pieces are 100 to 102, counted on as if no correction had been entered.
    EXPECT_NE(record.find(";konec;2026-03-05T09:58:00+01:00;2;102;"), std::string::npos) << record;
    // "online" going to false is the board's last message. Waiting for it means the checks below
    // look at everything that was sent.
    ASSERT_TRUE(plant.WaitFor([](const std::vector<Subscriber::Message>& m) {
        return !m.empty() && m.back().topic == "plant/line1/online" && m.back().payload == "false";
    }));
    EXPECT_TRUE(plant.On("plant/line1/correction").empty());
    const auto counts = plant.On("plant/line1/count");
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_NE(counts[0].payload.find("\"count\": 2}"), std::string::npos) << counts[0].payload;
}

} // namespace
