// The element menus' appearance commands: hide flag, font and text colour,
// background, label text, lamp and fill colour; and the board's background.
#include "app/Main.h"
#include "editor/EditRules.h"
#include "toolkit/Dialogs.h"

namespace {

// Only a control with an element's Tag has a record to work on.
tk::TControl* AsElement(tk::TControl* c) { return c && IsElementTag(c->Tag()) ? c : nullptr; }

// The lamp of a Signal, the fill of a Bar.
tk::TShape* LampOf(const tk::TControl* element)
{
    return element && element->ControlCount() > 0 ? qobject_cast<tk::TShape*>(element->Controls(0)) : nullptr;
}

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
    tk::TControl* e = AsElement(CurrentElement);
    if (!e) return;
    const QString name = e->Name();
    const ElementState& st = StateOf(e);
    if (IsLabelName(name)) ShowMenuState(cmdLabelZpet, cmdLabelHide, st);
    if (IsEditName(name)) ShowMenuState(cmdEditZpet, cmdEditHide, st);
    if (IsSignalName(name)) ShowMenuState(cmdSignalZpet, cmdSignalHide, st);
    if (IsBarName(name)) ShowMenuState(cmdBarZpet, cmdBarHide, st);
}

// The item has already toggled its own mark when its handler runs.
void TFormMain::cmdEditHideClick(QObject*)
{
    if (tk::TControl* e = AsElement(CurrentElement)) StateOf(e).Hide = cmdEditHide->Checked() ? 1 : 0;
}

void TFormMain::cmdLabelHideClick(QObject*)
{
    if (tk::TControl* e = AsElement(CurrentElement)) StateOf(e).Hide = cmdLabelHide->Checked() ? 1 : 0;
}

void TFormMain::cmdSignalHideClick(QObject*)
{
    if (tk::TControl* e = AsElement(CurrentElement)) StateOf(e).Hide = cmdSignalHide->Checked() ? 1 : 0;
}

void TFormMain::cmdBarHideClick(QObject*)
{
    if (tk::TControl* e = AsElement(CurrentElement)) StateOf(e).Hide = cmdBarHide->Checked() ? 1 : 0;
}

void TFormMain::cmdFontClick(QObject*)
{
    tk::TControl* e = AsElement(CurrentElement);
    if (!e) return;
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
    tk::TControl* e = AsElement(CurrentElement);
    if (!e) return;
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
    auto* label = qobject_cast<tk::TLabel*>(AsElement(CurrentElement));
    if (!label) return;
    QString text = label->Caption();
    if (!tk::InputQuery(QStringLiteral("Text"), QStringLiteral("Nový text:"), text)) return;
    label->SetCaption(text);
    // Also with the text unchanged: the label fits its text again, whatever
    // size the mouse gave it.
    label->AdjustBounds();
}

void TFormMain::cmdSignalBarvaClick(QObject*)
{
    tk::TControl* e = AsElement(CurrentElement);
    const tk::TShape* lamp = LampOf(e);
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
    tk::TControl* e = AsElement(element);
    tk::TShape* lamp = LampOf(e);
    if (!lamp) return;
    const tk::TColor c = StateOf(e).Color;
    lamp->SetBrushColor(full ? c : DimColor(c));
}
