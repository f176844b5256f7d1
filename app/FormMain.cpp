#include "app/Main.h"

#include "app/Format.h"
#include "link/Modbus.h"
#include "settings/IniFile.h"
#include "settings/Program.h"
#include "settings/SettingsPath.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "tray/TrayImages.h"

TFormMain* FormMain = nullptr;

namespace {

std::string g_settingsPathOverride;
std::optional<std::string> g_linkPortOverride;

struct FieldLook {
    const char* face;
    int height;
    std::uint8_t charset;
    tk::TFontStyles style;
    tk::TColor color;
    tk::TColor background;
    tk::TBorderStyle border;
};

void ApplyFont(tk::TFont& font, const FieldLook& look)
{
    font.SetName(QString::fromUtf8(look.face));
    font.SetHeight(look.height);
    font.SetCharset(look.charset);
    font.SetStyle(look.style);
    font.SetColor(look.color);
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
    // 9. Colours captured, saved layout loaded.
    VizualInit();
    // 10. The link, its thread not yet running.
    Link = new TModbus;
    // 11. The port of the device link.
    PortName = ReadPortName(*Settings);
    // 12, 13. The thread starts only on an open port; without one the board
    // works on, and a count correction waits in the link for ever.
    if (Link->OpenPort(g_linkPortOverride.value_or(PortName), 9600, "", "1", 100, 50))
        Link->Start();
    else
        tk::MessageBox(this, QStringLiteral("Sériový port nejde otevřít"), QStringLiteral("Chyba"), tk::mbIconNone);
}

void TFormMain::BuildComponents()
{
    SetName(QStringLiteral("FormMain"));
    SetCaption(tk::ApplicationTitle());
    SetColor(tk::clBlack);

    // Board menu.
    PopupMenuDeskTop = new tk::TPopupMenu(this, QStringLiteral("PopupMenuDeskTop"));
    cmdDesktopBarva = PopupMenuDeskTop->Add(QStringLiteral("cmdDesktopBarva"), QStringLiteral("Barva pozadí"),
                                            [this](QObject* s) { cmdDesktopBarvaClick(s); });
    cmdDesktopSave = PopupMenuDeskTop->Add(QStringLiteral("cmdDesktopSave"), QStringLiteral("Ulož nastavení"),
                                           [this](QObject* s) { cmdDesktopSaveClick(s); });
    cmdDesktopLoad = PopupMenuDeskTop->Add(QStringLiteral("cmdDesktopLoad"), QStringLiteral("Načti nastavení"),
                                           [this](QObject* s) { cmdDesktopLoadClick(s); });
    N21 = PopupMenuDeskTop->Add(QStringLiteral("N21"), QStringLiteral("-"));
    cmdMinimize = PopupMenuDeskTop->Add(QStringLiteral("cmdMinimize"), QStringLiteral("Minimalizovat"),
                                        [this](QObject* s) { cmdMinimizeClick(s); });
    cmdDesktopQuit = PopupMenuDeskTop->Add(QStringLiteral("cmdDesktopQuit"), QStringLiteral("Ukončit"),
                                           [this](QObject* s) { cmdDesktopQuitClick(s); });
    PopupMenuDeskTop->OnPopup = [this](QObject* s) { PopupMenuAllPopup(s); };
    SetPopupMenu(PopupMenuDeskTop);
    OnMouseDown = [this](QObject* s, tk::TMouseButton b, tk::TShiftState sh, int x, int y) { ControlMouseDown(s, b, sh, x, y); };
    OnMouseMove = [this](QObject* s, tk::TShiftState sh, int x, int y) { FormMouseMove(s, sh, x, y); };
    OnMouseUp = [this](QObject* s, tk::TMouseButton b, tk::TShiftState sh, int x, int y) { ControlMouseUp(s, b, sh, x, y); };

    // Element menus. Like items of several menus share one handler.
    auto on = [this](void (TFormMain::*handler)(QObject*)) {
        return [this, handler](QObject* s) { (this->*handler)(s); };
    };
    auto poloha = on(&TFormMain::cmdPolohaClick);
    auto polohaDlg = on(&TFormMain::cmdPolohaDlgClick);
    auto zpet = on(&TFormMain::cmdZpetClick);
    auto font = on(&TFormMain::cmdFontClick);
    auto barva = on(&TFormMain::cmdBarvaClick);

    PopupMenuEdit = new tk::TPopupMenu(this, QStringLiteral("PopupMenuEdit"));
    cmdEditPoloha = PopupMenuEdit->Add(QStringLiteral("cmdEditPoloha"), QStringLiteral("Poloha/Velikost (myší)"), poloha);
    cmdEditPolohaDlg =
        PopupMenuEdit->Add(QStringLiteral("cmdEditPolohaDlg"), QStringLiteral("Poloha/Velikost (dialog)"), polohaDlg);
    cmdEditZpet = PopupMenuEdit->Add(QStringLiteral("cmdEditZpet"), QStringLiteral("Zpět"), zpet);
    cmdEditHide = PopupMenuEdit->Add(QStringLiteral("cmdEditHide"), QStringLiteral("Skrývat objekt"),
                                     on(&TFormMain::cmdEditHideClick));
    N10 = PopupMenuEdit->Add(QStringLiteral("N10"), QStringLiteral("-"));
    cmdEditFont = PopupMenuEdit->Add(QStringLiteral("cmdEditFont"), QStringLiteral("Font + barva textu"), font);
    cmdEditBarva = PopupMenuEdit->Add(QStringLiteral("cmdEditBarva"), QStringLiteral("Barva pozadí"), barva);

    PopupMenuLabel = new tk::TPopupMenu(this, QStringLiteral("PopupMenuLabel"));
    cmdLabelPoloha = PopupMenuLabel->Add(QStringLiteral("cmdLabelPoloha"), QStringLiteral("Poloha/Velikost (myší)"), poloha);
    cmdLabelPolohaDlg = PopupMenuLabel->Add(QStringLiteral("cmdLabelPolohaDlg"), QStringLiteral("Poloha (dialog)"),
                                            on(&TFormMain::cmdLabelPolohaDlgClick));
    cmdLabelZpet = PopupMenuLabel->Add(QStringLiteral("cmdLabelZpet"), QStringLiteral("Zpět"), zpet);
    cmdLabelHide = PopupMenuLabel->Add(QStringLiteral("cmdLabelHide"), QStringLiteral("Skrývat objekt"),
                                       on(&TFormMain::cmdLabelHideClick));
    N11 = PopupMenuLabel->Add(QStringLiteral("N11"), QStringLiteral("-"));
    cmdLabelText = PopupMenuLabel->Add(QStringLiteral("cmdLabelText"), QStringLiteral("Text"), on(&TFormMain::cmdlTextClick));
    cmdLabelFont = PopupMenuLabel->Add(QStringLiteral("cmdLabelFont"), QStringLiteral("Font + barva textu"), font);

    PopupMenuSignal = new tk::TPopupMenu(this, QStringLiteral("PopupMenuSignal"));
    cmdSignalPoloha =
        PopupMenuSignal->Add(QStringLiteral("cmdSignalPoloha"), QStringLiteral("Poloha/Velikost (myší)"), poloha);
    cmdSignalPolohaDlg =
        PopupMenuSignal->Add(QStringLiteral("cmdSignalPolohaDlg"), QStringLiteral("Poloha/Velikost (dialog)"), polohaDlg);
    cmdSignalZpet = PopupMenuSignal->Add(QStringLiteral("cmdSignalZpet"), QStringLiteral("Zpět"), zpet);
    cmdSignalHide = PopupMenuSignal->Add(QStringLiteral("cmdSignalHide"), QStringLiteral("Skrývat objekt"),
                                         on(&TFormMain::cmdSignalHideClick));
    N05 = PopupMenuSignal->Add(QStringLiteral("N05"), QStringLiteral("-"));
    cmdSignalBarva =
        PopupMenuSignal->Add(QStringLiteral("cmdSignalBarva"), QStringLiteral("Barva"), on(&TFormMain::cmdSignalBarvaClick));

    PopupMenuBar = new tk::TPopupMenu(this, QStringLiteral("PopupMenuBar"));
    cmdBarPoloha = PopupMenuBar->Add(QStringLiteral("cmdBarPoloha"), QStringLiteral("Poloha/Velikost (myší)"), poloha);
    cmdBarPolohaDlg =
        PopupMenuBar->Add(QStringLiteral("cmdBarPolohaDlg"), QStringLiteral("Poloha/Velikost (dialog)"), polohaDlg);
    cmdBarZpet = PopupMenuBar->Add(QStringLiteral("cmdBarZpet"), QStringLiteral("Zpět"), zpet);
    cmdBarHide =
        PopupMenuBar->Add(QStringLiteral("cmdBarHide"), QStringLiteral("Skrývat objekt"), on(&TFormMain::cmdBarHideClick));
    MenuItem5 = PopupMenuBar->Add(QStringLiteral("MenuItem5"), QStringLiteral("-"));
    cmdBarColor = PopupMenuBar->Add(QStringLiteral("cmdBarColor"), QStringLiteral("Barva pásku"),
                                    on(&TFormMain::cmdSignalBarvaClick));
    cmdBarBarvaBack = PopupMenuBar->Add(QStringLiteral("cmdBarBarvaBack"), QStringLiteral("Barva pozadí"), barva);

    for (tk::TPopupMenu* m : {PopupMenuEdit, PopupMenuLabel, PopupMenuSignal, PopupMenuBar})
        m->OnPopup = on(&TFormMain::PopupMenuPopup);

    for (tk::TMenuItem* item : {cmdEditHide, cmdLabelHide, cmdSignalHide, cmdBarHide}) item->SetAutoCheck(true);

    // Tray menu.
    PopupMenuTray = new tk::TPopupMenu(this, QStringLiteral("PopupMenuTray"));
    Ukonitaplikaci1 = PopupMenuTray->Add(QStringLiteral("Ukonitaplikaci1"), QStringLiteral("Ukončit aplikaci"),
                                         on(&TFormMain::cmdTrayQuit));
    MenuItem1 = PopupMenuTray->Add(QStringLiteral("MenuItem1"), QStringLiteral("-"));
    Obnovitaplikaci1 = PopupMenuTray->Add(QStringLiteral("Obnovitaplikaci1"), QStringLiteral("Obnovit aplikaci"),
                                          on(&TFormMain::cmdTrayRestore));
    Skr1 = PopupMenuTray->Add(QStringLiteral("Skr1"), QStringLiteral("Skrýt aplikaci"), on(&TFormMain::cmdTrayHide));

    // The tray icon, in the notification area for the whole run.
    ImageListTray = new tk::TImageList(this, QStringLiteral("ImageListTray"), TrayImageSize, TrayImageSize);
    AddTrayImages(*ImageListTray);
    TrayIcon1 = new tk::TTrayIcon(this, QStringLiteral("TrayIcon1"));
    TrayIcon1->SetHint(QString::fromStdString(TrayHintText()));
    TrayIcon1->SetPopupMenu(PopupMenuTray);
    TrayIcon1->SetPopupMenuOn(tk::imRightClickUp);
    TrayIcon1->SetRestoreOn(tk::imDoubleClick);
    TrayIcon1->SetIcons(ImageListTray);
    TrayIcon1->SetIconIndex(3);
    TrayIcon1->OnMinimize = on(&TFormMain::TrayIcon1Minimize);
    TrayIcon1->OnRestore = on(&TFormMain::TrayIcon1Restore);
    TrayIcon1->SetVisible(true);

    // Dialogs of the appearance commands.
    FontDialog1 = new tk::TFontDialog(this, QStringLiteral("FontDialog1"));
    ColorDialog1 = new tk::TColorDialog(this, QStringLiteral("ColorDialog1"));

    // Timers.
    TimerRun = new tk::TTimer(this, QStringLiteral("TimerRun"), 100, true);
    TimerRun->OnTimer = [this](QObject* s) { TimerRunTimer(s); };
    TimerMouse = new tk::TTimer(this, QStringLiteral("TimerMouse"), 5000, true);
    TimerMouse->OnTimer = on(&TFormMain::TimerMouseTimer);
    TimerIcon = new tk::TTimer(this, QStringLiteral("TimerIcon"), 100, false);
    TimerIcon->OnTimer = on(&TFormMain::TimerIconTimer);

    // Elements. Labels are drawn on the board's surface, beneath every
    // field; the fields follow in the order of the form description.
    const FieldLook labelLook{"Arial", -80, tk::EASTEUROPE_CHARSET, 0, 0, 0, tk::bsNone};
    auto makeLabel = [&](const char* name, int tag, int left, int top, const char* caption, tk::TColor color) {
        auto* l = new tk::TLabel(this);
        l->SetName(QString::fromLatin1(name));
        l->SetTag(tag);
        FieldLook look = labelLook;
        look.color = color;
        ApplyFont(l->Font(), look);
        l->SetCaption(QString::fromUtf8(caption));
        l->SetBounds(left, top, l->Width(), l->Height());
        AttachElement(l);
        return l;
    };
    LabelPlan = makeLabel("LabelPlan", 10, 208, 224, "Plán", tk::clWhite);
    LabelVyrobeno = makeLabel("LabelVyrobeno", 11, 48, 448, "Vyrobeno", tk::clLime);
    LabelZbyva = makeLabel("LabelZbyva", 12, 168, 680, "Zbývá", tk::clRed);

    auto makeEdit = [&](const char* name, int tag, int left, int top, int width, int height, int tabOrder,
                        const char* text, const FieldLook& look) {
        auto* e = new tk::TEdit(this);
        e->SetName(QString::fromLatin1(name));
        e->SetTag(tag);
        e->SetBounds(left, top, width, height);
        e->SetTabOrder(tabOrder);
        e->SetReadOnly(true);
        ApplyFont(e->Font(), look);
        e->SetColor(look.background);
        e->SetBorderStyle(look.border);
        e->SetText(QString::fromUtf8(text));
        AttachElement(e);
        return e;
    };
    const FieldLook count{"7 Segment", -160, tk::SYMBOL_CHARSET, 0, tk::clWhite, 0x000020, tk::bsSingle};
    FieldLook remaining = count, produced = count;
    produced.color = tk::clLime;
    remaining.color = tk::clRed;
    EditZbyva = makeEdit("EditZbyva", 4, 448, 632, 520, 180, 4, "", remaining);
    EditVyrobeno = makeEdit("EditVyrobeno", 3, 448, 408, 520, 180, 3, "", produced);
    EditPlan = makeEdit("EditPlan", 2, 451, 184, 520, 180, 2, "888888", count);
    EditVyrobeno->OnDblClick = [this](QObject* s) { EditVyrobenoDblClick(s); };
    EditPlan->OnDblClick = [this](QObject* s) { EditPlanDblClick(s); };

    // Off every screen: it takes the focus while the board is idle.
    EditHide = new tk::TEdit(this);
    EditHide->SetName(QStringLiteral("EditHide"));
    EditHide->SetTag(0);
    EditHide->SetBounds(6400, 120, 65, 21);
    EditHide->SetTabOrder(0);
    EditHide->Font().Assign(Font());
    EditHide->SetText(QStringLiteral("EditHide"));

    EditCas = makeEdit("EditCas", 5, 1064, 184, 297, 121, 5, "",
                       {"7 Segment", -108, tk::SYMBOL_CHARSET, 0, tk::clYellow, 0x003030, tk::bsSingle});
    EditVyrobek = makeEdit("EditVyrobek", 1, 14, 24, 1411, 105, 1, "",
                           {"Arial", -80, tk::EASTEUROPE_CHARSET, tk::fsBold, tk::clAqua, 0x202020, tk::bsNone});
    EditVyrobek->OnDblClick = [this](QObject* s) { EditVyrobekDblClick(s); };
    EditDatum = makeEdit("EditDatum", 6, 1040, 408, 361, 81, 6, "",
                         {"Arial", -67, tk::EASTEUROPE_CHARSET, 0, tk::clYellow, 0x003030, tk::bsSingle});

    EditHide->setFocus();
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
