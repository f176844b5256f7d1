// The operator's layout in the settings file: one section per element,
// "Object." and its Name, and the board's colour under "Form".
#include <cstdint>
#include <string>

#include "app/Main.h"
#include "settings/IniFile.h"

namespace {

struct StyleKey {
    const char* key;
    tk::TFontStyle member;
};
constexpr StyleKey kStyleKeys[] = {
    {"Font.Style.Bold", tk::fsBold},
    {"Font.Style.Italic", tk::fsItalic},
    {"Font.Style.Underline", tk::fsUnderline},
    {"Font.Style.StrikeOut", tk::fsStrikeOut},
};

std::string SectionOf(const tk::TControl* element) { return "Object." + element->Name().toStdString(); }

} // namespace

void TFormMain::VizualInit()
{
    // The colours the elements are built with are their normal colours.
    for (int i = 0; i < ControlCount(); ++i) {
        tk::TControl* c = Controls(i);
        if (!TakesPart(c)) continue;
        ElementState& st = StateOf(c);
        const QString name = c->Name();
        if (IsSignalName(name) || IsBarName(name)) {
            if (tk::TShape* fill = FillOf(c)) st.Color = fill->BrushColor();
        }
        if (IsEditName(name)) st.Color = c->Font().Color();
    }
    cmdDesktopLoadClick(this);
}

void TFormMain::cmdDesktopSaveClick(QObject*)
{
    // Some 150 keys: the disk is waited for once, at the end.
    TIniFile::TBatch batch(*Settings);
    Settings->WriteInteger("Form", "BackColor", Color());
    // The count is asked again at every step, as the loop of the board's
    // control list always has been.
    for (int i = 0; i < ControlCount(); ++i) {
        tk::TControl* c = Controls(i);
        if (TakesPart(c)) SaveElement(c);
    }
    batch.Commit();
}

void TFormMain::cmdDesktopLoadClick(QObject*)
{
    SetColor(Settings->ReadInteger("Form", "BackColor", Color()));
    for (int i = 0; i < ControlCount(); ++i) {
        tk::TControl* c = Controls(i);
        if (TakesPart(c)) LoadElement(c);
    }
    // Another layout may need another factor; at start-up the board is fitted
    // once it is shown.
    if (isVisible()) FitToScreen();
}

// One write per key, in this order: a failed write ends the save there and
// leaves what was written before it.
void TFormMain::SaveElement(tk::TControl* element)
{
    TIniFile& ini = *Settings;
    const std::string s = SectionOf(element);
    const QString name = element->Name();
    const bool edit = IsEditName(name), label = IsLabelName(name);
    const bool signal = IsSignalName(name), bar = IsBarName(name);
    const ElementState& st = StateOf(element);

    ini.WriteInteger(s, "Left", element->Left());
    ini.WriteInteger(s, "Top", element->Top());
    ini.WriteInteger(s, "Width", element->Width());
    ini.WriteInteger(s, "Height", element->Height());
    ini.WriteInteger(s, "Hide", st.Hide);
    if (edit || bar) ini.WriteInteger(s, "BackColor", element->Color());
    if (label) {
        if (auto* l = qobject_cast<tk::TLabel*>(element)) ini.WriteString(s, "Caption", l->Caption().toStdString());
    }
    if (edit) ini.WriteInteger(s, "Font.AlertColor", st.AlertColor);
    if (edit || label) {
        const tk::TFont& f = element->Font();
        ini.WriteInteger(s, "Font.Charset", f.Charset());
        ini.WriteInteger(s, "Font.Color", f.Color());
        ini.WriteInteger(s, "Font.Height", f.Height());
        ini.WriteString(s, "Font.Name", f.Name().toStdString());
        ini.WriteInteger(s, "Font.Pitch", f.Pitch());
        ini.WriteInteger(s, "Font.Size", f.Size());
        for (const StyleKey& k : kStyleKeys) ini.WriteBool(s, k.key, (f.Style() & k.member) != 0);
    }
    if (signal || bar) ini.WriteInteger(s, "Color", st.Color);
}

// Every value is applied before the next is read. The geometry comes last,
// so the size a label takes from its new caption or font does not win over
// the saved one.
void TFormMain::LoadElement(tk::TControl* element)
{
    const TIniFile& ini = *Settings;
    const std::string s = SectionOf(element);
    const QString name = element->Name();
    const bool edit = IsEditName(name), label = IsLabelName(name);
    const bool signal = IsSignalName(name), bar = IsBarName(name);
    ElementState& st = StateOf(element);

    if (edit || label) {
        tk::TFont& f = element->Font();
        f.SetCharset(static_cast<std::uint8_t>(ini.ReadInteger(s, "Font.Charset", f.Charset()) & 0xFF));
        f.SetColor(ini.ReadInteger(s, "Font.Color", f.Color()));
        f.SetHeight(ini.ReadInteger(s, "Font.Height", f.Height()));
        f.SetName(QString::fromStdString(ini.ReadString(s, "Font.Name", f.Name().toStdString())));
        f.SetPitch(static_cast<std::uint8_t>(ini.ReadInteger(s, "Font.Pitch", f.Pitch()) & 0xFF));
        // Without a size of its own the height goes round through the size,
        // which may move it by a pixel.
        f.SetSize(ini.ReadInteger(s, "Font.Size", f.Size()));
        for (const StyleKey& k : kStyleKeys) {
            const bool set = ini.ReadBool(s, k.key, (f.Style() & k.member) != 0);
            f.SetStyle(set ? f.Style() | k.member : f.Style() & ~static_cast<tk::TFontStyles>(k.member));
        }
    }
    if (edit) st.AlertColor = ini.ReadInteger(s, "Font.AlertColor", st.AlertColor);
    if (label) {
        if (auto* l = qobject_cast<tk::TLabel*>(element))
            l->SetCaption(QString::fromStdString(ini.ReadString(s, "Caption", l->Caption().toStdString())));
    }
    if (signal || bar) {
        st.Color = ini.ReadInteger(s, "Color", st.Color);
        // Lit in full, whatever it showed before. A bar's fill keeps its
        // place and size.
        if (tk::TShape* fill = FillOf(element)) fill->SetBrushColor(st.Color);
    }
    if (edit || bar) element->SetColor(ini.ReadInteger(s, "BackColor", element->Color()));
    element->SetLeft(ini.ReadInteger(s, "Left", element->Left()));
    element->SetTop(ini.ReadInteger(s, "Top", element->Top()));
    element->SetWidth(ini.ReadInteger(s, "Width", element->Width()));
    element->SetHeight(ini.ReadInteger(s, "Height", element->Height()));
    st.Hide = ini.ReadInteger(s, "Hide", 0);
}
