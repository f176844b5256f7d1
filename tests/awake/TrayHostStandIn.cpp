// A stand-in for a desktop's notification area that shows icons over D-Bus
// (a StatusNotifierItem host), for sessions without one, such as a bare
// Wayland compositor: it registers as the host with the
// StatusNotifierWatcher of its session bus, so programs show their icons
// there, and chooses an item of an icon's menu as the area does when
// someone clicks it. Commands on standard input, answers on standard
// output, one a line:
//   ready                   once it is the registered host
//   click LABEL  ->  clicked LABEL | not clicked LABEL: WHY
// (the menu of the first icon registered with the watcher).
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

void Say(const QString& line) { std::cout << line.toStdString() << std::endl; }

// A property of `service`'s object, or an invalid variant with `why` set.
QVariant Property(const QString& service, const QString& path, const QString& interface, const QString& name,
                  QString& why)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        why = name + QStringLiteral(": ") + reply.errorMessage();
        return {};
    }
    return reply.arguments().first().value<QDBusVariant>().variant();
}

struct MenuItem {
    int id;
    QString label;
};

// A layout node (ia{sv}av) and all below it.
void Walk(const QDBusArgument& node, std::vector<MenuItem>& items)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    items.push_back({id, properties.value(QStringLiteral("label")).toString()});
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        Walk(child.variant().value<QDBusArgument>(), items);
    }
    node.endArray();
    node.endStructure();
}

// Chooses the item; an empty text when done, else why not.
QString Click(const QString& label)
{
    QString why;
    const QStringList icons = Property(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                       QStringLiteral("RegisteredStatusNotifierItems"), why)
                                  .toStringList();
    if (icons.isEmpty()) return why.isEmpty() ? QStringLiteral("no icon registered") : why;
    // "service/path" or only the service, on the usual path.
    const QString icon = icons.first();
    const qsizetype slash = icon.indexOf(u'/');
    const QString service = slash < 0 ? icon : icon.left(slash);
    const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : icon.mid(slash);
    const QVariant menu = Property(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu"), why);
    if (!menu.isValid()) return why;
    const QString menuPath = menu.value<QDBusObjectPath>().path();

    const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
    QDBusMessage get = QDBusMessage::createMethodCall(service, menuPath, dbusmenu, QStringLiteral("GetLayout"));
    get << 0 << -1 << QStringList();
    const QDBusMessage layout = QDBusConnection::sessionBus().call(get);
    if (layout.type() != QDBusMessage::ReplyMessage || layout.arguments().size() < 2)
        return QStringLiteral("GetLayout: ") + layout.errorMessage();
    std::vector<MenuItem> items;
    Walk(layout.arguments().at(1).value<QDBusArgument>(), items);
    for (const MenuItem& item : items) {
        if (item.label != label) continue;
        QDBusMessage event = QDBusMessage::createMethodCall(service, menuPath, dbusmenu, QStringLiteral("Event"));
        event << item.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
        const QDBusMessage done = QDBusConnection::sessionBus().call(event);
        return done.type() == QDBusMessage::ReplyMessage ? QString() : QStringLiteral("Event: ") + done.errorMessage();
    }
    return QStringLiteral("no such item");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString host = QStringLiteral("org.kde.StatusNotifierHost-%1").arg(QCoreApplication::applicationPid());
    if (!bus.isConnected() || !bus.registerService(host)) {
        std::cerr << "tray-host-standin: no session bus, or the name is taken\n";
        return 1;
    }
    QDBusMessage registration = QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                                               kWatcher, QStringLiteral("RegisterStatusNotifierHost"));
    registration << host;
    const QDBusMessage registered = bus.call(registration);
    if (registered.type() != QDBusMessage::ReplyMessage) {
        std::cerr << "tray-host-standin: the watcher did not take the host: "
                  << registered.errorMessage().toStdString() << "\n";
        return 1;
    }
    // Commands are read on a thread of their own; each is carried out on
    // the main one, where the bus connection lives.
    std::thread([&app] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString command = QString::fromStdString(line);
            if (!command.startsWith(u"click ")) continue;
            QMetaObject::invokeMethod(
                &app,
                [label = command.mid(6)] {
                    const QString why = Click(label);
                    Say(why.isEmpty() ? QStringLiteral("clicked ") + label : QStringLiteral("not clicked ") + label + QStringLiteral(": ") + why);
                },
                Qt::QueuedConnection);
        }
    }).detach();
    Say(QStringLiteral("ready"));
    return app.exec();
}
