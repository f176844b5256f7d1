#pragma once
// A session bus of the test's own (a real dbus-daemon) and the stand-in
// screen saver on it, whose record of calls the test reads as it comes.
#include <functional>
#include <memory>
#include <ostream>

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>

class TestBus {
public:
    // Returns once the bus takes connections; throws if it does not.
    TestBus();
    ~TestBus();
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    QString Address() const { return address_; }
    // A connection of its own, as another program would have.
    QDBusConnection Connect();

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

class StandInSaver {
public:
    // Returns once it owns org.freedesktop.ScreenSaver on `bus`; throws if
    // it does not. `options` as screensaver-standin takes them.
    explicit StandInSaver(const TestBus& bus, const QStringList& options = {});
    ~StandInSaver();

    // The calls it took so far, one a line as it writes them, with each
    // sender's name left out; the GetActive of CallsAfterAllOf left out.
    QStringList Calls();
    // Waits (a minute at most) until `done` holds for the calls taken.
    bool WaitFor(const std::function<bool(const QStringList&)>& done);
    // Every call made on `over` before this one has been taken once it
    // returns: the bus keeps a connection's messages in order. The calls
    // then.
    QStringList CallsAfterAllOf(QDBusConnection over);

private:
    void Read();
    qsizetype Marks(); // the GetActive calls taken
    QProcess process_;
    QStringList lines_;
};

// Calls as the tests compare them: each cookie named by a letter in the
// order first given ("Inhibit 4711 APP|REASON" becomes "Inhibit a"); a
// refusal and an unknown cookie stay said.
QStringList Named(const QStringList& calls);

// Texts as GoogleTest shows them.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
