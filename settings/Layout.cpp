#include "app/Main.h"

void TFormMain::VizualInit()
{
    // The colours the elements are built with are their normal colours.
    for (int i = 0; i < ControlCount(); ++i) {
        tk::TControl* c = Controls(i);
        if (!IsElementTag(c->Tag())) continue;
        ElementState& st = ElementStates[static_cast<std::size_t>(c->Tag())];
        const QString name = c->Name();
        if (IsSignalName(name) || IsBarName(name)) {
            if (auto* fill = c->ControlCount() > 0 ? qobject_cast<tk::TShape*>(c->Controls(0)) : nullptr)
                st.Color = fill->BrushColor();
        }
        if (IsEditName(name)) st.Color = c->Font().Color();
    }
}

void TFormMain::cmdDesktopSaveClick(QObject*) {}
void TFormMain::cmdDesktopLoadClick(QObject*) {}
void TFormMain::SaveElement(tk::TControl*) {}
void TFormMain::LoadElement(tk::TControl*) {}
