#include "app/StartUp.h"

#include <QEvent>

#include "app/Main.h"
#include "editor/Poloha.h"
#include "service/Service.h"

namespace {

// Runs `then` once, when the form's first frame has been drawn and handed
// to the window system.
class AfterFirstFrame : public QObject {
public:
    AfterFirstFrame(QWidget* form, std::function<void()> then) : QObject(form), then_(std::move(then))
    {
        form->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the loop comes back only once the frame is out.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    deleteLater();
                    then_();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> then_;
};

} // namespace

int RunBoard(tk::TApplication& application, const std::function<TFormMain*()>& createBoard)
{
    tk::SetApplicationTitle(QStringLiteral("Morvex Counter"));
    // SIGTERM and SIGINT end the board as "Ukončit aplikaci" does; under
    // systemd it is told of the start, the run and the end.
    service::TSupervision supervision([&application] { application.Terminate(); });
    try {
        FormMain = createBoard();
        FormPoloha = new TFormPoloha(nullptr, true);
        new AfterFirstFrame(FormMain, [&supervision] {
            supervision.Ready();
            if (FormPoloha) FormPoloha->BuildInside();
            if (FormMain) FormMain->ShowPortMessage();
        });
        application.Run(FormMain);
    } catch (...) {
        tk::HandleCurrentException();
    }
    supervision.Stopping();
    delete FormPoloha;
    FormPoloha = nullptr;
    delete FormMain;
    FormMain = nullptr;
    return 0;
}
