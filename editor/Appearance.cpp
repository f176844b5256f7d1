// The element menus' appearance commands: hide flag, font and text colour,
// background, label text, lamp and fill colour; and the board's background.
#include "app/Main.h"
#include "editor/EditRules.h"
#include "toolkit/Dialogs.h"

namespace {

void ShowMenuState(tk::TMenuItem* zpet, tk::TMenuItem* hide, const ElementState& st)
{
    zpet->SetEnabled(st.UndoWidth != 0 && st.UndoHeight != 0);
    hide->SetChecked(st.Hide != 0);
}

} // namespace

void TFormMain::PopupMenuPopup(QObject* sender)
{
    auto* menu = qobject_cast<tk::TPopupMenu*>(sender);
    if (!menu) return;
    CurrentElement = menu->PopupComponent();
    tk::TControl* e = CurrentElement;
    if (!TakesPart(e)) return;
    const QString name = e->Name();
    const ElementState& st = StateOf(e);
    if (IsLabelName(name)) ShowMenuState(cmdLabelZpet, cmdLabelHide, st);
    if (IsEditName(name)) ShowMenuState(cmdEditZpet, cmdEditHide, st);
    if (IsSignalName(name)) ShowMenuState(cmdSignalZpet, cmdSignalHide, st);
    if (IsBarName(name)) ShowMenuState(cmdBarZpet, cmdBarHide, st);
}

void TFormMain::cmdEditHideClick(QObject*) { TakeHideMark(cmdEditHide); }
void TFormMain::cmdLabelHideClick(QObject*) { TakeHideMark(cmdLabelHide); }
void TFormMain::cmdSignalHideClick(QObject*) { TakeHideMark(cmdSignalHide); }
void TFormMain::cmdBarHideClick(QObject*) { TakeHideMark(cmdBarHide); }

// The item has already toggled its own mark when its handler runs.
void TFormMain::TakeHideMark(const tk::TMenuItem* item)
{
    if (TakesPart(CurrentElement)) StateOf(CurrentElement).Hide = item->Checked() ? 1 : 0;
}

void TFormMain::cmdFontClick(QObject*)
{
    tk::TControl* e = CurrentElement;
    if (!TakesPart(e)) return;
    ElementState& st = StateOf(e);
    tk::TFont& font = FontDialog1->Font();
    font.Assign(e->Font());
    const bool isEdit = IsEditName(e->Name());
    const bool showsAlert = font.Color() == st.AlertColor;
    // The operator edits the normal colour, also while the alert one shows.
    if (isEdit && showsAlert) font.SetColor(st.Color);
    if (!FontDialog1->Execute()) return;
    e->Font().Assign(font);
    // An unchanged font changes nothing, yet a label fits its look again.
    if (auto* label = qobject_cast<tk::TLabel*>(e)) label->AdjustBounds();
    if (!isEdit) return;
    st.Color = font.Color();
    if (showsAlert) e->Font().SetColor(st.AlertColor);
}

void TFormMain::cmdBarvaClick(QObject*)
{
    tk::TControl* e = CurrentElement;
    if (!TakesPart(e)) return;
    ColorDialog1->SetColor(e->Color());
    if (ColorDialog1->Execute()) e->SetColor(ColorDialog1->Color());
}

void TFormMain::cmdDesktopBarvaClick(QObject*)
{
    ColorDialog1->SetColor(Color());
    if (ColorDialog1->Execute()) SetColor(ColorDialog1->Color());
}

void TFormMain::cmdlTextClick(QObject*)
{
    auto* label = qobject_cast<tk::TLabel*>(CurrentElement);
    if (!TakesPart(label)) return;
    QString text = label->Caption();
    if (!tk::InputQuery(this, QStringLiteral("Text"), QStringLiteral("Nový text:"), text)) return;
    label->SetCaption(text);
    // Also with the text unchanged: the label fits its text again, whatever
    // size the mouse gave it.
    label->AdjustBounds();
}

void TFormMain::cmdSignalBarvaClick(QObject*)
{
    tk::TControl* e = CurrentElement;
    const tk::TShape* lamp = TakesPart(e) ? FillOf(e) : nullptr;
    if (!lamp) return;
    ElementState& st = StateOf(e);
    const bool full = lamp->BrushColor() == st.Color;
    ColorDialog1->SetColor(st.Color);
    if (!ColorDialog1->Execute()) return;
    st.Color = ColorDialog1->Color();
    SetLampState(e, full);
}

void TFormMain::SetLampState(tk::TControl* element, bool full)
{
    tk::TShape* lamp = TakesPart(element) ? FillOf(element) : nullptr;
    if (!lamp) return;
    const tk::TColor c = StateOf(element).Color;
    lamp->SetBrushColor(full ? c : DimColor(c));
}
