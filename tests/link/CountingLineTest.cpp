// The link's thread on pseudo-terminals against devices that count, and the
// board's tick feeding what it reads to the feed, as on the board: what the
// feed books as pieces must be what the line made, through corrections, an
// adapter pulled out and plugged back, and the port's name moving to another
// device and back.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>

#include "link/Modbus.h"
#include "publish/Feed.h"
#include "tests/support/BoardSample.h"
#include "tests/support/FakeSysfs.h"
#include "tests/support/Plugging.h"
#include "tests/support/PtyDevice.h"
#include "tests/support/PublishedCount.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

dev_t NumberOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_rdev : 0;
}

// A line's counter: it counts pieces at a steady pace on a thread of its own
// while it runs, whether or not its adapter is plugged in.
class Counter {
public:
    explicit Counter(std::int32_t start) : count(start) {}
    ~Counter() { Stop(); }
    void Run(std::chrono::milliseconds every)
    {
        thread_ = std::thread([this, every] {
            while (!stop_) {
                std::this_thread::sleep_for(every);
                ++count;
                ++made;
            }
        });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::atomic<std::int32_t> count;
    std::atomic<std::int64_t> made{0};

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The board as far as the count goes: its tick, every 20 ms here so that it
// falls into every window between a write and the read after it.
class Board : public publish::TSink {
public:
    explicit Board(TModbus& link) : link_(link), feed_(0, "P")
    {
        feed_.AddSink(this);
        thread_ = std::thread([this] {
            while (!stop_) {
                Tick();
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~Board() override
    {
        stop_ = true;
        thread_.join();
    }
    void Correct(std::int32_t value)
    {
        std::lock_guard<std::mutex> hold(lock_);
        feed_.CorrectionRequested(value, link_.RequestCountWrite(value));
    }
    std::optional<std::int32_t> Shown()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return feed_.Shown().made;
    }
    std::int64_t Pieces()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return pieces_;
    }
    std::vector<std::string> Corrections()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return corrections_;
    }

    void Produced(std::int64_t pieces, const publish::TShown&, publish::TTime) override { pieces_ += pieces; }
    void Corrected(const publish::TCorrection& c, const publish::TShown&, publish::TTime) override
    {
        corrections_.push_back((c.reset ? "reset " : "correction ") + std::to_string(c.before) + ">" +
                               std::to_string(c.after));
    }

private:
    void Tick()
    {
        std::lock_guard<std::mutex> hold(lock_);
        feed_.Sample(BoardSample(link_, at_ += 20ms));
    }

    TModbus& link_;
    std::mutex lock_;
    publish::TFeed feed_;
    publish::TTime at_{};
    std::int64_t pieces_ = 0;
    std::vector<std::string> corrections_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class CountingLine : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureCountLock();
        SetPublishedCount(0);
        std::lock_guard<std::mutex> hold(*CountLock);
        SharedOrigin = {};
    }
    // A link thread on `name`, left to the end of the process as on the board->
    TModbus& StartLink(const std::string& name, bool reconnect)
    {
        auto* link = new TModbus;
        link->Log = [said = said_](const std::string& line) { said->Add(line); };
        link->SetSysRootForTesting(sys.string());
        LinkSettings settings;
        settings.Reconnect = reconnect;
        settings.ReadTimeout = 5000;  // a busy machine must not lose a reply: that is not the test
        EXPECT_TRUE(link->Open(name, settings));
        link->Start();
        return *link;
    }
    // The line's counter behind its adapter, read by a link with Reconnect,
    // and its count shown on the board->
    void StartCounting(bool reconnect)
    {
        device = std::make_unique<PtyDevice>(line.count);
        Plug(*device, "COUNTER");
        link = &StartLink(name, reconnect);
        board = std::make_unique<Board>(*link);
        ASSERT_TRUE(WaitFor([&] { return board->Shown() == line.count.load(); }));
    }
    // An adapter of the line's kind plugged in with `device` behind it.
    void Plug(const PtyDevice& device, const std::string& serial)
    {
        const dev_t number = NumberOf(device.SlavePath());
        fakesys::Lay(sys, fakesys::Adapter(number, "1-" + serial, "0403", "6001", serial, "00", "ttyUSB0"));
        PointAt(name, device.SlavePath());
    }
    // Pulled out: the kernel takes its entry away, udev its name.
    void Unplug(std::unique_ptr<PtyDevice>& device)
    {
        const dev_t number = NumberOf(device->SlavePath());
        device.reset();
        fakesys::Remove(sys, number);
        PointAt(name, dir.File("unplugged"));
    }

    TempDir dir;
    const std::filesystem::path sys = dir.File("sys");
    const std::string name = dir.File("usb-adapter-port0");
    Said* said_ = new Said;
    Counter line{1000};
    std::unique_ptr<PtyDevice> device;
    TModbus* link = nullptr;
    std::unique_ptr<Board> board;  // ends before the counter and the device
};

TEST_F(CountingLine, CorrectionsOnAFastLineBookEveryPieceMadeAndNoOther)
{
    StartCounting(false);

    line.Run(20ms);  // fifty pieces a second
    std::mt19937 random(7);
    constexpr int Corrections = 40;
    for (int i = 0; i < Corrections; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(30, 250)(random)));
        board->Correct(0);
        ASSERT_TRUE(WaitFor([&] { return link->WritePending == 0; }));
    }
    line.Stop();
    ASSERT_TRUE(WaitFor([&] { return board->Shown() == line.count.load(); }));

    // What the corrections wiped before any read showed it was never the
    // board's to see; everything else was booked, once.
    EXPECT_EQ(board->Pieces(), line.made - device->Overwritten());
    // No device reset: each correction is booked as one (two that the
    // line's reads never told apart as one, one to the count held as none).
    const auto corrections = board->Corrections();
    EXPECT_FALSE(corrections.empty());
    for (const auto& c : corrections) EXPECT_TRUE(c.starts_with("correction ") && c.ends_with(">0")) << c;
}

TEST_F(CountingLine, TheSameAdapterPluggedBackCountsWhatTheLineMadeMeanwhile)
{
    StartCounting(true);
    line.Run(10ms);

    for (int replug = 0; replug < 2; ++replug) {
        std::this_thread::sleep_for(300ms);
        Unplug(device);
        ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 0; }));
        std::this_thread::sleep_for(300ms);  // pieces made while it is out
        device = std::make_unique<PtyDevice>(line.count);
        Plug(*device, "COUNTER");
        ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 1; }));
    }
    line.Stop();
    ASSERT_TRUE(WaitFor([&] { return board->Shown() == line.count.load(); }));
    EXPECT_EQ(board->Pieces(), line.made);
    EXPECT_TRUE(board->Corrections().empty()) << testing::PrintToString(board->Corrections());
    EXPECT_EQ(said_->Count("another device"), 0u);
}

// The recipe of a probe that booked 1,547 pieces never made: while the
// line's adapter was out, another adapter took its name; then the name came
// back to the line's adapter while the other one stayed plugged in.
TEST_F(CountingLine, TheNameMovingToAnotherDeviceAndBackBooksOnlyTheLinesPieces)
{
    StartCounting(true);
    line.Run(10ms);
    std::this_thread::sleep_for(300ms);

    Unplug(device);
    ASSERT_TRUE(WaitFor([&] { return link->LinkOk == 0; }));
    std::atomic<std::int32_t> otherCount{2547};
    auto other = std::make_unique<PtyDevice>(otherCount);
    Plug(*other, "OTHER");
    ASSERT_TRUE(WaitFor([&] { return board->Shown() == 2547; })) << "the other device is read";
    EXPECT_EQ(said_->Count("another device is behind this name now"), 1u);

    // Back, with the other one still there: noticed within a few seconds.
    device = std::make_unique<PtyDevice>(line.count);
    Plug(*device, "COUNTER");
    const auto back = Steady::now();
    ASSERT_TRUE(WaitFor([&] { return board->Shown() != 2547 && link->LinkOk == 1; }));
    EXPECT_LT(Steady::now() - back, 30s) << "the name's move was noticed late";
    EXPECT_EQ(said_->Count("the name no longer leads to the device the board holds"), 1u);
    EXPECT_EQ(said_->Count("another device is behind this name now"), 2u);

    std::this_thread::sleep_for(300ms);
    line.Stop();
    ASSERT_TRUE(WaitFor([&] { return board->Shown() == line.count.load(); }));
    EXPECT_EQ(board->Pieces(), line.made) << "the other device's count and the steps between the two are no pieces";
    const auto corrections = board->Corrections();
    ASSERT_EQ(corrections.size(), 2u) << testing::PrintToString(corrections);
    EXPECT_TRUE(corrections[0].starts_with("reset ") && corrections[0].ends_with(">2547")) << corrections[0];
    EXPECT_TRUE(corrections[1].starts_with("reset 2547>")) << corrections[1];
}

} // namespace
