#include "app/Main.h"
#include "editor/EditRules.h"

void TFormMain::PopupMenuPopup(QObject*) {}
void TFormMain::cmdEditHideClick(QObject*) {}
void TFormMain::cmdLabelHideClick(QObject*) {}
void TFormMain::cmdSignalHideClick(QObject*) {}
void TFormMain::cmdBarHideClick(QObject*) {}
void TFormMain::cmdFontClick(QObject*) {}
void TFormMain::cmdBarvaClick(QObject*) {}
void TFormMain::cmdDesktopBarvaClick(QObject*) {}
void TFormMain::cmdlTextClick(QObject*) {}
void TFormMain::cmdSignalBarvaClick(QObject*) {}
void TFormMain::SetLampState(tk::TControl*, bool) {}
