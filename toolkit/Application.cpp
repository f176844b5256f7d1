#include "toolkit/Application.h"

#include <exception>

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "toolkit/Dialogs.h"
#include "toolkit/Exception.h"
#include "toolkit/Forms.h"

namespace tk {

namespace {
QString g_title;

QtMessageHandler g_nextHandler = nullptr;

// What Qt says when it finds no client buffer integration by the name given:
// no fault, since none was asked for.
void WithoutBufferIntegrationNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && context.category && qstrcmp(context.category, "qt.qpa.wayland") == 0 &&
        (message.startsWith(u"Failed to load client buffer integration") ||
         message.startsWith(u"Available client buffer integrations")))
        return;
    if (g_nextHandler) g_nextHandler(type, context, message);
}
} // namespace

bool UseSharedMemoryOnWayland()
{
    if (qEnvironmentVariableIsSet("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION")) return false;
    qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
    g_nextHandler = qInstallMessageHandler(WithoutBufferIntegrationNotes);
    return true;
}

QString ApplicationTitle() { return g_title; }

void SetApplicationTitle(const QString& title)
{
    g_title = title;
    QCoreApplication::setApplicationName(title);
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The board may sit in the tray with no window shown; only closing the
    // main form ends the program.
    setQuitOnLastWindowClosed(false);
    // The desktop's own dialogs (font, colour) speak the desktop's language.
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
}

int TApplication::Run(TForm* mainForm)
{
    int code = 0;
    if (!terminated_) {
        QObject::connect(mainForm, &TForm::Closed, this, &QCoreApplication::quit);
        SetMainForm(mainForm);
        mainForm->Show();
        running_ = true;
        code = exec();
        running_ = false;
    }
    // One end for one run.
    terminated_ = false;
    return code;
}

void TApplication::Terminate()
{
    terminated_ = true;
    // Before the loop runs quit() does nothing; exit() ends the loops that
    // run, the box's among them.
    if (running_) quit();
    else exit(0);
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleCurrentException();
        return true;
    }
}

void HandleCurrentException()
{
    std::string message;
    try {
        throw;
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        // An error object without a message shows an empty box.
    }
    MessageBox(BoxOwner(), QString::fromStdString(ExceptionDisplayText(message)), ApplicationTitle(), mbIconStop);
}

} // namespace tk
