#include "app/StartUp.h"

#include "app/Main.h"
#include "editor/Poloha.h"

int RunBoard(tk::TApplication& application, const std::function<TFormMain*()>& createBoard)
{
    tk::SetApplicationTitle(QStringLiteral("Morvex Counter"));
    try {
        FormMain = createBoard();
        FormPoloha = new TFormPoloha;
        application.Run(FormMain);
    } catch (...) {
        tk::HandleCurrentException();
    }
    delete FormPoloha;
    FormPoloha = nullptr;
    delete FormMain;
    FormMain = nullptr;
    return 0;
}
