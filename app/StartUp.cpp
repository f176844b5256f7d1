#include "app/StartUp.h"

#include "app/Main.h"

int RunBoard(tk::TApplication& application, const std::function<TFormMain*()>& createBoard)
{
    tk::SetApplicationTitle(QStringLiteral("Morvex Counter"));
    try {
        FormMain = createBoard();
        application.Run(FormMain);
    } catch (...) {
        tk::HandleCurrentException();
    }
    delete FormMain;
    FormMain = nullptr;
    return 0;
}
