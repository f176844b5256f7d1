#include "app/Main.h"

#include <QTimer>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "app/Format.h"
#include "app/Outputs.h"
#include "editor/EditRules.h"
#include "link/Log.h"
#include "link/Modbus.h"
#include "pace/Pace.h"
#include "settings/IniFile.h"
#include "settings/Program.h"
#include "settings/SettingsPath.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "tray/TrayImages.h"

TFormMain* FormMain = nullptr;

namespace {

// Short for the board's fields and handlers taken as pointers to members.
using F = TFormMain;

std::string g_settingsPathOverride;
std::optional<std::string> g_linkPortOverride;

// A component's event calling one of the board's handlers.
tk::TNotifyEvent Event(TFormMain* board, void (TFormMain::*handler)(QObject*))
{
    return [board, handler](QObject* s) { (board->*handler)(s); };
}

// One item of a menu: the board's field that keeps it, its name, its
// caption ("-" draws a separator line) and the handler it calls.
struct MenuItemSpec {
    tk::TMenuItem* TFormMain::*field;
    const char* name;
    const char* caption;
    void (TFormMain::*handler)(QObject*);
};

tk::TPopupMenu* AddMenu(TFormMain& board, const char* name, std::initializer_list<MenuItemSpec> items)
{
    auto* menu = new tk::TPopupMenu(&board, QString::fromLatin1(name));
    for (const MenuItemSpec& i : items)
        board.*i.field = menu->Add(QString::fromLatin1(i.name), QString::fromUtf8(i.caption),
                                   i.handler ? Event(&board, i.handler) : tk::TNotifyEvent{});
    return menu;
}

struct FieldLook {
    const char* face;
    int height;
    std::uint8_t charset;
    tk::TFontStyles style;
    tk::TColor color;
    tk::TColor background;
    tk::TBorderStyle border;
};

constexpr FieldLook LabelLook{"Arial", -80, tk::EASTEUROPE_CHARSET, 0, tk::clWhite, 0, tk::bsNone};
constexpr FieldLook CountLook{"7 Segment", -160, tk::SYMBOL_CHARSET, 0, tk::clWhite, 0x000020, tk::bsSingle};
constexpr FieldLook ClockLook{"7 Segment", -108, tk::SYMBOL_CHARSET, 0, tk::clYellow, 0x003030, tk::bsSingle};
constexpr FieldLook ProductLook{"Arial", -80, tk::EASTEUROPE_CHARSET, tk::fsBold, tk::clAqua, 0x202020, tk::bsNone};
constexpr FieldLook DateLook{"Arial", -67, tk::EASTEUROPE_CHARSET, 0, tk::clYellow, 0x003030, tk::bsSingle};
// The pace rows share the free quarter below the clock and the date, so
// their faces are those of the counts and captions, smaller.
constexpr FieldLook PaceLabelLook{"Arial", -53, tk::EASTEUROPE_CHARSET, 0, tk::clWhite, 0, tk::bsNone};
constexpr FieldLook PaceLook{"7 Segment", -67, tk::SYMBOL_CHARSET, 0, tk::clWhite, 0x000020, tk::bsSingle};

constexpr FieldLook InColor(FieldLook look, tk::TColor color)
{
    look.color = color;
    return look;
}

void ApplyFont(tk::TFont& font, const FieldLook& look)
{
    const tk::TFont::Batch whole(font);
    font.SetName(QString::fromUtf8(look.face));
    font.SetHeight(look.height);
    font.SetCharset(look.charset);
    font.SetStyle(look.style);
    font.SetColor(look.color);
}

// A label sizes itself to its caption in its font.
tk::TLabel* AddLabel(TFormMain& board, const char* name, int tag, int left, int top, const char* caption,
                     tk::TColor color, const FieldLook& look = LabelLook)
{
    auto* l = new tk::TLabel(&board);
    l->SetName(QString::fromLatin1(name));
    l->SetTag(tag);
    ApplyFont(l->Font(), InColor(look, color));
    l->SetCaption(QString::fromUtf8(caption));
    l->SetBounds(left, top, l->Width(), l->Height());
    board.AttachElement(l);
    return l;
}

tk::TEdit* AddField(TFormMain& board, const char* name, int tag, QRect bounds, int tabOrder, const char* text,
                    const FieldLook& look)
{
    auto* e = new tk::TEdit(&board);
    e->SetName(QString::fromLatin1(name));
    e->SetTag(tag);
    e->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    e->SetTabOrder(tabOrder);
    e->SetReadOnly(true);
    ApplyFont(e->Font(), look);
    e->SetColor(look.background);
    e->SetBorderStyle(look.border);
    e->SetText(QString::fromUtf8(text));
    board.AttachElement(e);
    return e;
}

// A Signal or a Bar: a container whose first child is the lamp or the fill.
tk::TPanel* AddContainer(TFormMain& board, const char* name, int tag, QRect bounds, tk::TColor background)
{
    auto* panel = new tk::TPanel(&board);
    panel->SetName(QString::fromLatin1(name));
    panel->SetTag(tag);
    panel->SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    panel->SetColor(background);
    return panel;
}

tk::TPanel* AddLamp(TFormMain& board, const char* name, int tag, QRect bounds, tk::TColor lamp)
{
    tk::TPanel* signal = AddContainer(board, name, tag, bounds, tk::clBlack);
    auto* light = new tk::TShape(signal);
    light->SetName(signal->Name() + QStringLiteral("Lamp"));
    light->SetShape(tk::TShape::stCircle);
    light->SetBounds(4, 4, bounds.width() - 8, bounds.height() - 8);
    light->SetBrushColor(lamp);
    board.AttachElement(signal);
    return signal;
}

// The fill starts empty; the refresh tick gives it its level.
tk::TPanel* AddBar(TFormMain& board, const char* name, int tag, QRect bounds, tk::TColor fillColor,
                   tk::TColor background)
{
    tk::TPanel* bar = AddContainer(board, name, tag, bounds, background);
    auto* fill = new tk::TShape(bar);
    fill->SetName(bar->Name() + QStringLiteral("Fill"));
    fill->SetTag(0);
    fill->SetBounds(1, bounds.height(), bounds.width() - 2, 0);
    fill->SetBrushColor(fillColor);
    LayoutBarFill(bar);
    board.AttachElement(bar);
    return bar;
}

} // namespace

std::string BoardSettingsPath()
{
    if (!g_settingsPathOverride.empty()) return g_settingsPathOverride;
    return SettingsPathFor(ExecutablePath());
}

void SetBoardSettingsPathForTesting(const std::string& path) { g_settingsPathOverride = path; }

void SetLinkPortForTesting(std::optional<std::string> port) { g_linkPortOverride = std::move(port); }

TFormMain::TFormMain()
{
    // 1. The board and its components as the form description has them.
    BuildComponents();
    // 2. The lock of the shared count exists before the link does; it is
    // never destroyed, since the link thread is never stopped.
    if (!CountLock) CountLock = new std::mutex;
    // 3, 4. Borderless and maximised: it covers the screen once shown.
    SetBorderStyle(tk::bsNone);
    SetWindowState(tk::wsMaximized);
    // 5, 6. The settings file beside the executable.
    Settings = new TIniFile(BoardSettingsPath());
    // 7. The product designation.
    EditVyrobek->SetText(QString::fromStdString(ReadProductText(*Settings)));
    // 8. The plan, always kept in the field as a formatted count.
    EditPlan->SetText(FormatCount(ReadPlan(*Settings)));
    // The shift calendar and its elements, when the file has one: before
    // the layout, which places them.
    StartPace();
    // 9. Colours captured, saved layout loaded.
    VizualInit();
    // How large the board is drawn, worked out whenever it takes a size.
    std::ostringstream scaleRefused;
    ChosenScale = ReadScaleFactor(*Settings, scaleRefused);
    WriteErrorLines(scaleRefused.str());
    OnResize = Event(this, &F::FormResize);
    // 10. The link, its thread not yet running.
    Link = new TModbus;
    {
        // Nothing taken or refused yet by this link's device.
        std::lock_guard<std::mutex> hold(*CountLock);
        SharedOrigin = {};
    }
    // 11. The port of the device link, the line and the device. What the
    // settings get wrong is said once, before the link thread may speak.
    PortName = ReadPortName(*Settings);
    std::ostringstream refused;
    const LinkSettings line = ReadLinkSettings(*Settings, refused);
    WriteErrorLines(refused.str());
    // 12, 13. The thread starts on an open port, or with Reconnect on one it
    // keeps trying (already while the message waits for its OK); otherwise
    // the board works on without it, and a count correction waits in the
    // link for ever. The message waits for the board to be on the screen
    // (ShowPortMessage).
    const bool opened = Link->Open(g_linkPortOverride.value_or(PortName), line);
    if (opened || line.Reconnect) Link->Start();
    portMessageDue_ = !opened;
    // 14. MQTT and the record, when the settings file asks for them.
    StartOutputs();
    // 15. The screen kept awake while the board is shown.
    StartScreenAwake();
}

void TFormMain::ShowPortMessage()
{
    // A network port's first connection is made on the link thread, within
    // 3 s; the message waits for how it went.
    if (Link && Link->FirstConnection() == TModbus::Connection::Pending) {
        QTimer::singleShot(100, this, [this] { ShowPortMessage(); });
        return;
    }
    if (Link && Link->TakeFirstConnectionFailure()) portMessageDue_ = true;
    if (!std::exchange(portMessageDue_, false)) return;
    tk::MessageBox(this, QStringLiteral("Sériový port nejde otevřít"), QStringLiteral("Chyba"), tk::mbIconNone);
}

void TFormMain::BuildComponents()
{
    SetName(QStringLiteral("FormMain"));
    SetCaption(tk::ApplicationTitle());
    SetColor(tk::clBlack);
    BuildBoardMenu();
    BuildElementMenus();
    BuildTray();
    BuildDialogs();
    BuildTimers();
    BuildElements();
    // Off every screen and first in the Tab order: it holds the focus while
    // the board is idle.
    EditHide->setFocus();
}

void TFormMain::BuildBoardMenu()
{
    PopupMenuDeskTop = AddMenu(*this, "PopupMenuDeskTop", {
        {&F::cmdDesktopBarva, "cmdDesktopBarva", "Barva pozadí", &F::cmdDesktopBarvaClick},
        {&F::cmdDesktopSave, "cmdDesktopSave", "Ulož nastavení", &F::cmdDesktopSaveClick},
        {&F::cmdDesktopLoad, "cmdDesktopLoad", "Načti nastavení", &F::cmdDesktopLoadClick},
        {&F::N21, "N21", "-", nullptr},
        {&F::cmdMinimize, "cmdMinimize", "Minimalizovat", &F::cmdMinimizeClick},
        {&F::cmdDesktopQuit, "cmdDesktopQuit", "Ukončit", &F::cmdDesktopQuitClick},
    });
    PopupMenuDeskTop->OnPopup = Event(this, &F::PopupMenuAllPopup);
    SetPopupMenu(PopupMenuDeskTop);
    OnMouseDown = [this](QObject* s, tk::TMouseButton b, tk::TShiftState sh, int x, int y) {
        ControlMouseDown(s, b, sh, x, y);
    };
    OnMouseMove = [this](QObject* s, tk::TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
    OnMouseUp = [this](QObject* s, tk::TMouseButton b, tk::TShiftState sh, int x, int y) {
        ControlMouseUp(s, b, sh, x, y);
    };
}

// Like items of several menus share one handler.
void TFormMain::BuildElementMenus()
{
    PopupMenuEdit = AddMenu(*this, "PopupMenuEdit", {
        {&F::cmdEditPoloha, "cmdEditPoloha", "Poloha/Velikost (myší)", &F::cmdPolohaClick},
        {&F::cmdEditPolohaDlg, "cmdEditPolohaDlg", "Poloha/Velikost (dialog)", &F::cmdPolohaDlgClick},
        {&F::cmdEditZpet, "cmdEditZpet", "Zpět", &F::cmdZpetClick},
        {&F::cmdEditHide, "cmdEditHide", "Skrývat objekt", &F::cmdEditHideClick},
        {&F::N10, "N10", "-", nullptr},
        {&F::cmdEditFont, "cmdEditFont", "Font + barva textu", &F::cmdFontClick},
        {&F::cmdEditBarva, "cmdEditBarva", "Barva pozadí", &F::cmdBarvaClick},
    });
    PopupMenuLabel = AddMenu(*this, "PopupMenuLabel", {
        {&F::cmdLabelPoloha, "cmdLabelPoloha", "Poloha/Velikost (myší)", &F::cmdPolohaClick},
        {&F::cmdLabelPolohaDlg, "cmdLabelPolohaDlg", "Poloha (dialog)", &F::cmdLabelPolohaDlgClick},
        {&F::cmdLabelZpet, "cmdLabelZpet", "Zpět", &F::cmdZpetClick},
        {&F::cmdLabelHide, "cmdLabelHide", "Skrývat objekt", &F::cmdLabelHideClick},
        {&F::N11, "N11", "-", nullptr},
        {&F::cmdLabelText, "cmdLabelText", "Text", &F::cmdlTextClick},
        {&F::cmdLabelFont, "cmdLabelFont", "Font + barva textu", &F::cmdFontClick},
    });
    PopupMenuSignal = AddMenu(*this, "PopupMenuSignal", {
        {&F::cmdSignalPoloha, "cmdSignalPoloha", "Poloha/Velikost (myší)", &F::cmdPolohaClick},
        {&F::cmdSignalPolohaDlg, "cmdSignalPolohaDlg", "Poloha/Velikost (dialog)", &F::cmdPolohaDlgClick},
        {&F::cmdSignalZpet, "cmdSignalZpet", "Zpět", &F::cmdZpetClick},
        {&F::cmdSignalHide, "cmdSignalHide", "Skrývat objekt", &F::cmdSignalHideClick},
        {&F::N05, "N05", "-", nullptr},
        {&F::cmdSignalBarva, "cmdSignalBarva", "Barva", &F::cmdSignalBarvaClick},
    });
    PopupMenuBar = AddMenu(*this, "PopupMenuBar", {
        {&F::cmdBarPoloha, "cmdBarPoloha", "Poloha/Velikost (myší)", &F::cmdPolohaClick},
        {&F::cmdBarPolohaDlg, "cmdBarPolohaDlg", "Poloha/Velikost (dialog)", &F::cmdPolohaDlgClick},
        {&F::cmdBarZpet, "cmdBarZpet", "Zpět", &F::cmdZpetClick},
        {&F::cmdBarHide, "cmdBarHide", "Skrývat objekt", &F::cmdBarHideClick},
        {&F::MenuItem5, "MenuItem5", "-", nullptr},
        {&F::cmdBarColor, "cmdBarColor", "Barva pásku", &F::cmdSignalBarvaClick},
        {&F::cmdBarBarvaBack, "cmdBarBarvaBack", "Barva pozadí", &F::cmdBarvaClick},
    });
    for (tk::TPopupMenu* m : {PopupMenuEdit, PopupMenuLabel, PopupMenuSignal, PopupMenuBar})
        m->OnPopup = Event(this, &F::PopupMenuPopup);
    for (tk::TMenuItem* item : {cmdEditHide, cmdLabelHide, cmdSignalHide, cmdBarHide}) item->SetAutoCheck(true);
}

// The tray icon and its menu, in the notification area for the whole run.
void TFormMain::BuildTray()
{
    PopupMenuTray = AddMenu(*this, "PopupMenuTray", {
        {&F::Ukonitaplikaci1, "Ukonitaplikaci1", "Ukončit aplikaci", &F::cmdTrayQuit},
        {&F::MenuItem1, "MenuItem1", "-", nullptr},
        {&F::Obnovitaplikaci1, "Obnovitaplikaci1", "Obnovit aplikaci", &F::cmdTrayRestore},
        {&F::Skr1, "Skr1", "Skrýt aplikaci", &F::cmdTrayHide},
    });
    ImageListTray = new tk::TImageList(this, QStringLiteral("ImageListTray"), TrayImageSize, TrayImageSize);
    AddTrayImages(*ImageListTray);
    TrayIcon1 = new tk::TTrayIcon(this, QStringLiteral("TrayIcon1"));
    TrayIcon1->SetHint(QString::fromStdString(TrayHintText()));
    TrayIcon1->SetPopupMenu(PopupMenuTray);
    TrayIcon1->SetPopupMenuOn(tk::imRightClickUp);
    TrayIcon1->SetRestoreOn(tk::imDoubleClick);
    TrayIcon1->SetIcons(ImageListTray);
    TrayIcon1->SetIconIndex(RestingImage);
    TrayIcon1->OnMinimize = Event(this, &F::TrayIcon1Minimize);
    TrayIcon1->OnRestore = Event(this, &F::TrayIcon1Restore);
    TrayIcon1->SetVisible(true);
}

// The dialogs of the appearance commands.
void TFormMain::BuildDialogs()
{
    FontDialog1 = new tk::TFontDialog(this, QStringLiteral("FontDialog1"));
    ColorDialog1 = new tk::TColorDialog(this, QStringLiteral("ColorDialog1"));
}

void TFormMain::BuildTimers()
{
    TimerRun = new tk::TTimer(this, QStringLiteral("TimerRun"), 100, true);
    TimerRun->OnTimer = Event(this, &F::TimerRunTimer);
    TimerMouse = new tk::TTimer(this, QStringLiteral("TimerMouse"), 5000, true);
    TimerMouse->OnTimer = Event(this, &F::TimerMouseTimer);
    TimerIcon = new tk::TTimer(this, QStringLiteral("TimerIcon"), 100, false);
    TimerIcon->OnTimer = Event(this, &F::TimerIconTimer);
}

// Labels are drawn on the board's surface, beneath every field; the fields
// follow in the order of the form description. This order is also the one
// the layout is saved in.
void TFormMain::BuildElements()
{
    LabelPlan = AddLabel(*this, "LabelPlan", 10, 208, 224, "Plán", tk::clWhite);
    LabelVyrobeno = AddLabel(*this, "LabelVyrobeno", 11, 48, 448, "Vyrobeno", tk::clLime);
    LabelZbyva = AddLabel(*this, "LabelZbyva", 12, 168, 680, "Zbývá", tk::clRed);

    EditZbyva = AddField(*this, "EditZbyva", 4, {448, 632, 520, 180}, 4, "", InColor(CountLook, tk::clRed));
    EditVyrobeno = AddField(*this, "EditVyrobeno", 3, {448, 408, 520, 180}, 3, "", InColor(CountLook, tk::clLime));
    EditPlan = AddField(*this, "EditPlan", 2, {451, 184, 520, 180}, 2, "888888", CountLook);
    EditVyrobeno->OnDblClick = Event(this, &F::EditVyrobenoDblClick);
    EditPlan->OnDblClick = Event(this, &F::EditPlanDblClick);

    // Off every screen, no element: it takes the focus while the board is idle.
    EditHide = new tk::TEdit(this);
    EditHide->SetName(QStringLiteral("EditHide"));
    EditHide->SetTag(0);
    EditHide->SetBounds(6400, 120, 65, 21);
    // Beyond every screen's edge at any factor: it holds the focus, caret
    // and all, while the board is idle.
    EditHide->SetScaled(false);
    EditHide->SetTabOrder(0);
    EditHide->Font().Assign(Font());
    EditHide->SetText(QStringLiteral("EditHide"));

    EditCas = AddField(*this, "EditCas", 5, {1064, 184, 297, 121}, 5, "", ClockLook);
    EditVyrobek = AddField(*this, "EditVyrobek", 1, {14, 24, 1411, 105}, 1, "", ProductLook);
    EditVyrobek->OnDblClick = Event(this, &F::EditVyrobekDblClick);
    EditDatum = AddField(*this, "EditDatum", 6, {1040, 408, 361, 81}, 6, "", DateLook);
}

// The pace rows stand in the board's free quarter: right of the counts,
// below the clock and the date, over no built-in element. Tags go on from
// the built-in labels' 12.
void TFormMain::BuildPaceElements()
{
    constexpr int labelLeft = 1000, fieldLeft = 1290, fieldWidth = 430, rowTop = 520, rowStep = 90, rowHeight = 80;
    struct Row {
        tk::TLabel* TFormMain::*label;
        const char* labelName;
        const char* caption;
        tk::TEdit* TFormMain::*field;
        const char* fieldName;
        tk::TColor color;
    };
    const Row rows[] = {
        {&F::LabelSmena, "LabelSmena", "Směna", &F::EditSmena, "EditSmena", tk::clLime},
        {&F::LabelCil, "LabelCil", "Cíl", &F::EditCil, "EditCil", tk::clWhite},
        {&F::LabelRozdil, "LabelRozdil", "Rozdíl", &F::EditRozdil, "EditRozdil", tk::clYellow},
        {&F::LabelTempo, "LabelTempo", "Kusů/h", &F::EditTempo, "EditTempo", tk::clAqua},
        {&F::LabelKonec, "LabelKonec", "Hotovo v", &F::EditKonec, "EditKonec", tk::clWhite},
    };
    int tag = 13, row = 0;
    for (const Row& r : rows) {
        const int top = rowTop + row * rowStep;
        this->*r.label = AddLabel(*this, r.labelName, tag++, labelLeft, top + 8, r.caption, r.color, PaceLabelLook);
        this->*r.field = AddField(*this, r.fieldName, tag++, {fieldLeft, top, fieldWidth, rowHeight}, 7 + row, "",
                                  InColor(PaceLook, r.color));
        ++row;
    }
    EditCil->OnDblClick = Event(this, &F::EditCilDblClick);
    SignalNapred = AddLamp(*this, "SignalNapred", tag++, {1740, rowTop, rowHeight, rowHeight}, tk::clLime);
    SignalPozadu = AddLamp(*this, "SignalPozadu", tag++, {1740, rowTop + rowStep, rowHeight, rowHeight}, tk::clRed);
    BarPlan = AddBar(*this, "BarPlan", tag++, {1840, rowTop, 60, 4 * rowStep + rowHeight}, tk::clLime, 0x000020);
}

void TFormMain::AttachElement(tk::TControl* e)
{
    e->OnMouseDown = [this](QObject* s, tk::TMouseButton b, tk::TShiftState sh, int x, int y) {
        ControlMouseDown(s, b, sh, x, y);
    };
    e->OnMouseMove = [this](QObject* s, tk::TShiftState sh, int x, int y) { ControlMouseMove(s, sh, x, y); };
    e->OnMouseUp = [this](QObject* s, tk::TMouseButton b, tk::TShiftState sh, int x, int y) {
        ControlMouseUp(s, b, sh, x, y);
    };
    const QString name = e->Name();
    if (IsEditName(name)) e->SetPopupMenu(PopupMenuEdit);
    else if (IsLabelName(name)) e->SetPopupMenu(PopupMenuLabel);
    else if (IsSignalName(name)) e->SetPopupMenu(PopupMenuSignal);
    else if (IsBarName(name)) e->SetPopupMenu(PopupMenuBar);
}

void TFormMain::PopupMenuAllPopup(QObject*) {}

void TFormMain::cmdDesktopQuitClick(QObject*) { close(); }
