#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "awake/Ways.h"

namespace awake {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

QDBusMessage Call(const QString& method)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    // Where no desktop runs one, none is started for the board.
    m.setAutoStartService(false);
    return m;
}

// No desktop's screen saver on the bus: nothing to say.
bool NoneThere(const QDBusError& e)
{
    return e.type() == QDBusError::ServiceUnknown || e.name() == u"org.freedesktop.DBus.Error.NameHasNoOwner";
}

} // namespace

TScreenSaverBus::TScreenSaverBus(QDBusConnection bus, TReport report) : bus_(std::move(bus)), report_(std::move(report))
{
}

TScreenSaverBus::~TScreenSaverBus()
{
    wanted_ = false;
    if (asking_) {
        // The cookie is needed to let go of what was asked for. Taken here,
        // not by the watcher's signal, which a wait also sends.
        asking_->disconnect(this);
        asking_->waitForFinished();
        Answered(true);
    }
    if (cookie_) UnInhibit(*std::exchange(cookie_, std::nullopt), true);
}

void TScreenSaverBus::Hold(QWindow*)
{
    wanted_ = true;
    if (!cookie_ && !asking_) Ask();
}

void TScreenSaverBus::Release()
{
    wanted_ = false;
    // One still being asked for is let go when its answer comes.
    if (cookie_) UnInhibit(*std::exchange(cookie_, std::nullopt), false);
}

void TScreenSaverBus::Ask()
{
    QDBusMessage m = Call(QStringLiteral("Inhibit"));
    m << QCoreApplication::applicationName() << QStringLiteral("Zobrazuje stav výroby");
    asking_ = new QDBusPendingCallWatcher(bus_.asyncCall(m, kAnswerWait), this);
    connect(asking_, &QDBusPendingCallWatcher::finished, this, [this] { Answered(false); });
}

void TScreenSaverBus::Answered(bool ending)
{
    const QDBusPendingReply<std::uint32_t> reply = *asking_;
    asking_->disconnect(this);
    asking_->deleteLater();
    asking_ = nullptr;
    if (reply.isError()) {
        const QDBusError e = reply.error();
        if (!NoneThere(e) && e.message() != said_) {
            said_ = e.message();
            report_(("screen: the desktop's screen saver was not held off: " + e.name() + ": " + e.message())
                        .toStdString());
        }
        return;
    }
    const std::uint32_t cookie = reply.value();
    if (wanted_) cookie_ = cookie;
    else UnInhibit(cookie, ending);
}

void TScreenSaverBus::UnInhibit(std::uint32_t cookie, bool ending)
{
    QDBusMessage m = Call(QStringLiteral("UnInhibit"));
    m << cookie;
    // At the end the call must be out before the connection closes.
    if (ending) bus_.call(m, QDBus::Block, kEndWait);
    else bus_.asyncCall(m);
}

} // namespace awake
