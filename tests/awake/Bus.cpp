#include "tests/awake/Bus.h"

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include <QDBusMessage>
#include <QTest>

namespace {

// A helper ends with the test, also with one that crashed: none is left
// holding the test's output open.
void EndsWithTheTest(QProcess& process)
{
    // Runs in the child before the program is executed, so it has to be set before start().
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

constexpr int kWait = 60000; // ms; a busy machine is slow, never this slow

std::runtime_error Failed(const QString& what) { return std::runtime_error(what.toStdString()); }

} // namespace

TestBus::TestBus()
{
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    // The address goes to standard output, where the constructor reads it. With --nofork the
    // daemon stays the direct child, so kill() reaches it.
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")});
    daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndsWithTheTest(daemon_);
    daemon_.start();
    if (!daemon_.waitForStarted(kWait)) throw Failed("dbus-daemon does not start: " + daemon_.errorString());
    // The wait also ends when the daemon exits, so the second check tells a whole line from an
    // early death.
    if (!QTest::qWaitFor([this] { return daemon_.canReadLine() || daemon_.state() != QProcess::Running; }, kWait) ||
        !daemon_.canReadLine())
        throw Failed(QStringLiteral("dbus-daemon gave no address"));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

TestBus::~TestBus()
{
    // Qt keeps named connections for the whole process. Without this, the next TestBus would ask
    // for test-0 and be handed this bus's old connection.
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.kill();
    daemon_.waitForFinished(kWait);
}

QDBusConnection TestBus::Connect()
{
    const QString name = QStringLiteral("test-%1").arg(names_.size());
    names_ << name;
    QDBusConnection c = QDBusConnection::connectToBus(address_, name);
    if (!c.isConnected()) throw Failed("no connection to the test's bus: " + c.lastError().message());
    return c;
}

StandInSaver::StandInSaver(const TestBus& bus, const QStringList& options)
{
    process_.setProgram(QStringLiteral(MORVEX_SCREENSAVER_STANDIN));
    process_.setArguments(QStringList{QStringLiteral("--bus"), bus.Address()} + options);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    EndsWithTheTest(process_);
    process_.start();
    // Read() is part of the condition because lines_ grows only when it is called.
    const bool ready = QTest::qWaitFor(
        [this] {
            Read();
            return lines_.contains(QStringLiteral("ready")) || process_.state() == QProcess::NotRunning;
        },
        kWait);
    if (!ready || !lines_.contains(QStringLiteral("ready")))
        throw Failed(QStringLiteral("the stand-in screen saver did not get ready"));
}

StandInSaver::~StandInSaver()
{
    process_.kill();
    process_.waitForFinished(kWait);
}

QStringList StandInSaver::Calls()
{
    Read();
    QStringList calls;
    for (const QString& line : lines_) {
        if (line == u"ready" || line.startsWith(u"GetActive ")) continue;
        QStringList words = line.split(u' ');
        // "Inhibit :1.5 4711 APP|REASON" becomes "Inhibit 4711 APP|REASON"; spaces within the
        // reason survive the join.
        if (words.size() >= 2) words.removeAt(1); // the sender
        calls << words.join(u' ');
    }
    return calls;
}

void StandInSaver::Read()
{
    while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).trimmed();
}

qsizetype StandInSaver::Marks()
{
    Read();
    return std::count_if(lines_.begin(), lines_.end(), [](const QString& l) { return l.startsWith(u"GetActive "); });
}

bool StandInSaver::WaitFor(const std::function<bool(const QStringList&)>& done)
{
    return QTest::qWaitFor([&] { return done(Calls()); }, kWait);
}

QStringList StandInSaver::CallsAfterAllOf(QDBusConnection over)
{
    const qsizetype before = Marks();
    const QDBusMessage reply = over.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetActive")));
    if (reply.type() != QDBusMessage::ReplyMessage) throw Failed("GetActive failed: " + reply.errorMessage());
    // The reply comes over the bus and the line through a pipe, so the reply can be here first.
    if (!QTest::qWaitFor([&] { return Marks() > before; }, kWait))
        throw Failed(QStringLiteral("GetActive was not written down"));
    return Calls();
}

QStringList Named(const QStringList& calls)
{
    QStringList cookies, named;
    for (const QString& call : calls) {
        const QStringList words = call.split(u' ');
        if (words.size() < 2 || words[1] == u"refused") {
            named << words.mid(0, 2).join(u' ');
            continue;
        }
        if (!cookies.contains(words[1])) cookies << words[1];
        // A cookie's place in the list gives its letter: 4711 then 4718 become a and b, and a
        // repeated 4711 is a again.
        QString line = words[0] + QLatin1Char(' ') + QChar(char16_t(u'a' + cookies.indexOf(words[1])));
        if (words.size() > 2 && words[2] == u"unknown") line += QStringLiteral(" unknown");
        named << line;
    }
    return named;
}
