#pragma once
// The position and size dialog: an element's Left, Top, Width and Height as
// numbers to type, with OK and Storno. Created once at start-up, shown
// modally by the element menus' dialog commands. At start-up its captions,
// fields and buttons are made once the board's first frame is out: they
// load faces that frame does not show.
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "toolkit/Controls.h"

// Results of a modal dialog.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TFormPoloha : public QDialog {
    Q_OBJECT
public:
    // With `insideLater` the captions, fields and buttons wait for
    // BuildInside; everything that shows or fills the dialog builds them.
    explicit TFormPoloha(QWidget* parent = nullptr, bool insideLater = false);
    void BuildInside();

    // The client area: button face, the dialog's font; the labels are drawn
    // on it.
    tk::TPanel* Surface = nullptr;

    tk::TLabel* LabelLeft = nullptr;
    tk::TLabel* LabelTop = nullptr;
    tk::TLabel* LabelWidth = nullptr;
    tk::TLabel* LabelHeight = nullptr;
    QLineEdit* EditLeft = nullptr;
    QLineEdit* EditTop = nullptr;
    QLineEdit* EditWidth = nullptr;
    QLineEdit* EditHeight = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;

    // The width and height rows: shown for fields, lamps and bars, hidden
    // for labels.
    void ShowSizeRows(bool show);

    // Centres the dialog on the screen, shows it and waits: mrOk or
    // mrCancel.
    int ShowModal();

    // Esc, the close box and Storno all end in Cancel.
    void reject() override;
};

extern TFormPoloha* FormPoloha;
