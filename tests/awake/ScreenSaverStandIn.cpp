// A stand-in for a desktop's screen saver: org.freedesktop.ScreenSaver on a
// session bus, writing down every call it takes, one line each on standard
// output:
//   ready                               once it owns its name
//   Inhibit SENDER COOKIE APP|REASON    a cookie given (or "refused")
//   UnInhibit SENDER COOKIE             "unknown" after it for a cookie it never gave
//   GetActive SENDER
//   screensaver-standin [--bus ADDRESS] [--answer-after MS] [--refuse]
// Without --bus it takes the session bus of its environment. With
// --answer-after, each Inhibit is answered that much later; with --refuse,
// with an error.
#include <cstdio>
#include <iostream>
#include <map>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QStringList>
#include <QTimer>

namespace {

void Say(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

class ScreenSaver : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    ScreenSaver(int answerAfter, bool refuse) : answerAfter_(answerAfter), refuse_(refuse) {}

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        const QString sender = message().service();
        if (refuse_) {
            Say(QStringLiteral("Inhibit %1 refused %2|%3").arg(sender, application, reason));
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                           QStringLiteral("inhibiting is not allowed here"));
            return 0;
        }
        const uint cookie = next_;
        // Far from 0 and 1, and never the same twice.
        next_ += 7;
        given_[cookie] = sender;
        Say(QStringLiteral("Inhibit %1 %2 %3|%4").arg(sender).arg(cookie).arg(application, reason));
        if (answerAfter_ <= 0) return cookie;
        setDelayedReply(true);
        const QDBusMessage reply = message().createReply(cookie);
        QDBusConnection bus = connection();
        QTimer::singleShot(answerAfter_, this, [bus, reply]() mutable { bus.send(reply); });
        return 0;
    }

    void UnInhibit(uint cookie)
    {
        const QString sender = message().service();
        const bool known = given_.erase(cookie) > 0;
        Say(QStringLiteral("UnInhibit %1 %2%3").arg(sender).arg(cookie).arg(known ? "" : " unknown"));
    }

    bool GetActive()
    {
        Say(QStringLiteral("GetActive %1").arg(message().service()));
        return false;
    }

private:
    int answerAfter_;
    bool refuse_;
    uint next_ = 4711;
    std::map<uint, QString> given_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString address;
    int answerAfter = 0;
    bool refuse = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--bus" && i + 1 < args.size()) address = args[++i];
        else if (args[i] == u"--answer-after" && i + 1 < args.size()) answerAfter = args[++i].toInt();
        else if (args[i] == u"--refuse") refuse = true;
        else {
            std::cerr << "usage: screensaver-standin [--bus ADDRESS] [--answer-after MS] [--refuse]\n";
            return 2;
        }
    }
    QDBusConnection bus = address.isEmpty() ? QDBusConnection::sessionBus()
                                            : QDBusConnection::connectToBus(address, QStringLiteral("standin"));
    ScreenSaver saver(answerAfter, refuse);
    // freedesktop.org's path, and the one KDE answers on as well.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"})
        if (!bus.registerObject(QString::fromLatin1(path), &saver, QDBusConnection::ExportAllSlots)) {
            std::cerr << "screensaver-standin: cannot register " << path << ": "
                      << bus.lastError().message().toStdString() << "\n";
            return 1;
        }
    if (!bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"))) {
        std::cerr << "screensaver-standin: cannot own org.freedesktop.ScreenSaver: "
                  << bus.lastError().message().toStdString() << "\n";
        return 1;
    }
    Say(QStringLiteral("ready"));
    return app.exec();
}

#include "ScreenSaverStandIn.moc"
