/*
 * Starts the board as the program does and checks what the user is told, when, and what state the
 * link is left in. Tests of the whole run call RunBoard, which returns only when the event loop
 * ends, so they plant a timer or a message hook beforehand that clicks cmdDesktopQuit. The others
 * call Build() and look at the board and Link directly; for them startupMessages holds what
 * building showed and messages what came later. Settings and port name are put in place before the
 * board is made, as it takes them up while starting.
 */
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/StartUp.h"
#include "editor/Poloha.h"
#include "link/Modbus.h"
#include "tests/app/BoardFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/Pty.h"
#include "tests/support/PtyDevice.h"
#include "tests/support/PublishedCount.h"
#include "toolkit/Exception.h"

namespace {

using namespace std::chrono_literals;

using StartUpTest = BoardFixture;

TEST_F(StartUpTest, AnErrorWhileBuildingIsShownAndTheProgramEndsWithZero)
{
    // The cast is unchecked: it relies on the test program having made its application object as a
    // tk::TApplication.
    auto& app = *static_cast<tk::TApplication*>(QCoreApplication::instance());
    bool loopRan = false;
    QTimer::singleShot(0, [&] { loopRan = true; });
    int rc = RunBoard(app, []() -> TFormMain* { throw tk::Exception("Board cannot be built"); });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(messages.size(), 1u);
    // The full stop is added for display; the exception's own text has none.
    EXPECT_EQ(messages[0].text, QStringLiteral("Board cannot be built."));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Morvex Counter"));
    EXPECT_EQ(messages[0].icon, tk::mbIconStop);
    // The maker threw before there was a board, so the global pointer must not be left set.
    EXPECT_EQ(FormMain, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(loopRan); // only drained now: the loop never ran inside RunBoard
}

TEST_F(StartUpTest, AnErrorWithoutMessageShowsAnEmptyBox)
{
    auto& app = *static_cast<tk::TApplication*>(QCoreApplication::instance());
    // An int carries no text at all, yet the box must still come up rather than the error pass
    // unseen.
    RunBoard(app, []() -> TFormMain* { throw 42; });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QString());
}

TEST_F(StartUpTest, UkoncitEndsTheEventLoop)
{
    auto& app = *static_cast<tk::TApplication*>(QCoreApplication::instance());
    bool shown = false;
    // The port message is the last thing start-up does.
    tk::SetMessageHook([&](const QString& text, const QString& caption, tk::TMsgIcon icon) {
        messages.push_back({text, caption, icon});
        // Posted rather than clicked in place, so that the hook returns and start-up finishes
        // before the board is told to quit.
        QTimer::singleShot(0, [&] {
            shown = FormMain && FormMain->isVisible();
            FormMain->cmdDesktopQuit->Click();
        });
    });
    EXPECT_EQ(RunBoard(app, [] { return new TFormMain; }), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(messages.size(), 1u) << "only the port message";
}

TEST_F(StartUpTest, ThePositionDialogsInsideIsMadeOnceTheBoardsFirstFrameIsOut)
{
    auto& app = *static_cast<tk::TApplication*>(QCoreApplication::instance());
    // Records how far the position dialog had got when the board's first Paint event arrived.
    // insideAtPaint starts as true, so the expectation that it is false cannot hold unless a paint
    // was really seen.
    struct FirstPaint : QObject {
        bool painted = false;
        bool dialogAtPaint = false;
        bool insideAtPaint = true;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && !painted) {
                painted = true;
                dialogAtPaint = FormPoloha != nullptr;
                insideAtPaint = dialogAtPaint && FormPoloha->Surface != nullptr;
            }
            // Returning false lets the event go on to the board, which paints as usual.
            return false;
        }
    } firstPaint;
    bool made = false;
    // Queued now but run by the loop inside RunBoard. qWaitFor keeps that loop's events going, so
    // the board can paint and the dialog be filled during the wait. The quit follows even after a
    // timeout; otherwise RunBoard would not return and the failure would never be reported.
    QTimer::singleShot(0, [&] {
        made = QTest::qWaitFor([] { return FormPoloha && FormPoloha->EditLeft; }, 30000);
        FormMain->cmdDesktopQuit->Click();
    });
    EXPECT_EQ(RunBoard(app,
                       [&] {
                           auto* b = new TFormMain;
                           // Installed before the board is handed over and shown, so its first
                           // paint cannot slip by.
                           b->installEventFilter(&firstPaint);
                           return b;
                       }),
              0);
    EXPECT_TRUE(firstPaint.painted);
    EXPECT_TRUE(firstPaint.dialogAtPaint) << "the dialog itself is made in its step";
    EXPECT_FALSE(firstPaint.insideAtPaint);
    EXPECT_TRUE(made);
    EXPECT_EQ(FormPoloha, nullptr) << "released with the board";
}

// A box shown before the board would keep a kiosk without a keyboard from
// ever showing the board: the message comes over the board's first frame.
TEST_F(StartUpTest, APortThatDoesNotOpenIsReportedOverTheShownBoard)
{
    auto& app = *static_cast<tk::TApplication*>(QCoreApplication::instance());
    struct FirstPaint : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            painted = painted || e->type() == QEvent::Paint;
            return false;
        }
    } firstPaint;
    bool boardVisible = false;
    bool boardPainted = false;
    tk::SetMessageHook([&](const QString& text, const QString& caption, tk::TMsgIcon icon) {
        messages.push_back({text, caption, icon});
        // Taken down while the message is being shown; after RunBoard the board is gone and could
        // no longer be asked.
        boardVisible = FormMain && FormMain->isVisible();
        boardPainted = firstPaint.painted;
        QTimer::singleShot(0, [] { FormMain->cmdDesktopQuit->Click(); });
    });
    WriteSettings("[Program]\nPort=\n");
    SetLinkPortForTesting(std::nullopt); // the empty name itself must fail
    // Both start with the value the test does not expect, so a maker that never ran could not pass
    // for a right result.
    std::string portName = "unset";
    bool started = true;
    EXPECT_EQ(RunBoard(app,
                       [&] {
                           auto* b = new TFormMain;
                           b->installEventFilter(&firstPaint);
                           EXPECT_TRUE(messages.empty()) << "nothing before the board shows";
                           portName = b->PortName;
                           // Without Reconnect a port that fails to open leaves the link thread
                           // unstarted.
                           started = Link->Started();
                           return b;
                       }),
              0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, QStringLiteral("Sériový port nejde otevřít"));
    EXPECT_EQ(messages[0].caption, QStringLiteral("Chyba"));
    EXPECT_EQ(messages[0].icon, tk::mbIconNone);
    EXPECT_TRUE(boardVisible);
    EXPECT_TRUE(boardPainted);
    EXPECT_FALSE(started);
    EXPECT_EQ(portName, "");
}

// The real box, its OK not pressed: the board is under it, and with
// Reconnect the device that appears meanwhile is counted on the board while
// the box still waits.
TEST_F(StartUpTest, WithReconnectTheBoardCountsUnderTheOpenPortMessage)
{
    // Takes out the message hook so that a real modal QMessageBox opens, which the timer below
    // then finds and presses.
    tk::SetMessageHook({});
    auto& app = *static_cast<tk::TApplication*>(QCoreApplication::instance());
    WriteSettings("[Program]\r\nReconnect=1\r\n");
    // Nothing exists under this name yet, so the first opening fails; the symlink made later is
    // the adapter being plugged in.
    const std::string name = dir.File("late-adapter");
    SetLinkPortForTesting(name);
    // Left to the end of the process with the link thread that may still read it.
    static std::atomic<std::int32_t> count {4321};
    std::unique_ptr<PtyDevice> device;

    struct Seen {
        QString text;
        bool ownedByTheBoard = false;
        bool boardVisible = false;
        bool countedWhileOpen = false;
    } seen;
    // Steps driven from a timer, since the box runs a loop of its own.
    int step = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Giving up goes through step 2 as well, so that the box is closed and RunBoard can
        // return. As box was read before the reject, the quit comes at a later poll, once no modal
        // box is found.
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "gave up at step " << step;
            if (box) box->reject();
            step = 2;
        }
        if (step == 0 && box) {
            seen.text = box->text();
            seen.ownedByTheBoard = FormMain && box->parentWidget() == FormMain;
            seen.boardVisible = FormMain && FormMain->isVisible();
            // The device is there before its name, so whoever finds the symlink finds a working
            // terminal behind it.
            device = std::make_unique<PtyDevice>(count);
            std::filesystem::create_symlink(device->SlavePath(), name);
            step = 1;
        } else if (step == 1 && FormMain->EditVyrobeno->Text() == QStringLiteral("  4321")) {
            // Read before OK is pressed: had counting waited for the box to close, the board could
            // not show 4321 at this point.
            seen.countedWhileOpen = box != nullptr && box->isVisible();
            if (box) box->button(QMessageBox::Ok)->click();
            step = 2;
        } else if (step == 2 && !box) {
            poll.stop();
            FormMain->cmdDesktopQuit->Click();
        }
    });
    poll.start();
    EXPECT_EQ(RunBoard(app, [] { return new TFormMain; }), 0);
    EXPECT_EQ(seen.text, QStringLiteral("Sériový port nejde otevřít"));
    EXPECT_TRUE(seen.ownedByTheBoard);
    EXPECT_TRUE(seen.boardVisible);
    EXPECT_TRUE(seen.countedWhileOpen);
}

TEST_F(StartUpTest, ThePortOpensWithTheBoardsLineAndTheLinkStarts)
{
    // The link thread outlives the test; once the pty is gone its exchanges
    // fail at once.
    Pty pty;
    SetLinkPortForTesting(pty.SlavePath());
    Build();
    EXPECT_TRUE(startupMessages.empty());
    EXPECT_TRUE(Link->Started());
    EXPECT_EQ(Link->PollInterval, 50);

    // Link keeps the ownership; the cast only reaches the settings that the general port type does
    // not offer, and gives null for a port of another kind.
    auto* port = dynamic_cast<serial::PosixSerialPort*>(Link->PortHandle.get());
    ASSERT_NE(port, nullptr);
    // What the board asked for: a pseudo-terminal keeps no parity and no
    // character size, so those are read from the block.
    const serial::Dcb& block = port->Block();
    EXPECT_EQ(block.BaudRate, 9600u);
    EXPECT_EQ(block.ByteSize, 8);
    EXPECT_EQ(block.ParityCode, serial::Parity::None);
    EXPECT_EQ(block.StopBitsCode, serial::StopBits::One);
    EXPECT_EQ(block.Flags, 0x1091u);
    // What the line took.
    termios tio {};
    // Asked of the port's own descriptor, so this is what the terminal driver holds and not what
    // the program remembers.
    ASSERT_EQ(::tcgetattr(port->Handle(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B9600));
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    // Parity enable and character size are absent from these masks, as a pseudo-terminal would not
    // keep them anyway.
    EXPECT_EQ(tio.c_cflag & (PARODD | CMSPAR | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | INPCK), 0u);
    // The read constant is the board's 100; the rest follow from 9600 baud.
    const serial::CommTimeouts& t = port->Timeouts();
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u);
    EXPECT_EQ(t.ReadIntervalTimeout, 25u);
    // At 9600 baud a character of ten bits, start and stop included, takes about 1.04 ms, which
    // the 2 ms allowed for each covers.
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 2u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 50u);

    // And the thread polls on it.
    EXPECT_EQ(pty.Receive(ReadRequestSize, 10s), Bytes(ReadRequest, ReadRequest + ReadRequestSize));
}

TEST_F(StartUpTest, TheSettingsChooseTheLineAndTheDevice)
{
    Pty pty;
    SetLinkPortForTesting(pty.SlavePath());
    // Speed, stop bits, read timeout and pause all differ from the defaults checked in the test
    // before, so a key that was ignored would show.
    WriteSettings("[Program]\r\nBaud=19200\r\nStopBits=2\r\nAddress=17\r\nRegister=100\r\n"
                  "ReadTimeout=250\r\nPollPause=200\r\n");
    Build();
    EXPECT_TRUE(startupMessages.empty());
    ASSERT_TRUE(Link->Started());
    EXPECT_EQ(Link->PollInterval, 200);
    auto* port = dynamic_cast<serial::PosixSerialPort*>(Link->PortHandle.get());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->Block().BaudRate, 19200u);
    EXPECT_EQ(port->Block().StopBitsCode, serial::StopBits::Two);
    EXPECT_EQ(port->Timeouts().ReadTotalTimeoutConstant, 250u);
    // Address 17 is 0x11 and register 100 is 0x0064; function 3 then asks for two registers, and
    // the checksum is worked out over these six bytes.
    EXPECT_EQ(pty.Receive(ReadRequestSize, 10s), WithCrc({0x11, 0x03, 0x00, 0x64, 0x00, 0x02}));
}

// Standard error of this process, into a file while it lives.
class CapturedErrors {
public:
    // Redirects the descriptor itself, so text is caught whichever way it is written. The flush
    // keeps earlier output out of the file, and saved_ keeps the real standard error for Stop() to
    // put back.
    explicit CapturedErrors(const std::string& path) : path_(path)
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Puts standard error back even when a test leaves early; after an explicit Stop() it changes
    // nothing more.
    ~CapturedErrors() { Stop(); }
    // Ends the capture and returns what the file holds. It may be called again: later calls skip
    // the restoring and only read the file.
    std::string Stop()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            // Marks the descriptor as given back; closing it twice could hit a file opened since
            // under the same number.
            saved_ = -1;
        }
        return ReadFileBytes(path_);
    }

private:
    std::string path_;
    // The duplicate of the real standard error, or -1 when there is nothing to restore.
    int saved_ = -1;
};

TEST_F(StartUpTest, WhatTheSettingsGetWrongAndWhyThePortFailedAreSaidOnStandardError)
{
    WriteSettings("[Program]\r\nBaud=9601\r\nParity=none\r\n");
    // Set up before Build(), since the complaints are written while the board reads its settings
    // and opens the port.
    CapturedErrors errors(dir.File("stderr"));
    Build();
    const std::string said = errors.Stop();
    // 9601 is next to a valid speed but is not rounded to it silently: the line names the key, the
    // value found, the choices and what is used instead.
    EXPECT_NE(said.find("settings: Program/Baud=\"9601\" is not one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, "
                        "115200; 9600 is used\n"),
              std::string::npos)
        << said;
    // "none" is no accepted word for parity, though no parity is what results, so it is reported
    // too.
    EXPECT_NE(said.find("settings: Program/Parity=\"none\" is not one of Lichá, Sudá, Nulová; no parity is used\n"),
              std::string::npos)
        << said;
    // The search begins at the blank before "link:", so whatever the line starts with does not
    // matter.
    EXPECT_NE(said.find(" link: port " + dir.File("no-such-port") + " does not open: no such device"), std::string::npos)
        << said;
    ASSERT_EQ(startupMessages.size(), 1u) << "the box as before";
    EXPECT_EQ(startupMessages[0].text, QStringLiteral("Sériový port nejde otevřít"));
    EXPECT_FALSE(Link->Started());
}

TEST_F(StartUpTest, WithReconnectAPortThatDoesNotOpenIsTriedUntilItComes)
{
    WriteSettings("[Program]\r\nReconnect=1\r\n");
    const std::string name = dir.File("usb-adapter");
    SetLinkPortForTesting(name);
    Build();
    ASSERT_EQ(startupMessages.size(), 1u) << "the box once, as without Reconnect";
    EXPECT_EQ(startupMessages[0].text, QStringLiteral("Sériový port nejde otevřít"));
    // Unlike without Reconnect, the thread starts although no port is open, since it is the one
    // that goes on trying.
    EXPECT_TRUE(Link->Started());

    // Left to the end of the process with the link thread that may still read it.
    static std::atomic<std::int32_t> count {4321};
    PtyDevice device(count);
    std::filesystem::create_symlink(device.SlavePath(), name);
    // The wait sleeps and runs no events: the link thread has to find the port without help from
    // the event loop.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Link->LinkOk == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(Link->LinkOk, 1);
    // Read only after LinkOk was seen, as the count is published ahead of the flag.
    EXPECT_EQ(PublishedCount(), 4321);
    EXPECT_EQ(messages.size(), 0u) << "no second box";
}

TEST_F(StartUpTest, AnErrorInAHandlerIsShownAndTheLoopGoesOn)
{
    TFormMain& b = Build();
    // A menu command, a timer tick and a raw event all raise; each is shown
    // once with the display's text rule, and the loop carries on.
    b.cmdDesktopBarva->OnClick = [](QObject*) { throw tk::EConvertError("'2.5' is not a valid integer value"); };
    b.cmdDesktopBarva->Click();
    b.TimerIcon->OnTimer = [&](QObject*) {
        // Switched off before the throw: at an interval of 1 ms a second tick could add a third
        // message, and the wait for exactly two would miss its mark.
        b.TimerIcon->SetEnabled(false);
        throw tk::Exception("Tick failed!");
    };
    b.TimerIcon->SetInterval(1);
    b.TimerIcon->SetEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 2; }));

    // Raises a standard exception straight from event(), with no toolkit handler around it, so it
    // has to be caught where the application delivers events.
    struct Thrower : QObject {
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::User) throw std::runtime_error("Raw event failed.");
            return QObject::event(e);
        }
    } thrower;
    QEvent user(QEvent::User);  // sendEvent does not take it over
    // That this call returns at all is part of the test: the exception must not come through to
    // the sender.
    QCoreApplication::sendEvent(&thrower, &user);
    // ASSERT, because the three messages are indexed below.
    ASSERT_EQ(messages.size(), 3u);
    // The rule for texts: a full stop is added where the end has no punctuation, as here, while
    // "Tick failed!" and "Raw event failed." stay as they are.
    EXPECT_EQ(messages[0].text, QStringLiteral("'2.5' is not a valid integer value."));
    EXPECT_EQ(messages[1].text, QStringLiteral("Tick failed!"));
    EXPECT_EQ(messages[2].text, QStringLiteral("Raw event failed."));
    for (const auto& m : messages) {
        EXPECT_EQ(m.caption, QStringLiteral("Morvex Counter"));
        EXPECT_EQ(m.icon, tk::mbIconStop);
    }
}

} // namespace
