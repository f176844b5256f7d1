// Renders one field of the board, as the board itself draws it, with a
// given text: the picture an end-to-end test expects on the screen.
//   render_field FIELD TEXT OUT.png [dimmed]
#include <cstdio>
#include <string>

#include <QImage>
#include <QPixmap>

#include "app/Main.h"
#include "tests/support/TempDir.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "dimmed")) {
        std::fprintf(stderr, "usage: %s FIELD TEXT OUT.png [dimmed]\n", argv[0]);
        return 2;
    }
    tk::TApplication app(argc, argv);
    TempDir dir;
    // With a shift calendar: the pace fields are there to be drawn too.
    SetBoardSettingsPathForTesting(dir.File("render.ini"));
    if (FILE* ini = std::fopen(dir.File("render.ini").c_str(), "wb")) {
        std::fputs("[Smena]\r\nSmeny=06:00-14:00\r\n", ini);
        std::fclose(ini);
    }
    SetLinkPortForTesting(dir.File("no-port"));
    tk::SetMessageHook([](const QString&, const QString&, tk::TMsgIcon) {});
    TFormMain board;
    auto* field = board.findChild<tk::TEdit*>(QString::fromLatin1(argv[1]));
    if (!field) {
        std::fprintf(stderr, "no field %s\n", argv[1]);
        return 2;
    }
    field->SetText(QString::fromUtf8(argv[2]));
    field->SetTextDimmed(argc == 5);
    return field->grab().toImage().save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
