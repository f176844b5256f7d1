// The desktop's screen saver held off over a real session bus, against a
// stand-in that writes down every call: each Inhibit is answered with the
// UnInhibit of its own cookie, whatever the order of the answers and of
// the board's showing, hiding and end.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QTest>

#include "awake/Ways.h"
#include "tests/awake/Bus.h"

namespace {

using awake::TScreenSaverBus;

enum class Step {
    Hold,
    Release,
    Settle,     // the answer to Inhibit has come and holds a cookie
    Answered,   // whatever the answer, it has come
    AwaitTwo,   // the stand-in has written down two calls
    StartSaver, // the desktop's screen saver starts now
    End,        // the program ends
};

struct Row {
    const char* what;
    QStringList options;   // of the stand-in
    bool saverAtStart;     // the stand-in runs from the start
    std::vector<Step> steps;
    QStringList calls;     // each cookie named by a letter, in the order given
    int reports = 0;       // lines said
};

using S = Step;
const QString Slow = QStringLiteral("--answer-after");
const Row Rows[] = {
    {"shown, hidden, shown again, ended", {}, true,
     {S::Hold, S::Settle, S::Release, S::Hold, S::Settle, S::End},
     {"Inhibit a", "UnInhibit a", "Inhibit b", "UnInhibit b"}},
    {"hidden before the answer, which comes while the program runs", {Slow, "300"}, true,
     {S::Hold, S::Release, S::AwaitTwo, S::End},
     {"Inhibit a", "UnInhibit a"}},
    {"ended before the answer came", {Slow, "300"}, true,
     {S::Hold, S::End},
     {"Inhibit a", "UnInhibit a"}},
    {"hidden and shown again before the answer: asked once", {Slow, "300"}, true,
     {S::Hold, S::Release, S::Hold, S::Settle, S::End},
     {"Inhibit a", "UnInhibit a"}},
    {"ended while hidden", {}, true,
     {S::Hold, S::Settle, S::Release, S::End},
     {"Inhibit a", "UnInhibit a"}},
    {"refused: asked again at the next show, said once", {"--refuse"}, true,
     {S::Hold, S::Answered, S::Release, S::Hold, S::Answered, S::End},
     {"Inhibit refused", "Inhibit refused"}, 1},
    {"no screen saver at first, one started later: quiet, then held", {}, false,
     {S::Hold, S::Answered, S::Release, S::StartSaver, S::Hold, S::Settle, S::End},
     {"Inhibit a", "UnInhibit a"}},
};

// Every Inhibit names the program and why.
void ExpectNamedAndWhy(const QStringList& calls)
{
    const QString namedAndWhy = u' ' + QCoreApplication::applicationName() + QStringLiteral("|Zobrazuje stav výroby");
    for (const QString& call : calls) {
        if (call.startsWith(u"Inhibit ")) {
            EXPECT_TRUE(call.endsWith(namedAndWhy)) << call.toStdString();
        }
    }
}

TEST(ScreenSaverBusTest, EveryInhibitEndsInTheUnInhibitOfItsCookie)
{
    for (const Row& row : Rows) {
        SCOPED_TRACE(row.what);
        TestBus bus;
        std::unique_ptr<StandInSaver> saver;
        if (row.saverAtStart) saver = std::make_unique<StandInSaver>(bus, row.options);
        QDBusConnection board = bus.Connect();
        std::vector<std::string> said;
        auto way = std::make_unique<TScreenSaverBus>(board, [&](std::string_view line) { said.emplace_back(line); });
        for (Step step : row.steps) {
            switch (step) {
            case S::Hold: way->Hold(nullptr); break;
            case S::Release: way->Release(); break;
            case S::Settle: ASSERT_TRUE(QTest::qWaitFor([&] { return way->Held(); }, 60000)); break;
            case S::Answered: ASSERT_TRUE(QTest::qWaitFor([&] { return !way->Asking(); }, 60000)); break;
            case S::AwaitTwo:
                ASSERT_TRUE(saver->WaitFor([](const QStringList& calls) { return calls.size() >= 2; }));
                break;
            case S::StartSaver: saver = std::make_unique<StandInSaver>(bus, row.options); break;
            case S::End: way.reset(); break;
            }
        }
        const QStringList calls = saver->CallsAfterAllOf(board);
        ExpectNamedAndWhy(calls);
        EXPECT_EQ(Named(calls), row.calls);
        EXPECT_EQ(static_cast<int>(said.size()), row.reports);
        for (const std::string& line : said) EXPECT_EQ(line.rfind("screen: the desktop's screen saver", 0), 0u) << line;
    }
}

} // namespace
