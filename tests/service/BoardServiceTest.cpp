// The board's own run under a service manager: SIGTERM and SIGINT end it as
// "Ukončit aplikaci" does, whatever box is open, and after a handler that
// runs; systemd hears READY once the first frame is out and STOPPING at the
// end. Offscreen, with real boxes and a notify socket of the test's own.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QColorDialog>
#include <QIntValidator>
#include <QLineEdit>
#include <QTimer>

#include "app/StartUp.h"
#include "editor/Poloha.h"
#include "link/Modbus.h"
#include "service/Service.h"
#include "settings/IniFile.h"
#include "tests/app/BoardFixture.h"
#include "tests/service/NotifySocket.h"
#include "tests/support/Pty.h"
#include "toolkit/Exception.h"

namespace {

using namespace std::chrono_literals;

tk::TApplication& App() { return *static_cast<tk::TApplication*>(QCoreApplication::instance()); }

class BoardServiceTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        // The boxes are the real ones: a box's own loop is what a signal
        // must end.
        tk::SetMessageHook({});
        FreshPort();
        WriteSettings("[Program]\r\nPlan=120\r\nVyrobek=Hřídel 40\r\n");
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) ::unsetenv(name);
        service::PrepareService();
    }

    void TearDown() override
    {
        SetIniWriteFaultForTesting({});
        ::unsetenv("NOTIFY_SOCKET");
        service::PrepareService();
        BoardFixture::TearDown();
    }

    // A port of its own for the next board: the links of boards before it
    // run on and hold theirs.
    void FreshPort()
    {
        ports.push_back(std::make_unique<Pty>());
        SetLinkPortForTesting(ports.back()->SlavePath());
    }

    // Speaks to a socket of this test's own from now on.
    void UnderSystemd()
    {
        ::setenv("NOTIFY_SOCKET", notify.Name().c_str(), 1);
        service::PrepareService();
    }

    // Runs the board; `step` runs every 20 ms in its loop (and in the loop
    // of any box open) until it returns true. Ends a board that still runs
    // after a generous while, which the test then reports.
    int RunBoardWith(std::function<bool()> step, const std::function<TFormMain*()>& create = [] { return new TFormMain; })
    {
        QTimer stepper;
        stepper.setInterval(20);
        QObject::connect(&stepper, &QTimer::timeout, [&] {
            if (step()) stepper.stop();
        });
        stepper.start();
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, [this] {
            leftRunning = true;
            QCoreApplication::exit(1);
        });
        stuck.start(60s);
        return RunBoard(App(), create);
    }

    // The messages that came, without waiting for more.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> texts;
        while (auto m = notify.Receive(0ms)) {
            EXPECT_EQ(m->pid, ::getpid()) << m->text;
            texts.push_back(m->text);
        }
        return texts;
    }

    std::vector<std::unique_ptr<Pty>> ports;
    TNotifySocket notify{dir.File("notify")};
    bool leftRunning = false;
};

// A box open when the signal comes, what was typed into it, and what it
// would have changed had it been confirmed.
struct BoxCase {
    const char* name;
    int signal;
    std::function<void(TFormMain&)> open;
    std::function<void(QWidget& box)> type;
    std::function<std::string(TFormMain&)> state;
};

QLineEdit* Field(QWidget& box, const char* name) { return box.findChild<QLineEdit*>(QString::fromLatin1(name)); }

void TypeInto(QLineEdit* field, const QString& text)
{
    ASSERT_NE(field, nullptr);
    field->setText(text);
}

std::string Geometry(const tk::TControl* e)
{
    return std::to_string(e->Left()) + "," + std::to_string(e->Top()) + " " + std::to_string(e->Width()) + "x" +
           std::to_string(e->Height());
}

TEST_F(BoardServiceTest, ASignalClosesTheOpenBoxUnansweredAndEndsTheBoardWithZero)
{
    const std::vector<BoxCase> cases = {
        {"plan", SIGTERM, [](TFormMain& b) { b.EditPlanDblClick(nullptr); },
         [](QWidget& box) { TypeInto(Field(box, "Edit"), "999"); },
         [](TFormMain& b) { return b.EditPlan->Text().toStdString(); }},
        {"product", SIGINT, [](TFormMain& b) { b.EditVyrobekDblClick(nullptr); },
         [](QWidget& box) { TypeInto(Field(box, "Edit"), "Jiný výrobek"); },
         [](TFormMain& b) { return b.EditVyrobek->Text().toStdString(); }},
        {"correction", SIGTERM, [](TFormMain& b) { b.EditVyrobenoDblClick(nullptr); },
         [](QWidget& box) { TypeInto(Field(box, "Edit"), "0"); },
         [](TFormMain&) { return std::to_string(Link->WritePending.load()); }},
        {"position", SIGINT,
         [](TFormMain& b) {
             b.CurrentElement = b.EditPlan;
             b.cmdPolohaDlgClick(nullptr);
         },
         [](QWidget&) { TypeInto(FormPoloha->EditLeft, "10"); },
         [](TFormMain& b) { return Geometry(b.EditPlan); }},
        {"background colour", SIGTERM, [](TFormMain& b) { b.cmdDesktopBarvaClick(nullptr); },
         [](QWidget& box) {
             auto* dialog = qobject_cast<QColorDialog*>(&box);
             ASSERT_NE(dialog, nullptr);
             dialog->setCurrentColor(Qt::magenta);
         },
         [](TFormMain& b) { return std::to_string(b.Color()); }},
        {"font", SIGINT,
         [](TFormMain& b) {
             b.CurrentElement = b.LabelPlan;
             b.cmdFontClick(nullptr);
         },
         [](QWidget& box) {
             for (QLineEdit* e : box.findChildren<QLineEdit*>())
                 if (qobject_cast<const QIntValidator*>(e->validator())) e->setText("33");
         },
         [](TFormMain& b) { return std::to_string(b.LabelPlan->Font().Size()); }},
        {"error message", SIGTERM,
         [](TFormMain&) { tk::Guard([] { throw tk::Exception("'x' is not a valid integer value"); }); },
         [](QWidget&) {}, [](TFormMain&) { return std::string(); }},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshPort();
        leftRunning = false;
        const std::string fileBefore = ReadFileBytes(settingsPath);
        std::string typed, atEnd;
        bool opened = false, signalled = false;
        const QMetaObject::Connection ending =
            QObject::connect(&App(), &QCoreApplication::aboutToQuit, [&] { atEnd = c.state(*FormMain); });
        const int rc = RunBoardWith([&] {
            if (!opened) {
                opened = true;
                // Returns only once the box has closed.
                QTimer::singleShot(0, [&] { c.open(*FormMain); });
                return false;
            }
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible()) return false;
            c.type(*box);
            typed = c.state(*FormMain);
            signalled = true;
            std::raise(c.signal);
            return true;
        });
        QObject::disconnect(ending);
        EXPECT_EQ(rc, 0);
        EXPECT_FALSE(leftRunning) << "the signal did not end the board";
        EXPECT_TRUE(signalled) << "the box never opened";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(atEnd, typed) << "what was typed into the box was applied";
        EXPECT_EQ(ReadFileBytes(settingsPath), fileBefore);
    }
}

TEST_F(BoardServiceTest, ASignalWhileThePortMessageWaitsClosesItAndEndsTheBoard)
{
    UnderSystemd();
    SetLinkPortForTesting(dir.File("no-such-port"));
    std::vector<std::string> seen;
    const int rc = RunBoardWith(
        [&] {
            // The message stands over the shown board; the refresh ticks run
            // under it and tell systemd why the port is shut.
            QWidget* box = QApplication::activeModalWidget();
            for (std::string& m : Messages()) seen.push_back(std::move(m));
            const bool said = std::any_of(seen.begin(), seen.end(), [](const std::string& m) {
                return m.find("does not open") != std::string::npos;
            });
            if (!box || !said) return false;
            std::raise(SIGTERM);
            return true;
        },
        [&] { return new TFormMain; });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(leftRunning);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the message was left open";
    for (std::string& m : Messages()) seen.push_back(std::move(m));
    const std::vector<std::string> expected{
        "READY=1",
        "STATUS=no count yet, port " + dir.File("no-such-port") +
            " does not open: no such device (unplugged, or another name)",
        "STOPPING=1\nSTATUS=ending"};
    EXPECT_EQ(seen, expected);
}

TEST_F(BoardServiceTest, ASignalDuringALayoutSaveEndsTheBoardOnceTheSaveIsWhole)
{
    int writes = 0;
    SetIniWriteFaultForTesting([&] {
        if (++writes == 1) std::raise(SIGTERM);
        return false;
    });
    bool saved = false;
    const int rc = RunBoardWith([&] {
        if (!saved) {
            saved = true;
            FormMain->cmdDesktopSaveClick(nullptr);
        }
        return true;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(leftRunning);
    TIniFile file(settingsPath);
    // The last key of the last element, and no guard left: the save went to
    // its end and was flushed.
    EXPECT_EQ(file.ReadString("Object.EditDatum", "Font.Style.StrikeOut", "missing"), "0");
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find("board.ini.old"), std::string::npos) << entry.path();
}

TEST_F(BoardServiceTest, SystemdHearsReadyOnceTheFirstFrameIsOutAndStoppingAtTheEnd)
{
    UnderSystemd();
    struct FirstPaint : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && !painted) {
                painted = true;
                service::SendNotify(service::TakenTarget(), "PAINTED");
            }
            return false;
        }
    } firstPaint;
    std::vector<std::string> seen;
    const int rc = RunBoardWith(
        [&] {
            for (std::string& m : Messages()) seen.push_back(std::move(m));
            if (std::find(seen.begin(), seen.end(), "READY=1") == seen.end()) return false;
            FormMain->cmdDesktopQuit->Click();
            return true;
        },
        [&] {
            auto* b = new TFormMain;
            b->installEventFilter(&firstPaint);
            return b;
        });
    EXPECT_EQ(rc, 0);
    EXPECT_FALSE(leftRunning);
    for (std::string& m : Messages()) seen.push_back(std::move(m));
    std::vector<std::string> order;
    for (const std::string& m : seen)
        if (m.rfind("STATUS=", 0) != 0) order.push_back(m);
    EXPECT_EQ(order, (std::vector<std::string>{"PAINTED", "READY=1", "STOPPING=1\nSTATUS=ending"}));
}

TEST_F(BoardServiceTest, OutsideSystemdTheBoardMakesNoSupervisor)
{
    ::setenv("WATCHDOG_USEC", "3000000", 1);
    service::PrepareService();
    bool none = false;
    const int rc = RunBoardWith([&] {
        none = service::Supervisor == nullptr;
        FormMain->cmdDesktopQuit->Click();
        return true;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(none);
}

} // namespace
