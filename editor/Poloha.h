#pragma once
// The position and size dialog.
#include <QDialog>

class TFormPoloha : public QDialog {
    Q_OBJECT
public:
    explicit TFormPoloha(QWidget* parent = nullptr);
};

extern TFormPoloha* FormPoloha;
