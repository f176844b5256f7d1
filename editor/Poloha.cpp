#include "editor/Poloha.h"

#include "app/Main.h"

TFormPoloha* FormPoloha = nullptr;

TFormPoloha::TFormPoloha(QWidget* parent) : QDialog(parent) {}

void TFormMain::cmdPolohaDlgClick(QObject*) {}
void TFormMain::cmdLabelPolohaDlgClick(QObject*) {}
void TFormMain::ShowPositionDialog() {}
