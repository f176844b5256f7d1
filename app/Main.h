#pragma once
// The board: one borderless full-screen window with the display elements,
// their menus and timers. Every handler of the board is declared here, so
// the wiring is seen in one place; each is defined in the folder of its
// subsystem.
#include <array>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Elements.h"
#include "toolkit/CommonDialogs.h"
#include "toolkit/Controls.h"
#include "toolkit/Forms.h"
#include "toolkit/Menus.h"
#include "toolkit/Timer.h"
#include "toolkit/TrayIcon.h"

struct TBoardOutputs;
namespace pace {
struct TShiftSettings;
class TPace;
}
namespace publish {
struct TRecorded;
}
namespace awake {
class TScreenAwake;
}

struct TCountOrigin;
class TCommandInbox;

class TFormMain : public tk::TForm {
    Q_OBJECT
public:
    TFormMain();
    ~TFormMain() override;

    // Components, in the order of the form description.
    tk::TPopupMenu* PopupMenuDeskTop = nullptr;
    tk::TMenuItem* cmdDesktopBarva = nullptr;
    tk::TMenuItem* N21 = nullptr;
    tk::TMenuItem* cmdDesktopSave = nullptr;
    tk::TMenuItem* cmdDesktopLoad = nullptr;
    tk::TMenuItem* cmdDesktopQuit = nullptr;
    tk::TPopupMenu* PopupMenuEdit = nullptr;
    tk::TMenuItem* cmdEditPoloha = nullptr;
    tk::TMenuItem* cmdEditPolohaDlg = nullptr;
    tk::TMenuItem* cmdEditZpet = nullptr;
    tk::TMenuItem* cmdEditHide = nullptr;
    tk::TMenuItem* N10 = nullptr;
    tk::TMenuItem* cmdEditFont = nullptr;
    tk::TMenuItem* cmdEditBarva = nullptr;
    tk::TPopupMenu* PopupMenuLabel = nullptr;
    tk::TMenuItem* cmdLabelPoloha = nullptr;
    tk::TMenuItem* cmdLabelPolohaDlg = nullptr;
    tk::TMenuItem* cmdLabelZpet = nullptr;
    tk::TMenuItem* cmdLabelHide = nullptr;
    tk::TMenuItem* N11 = nullptr;
    tk::TMenuItem* cmdLabelText = nullptr;
    tk::TMenuItem* cmdLabelFont = nullptr;
    tk::TTimer* TimerMouse = nullptr;
    tk::TFontDialog* FontDialog1 = nullptr;
    tk::TColorDialog* ColorDialog1 = nullptr;
    tk::TEdit* EditHide = nullptr;
    tk::TEdit* EditPlan = nullptr;
    tk::TPopupMenu* PopupMenuSignal = nullptr;
    tk::TMenuItem* cmdSignalPoloha = nullptr;
    tk::TMenuItem* cmdSignalPolohaDlg = nullptr;
    tk::TMenuItem* cmdSignalZpet = nullptr;
    tk::TMenuItem* cmdSignalHide = nullptr;
    tk::TMenuItem* N05 = nullptr;
    tk::TMenuItem* cmdSignalBarva = nullptr;
    tk::TEdit* EditVyrobeno = nullptr;
    tk::TEdit* EditCas = nullptr;
    tk::TEdit* EditVyrobek = nullptr;
    tk::TPopupMenu* PopupMenuBar = nullptr;
    tk::TMenuItem* cmdBarPoloha = nullptr;
    tk::TMenuItem* cmdBarPolohaDlg = nullptr;
    tk::TMenuItem* cmdBarZpet = nullptr;
    tk::TMenuItem* cmdBarHide = nullptr;
    tk::TMenuItem* MenuItem5 = nullptr;
    tk::TMenuItem* cmdBarColor = nullptr;
    tk::TMenuItem* cmdBarBarvaBack = nullptr;
    tk::TLabel* LabelPlan = nullptr;
    tk::TLabel* LabelZbyva = nullptr;
    tk::TLabel* LabelVyrobeno = nullptr;
    tk::TTimer* TimerRun = nullptr;
    tk::TMenuItem* cmdMinimize = nullptr;
    tk::TImageList* ImageListTray = nullptr;
    tk::TTrayIcon* TrayIcon1 = nullptr;
    tk::TTimer* TimerIcon = nullptr;
    tk::TPopupMenu* PopupMenuTray = nullptr;
    tk::TMenuItem* Ukonitaplikaci1 = nullptr;
    tk::TMenuItem* MenuItem1 = nullptr;
    tk::TMenuItem* Obnovitaplikaci1 = nullptr;
    tk::TMenuItem* Skr1 = nullptr;
    tk::TEdit* EditDatum = nullptr;
    tk::TEdit* EditZbyva = nullptr;

    // The pace elements (app/Pace.cpp), after the built-in ones: built only
    // when the settings file's "Smena" is read without error, null otherwise.
    tk::TLabel* LabelSmena = nullptr;
    tk::TEdit* EditSmena = nullptr;
    tk::TLabel* LabelCil = nullptr;
    tk::TEdit* EditCil = nullptr;
    tk::TLabel* LabelRozdil = nullptr;
    tk::TEdit* EditRozdil = nullptr;
    tk::TLabel* LabelTempo = nullptr;
    tk::TEdit* EditTempo = nullptr;
    tk::TLabel* LabelKonec = nullptr;
    tk::TEdit* EditKonec = nullptr;
    tk::TPanel* SignalNapred = nullptr;
    tk::TPanel* SignalPozadu = nullptr;
    tk::TPanel* BarPlan = nullptr;

    // The board's own data.
    std::array<ElementState, ElementStateCount> ElementStates{};
    tk::TControl* CurrentElement = nullptr;
    std::int32_t MouseActivity = maStill;

    // The port the device link was told to use at start-up.
    std::string PortName;
    // "Sériový port nejde otevřít" when the port did not open at start-up,
    // once; start-up calls it when the board is on the screen, so the box
    // stands over the board (a box shown first keeps a kiosk without a
    // keyboard from ever showing the board).
    void ShowPortMessage();

    // The factor the plant chose for the board (Program/Meritko, read at
    // start-up); none: fitted to the screen.
    std::optional<double> ChosenScale;

    // The figures leaving the board (app/Outputs.cpp): MQTT and the record,
    // each only when the settings file has its section; none without.
    std::unique_ptr<TBoardOutputs> Outputs;
    void StartOutputs();

    // Orders over MQTT (app/Commands.cpp): where they wait, with "Prikazy"
    // set; null otherwise. The refresh tick takes them first.
    TCommandInbox* Commands = nullptr;
    void TakeCommands();

    // The shift calendar ("Smena", app/Pace.cpp), read before the layout
    // so that its elements take their saved places; none without it.
    std::unique_ptr<pace::TShiftSettings> ShiftSettings;
    void StartPace();
    std::unique_ptr<pace::TPace> MakePace(const std::optional<publish::TRecorded>& recorded);
    // The tracker's figures onto the elements, then out of the board.
    void ShowPace(std::chrono::system_clock::time_point now);
    void FeedOutputs(std::optional<std::int32_t> count, bool answering, const TCountOrigin& origin);
    // Whether the device answers: some valid reply within the last two
    // seconds while the link runs.
    bool DeviceAnswering();

    // The screen kept awake while the board is shown (awake/BoardAwake.cpp),
    // unless Program/Obrazovka is 0; ending it releases what it holds.
    struct AwakeEnd {
        void operator()(awake::TScreenAwake* awake) const;
    };
    std::unique_ptr<awake::TScreenAwake, AwakeEnd> Awake;
    void StartScreenAwake();

    // Handlers of the board (app/).
    void PopupMenuAllPopup(QObject* sender);
    void cmdDesktopQuitClick(QObject* sender);
    void TimerRunTimer(QObject* sender);
    void EditVyrobenoDblClick(QObject* sender);
    void EditPlanDblClick(QObject* sender);
    void EditVyrobekDblClick(QObject* sender);
    void EditCilDblClick(QObject* sender);

    // Mouse editing (editor/MouseEdit.cpp).
    void cmdPolohaClick(QObject* sender);
    void ControlMouseDown(QObject* sender, tk::TMouseButton button, tk::TShiftState shift, int x, int y);
    void ControlMouseMove(QObject* sender, tk::TShiftState shift, int x, int y);
    void ControlMouseUp(QObject* sender, tk::TMouseButton button, tk::TShiftState shift, int x, int y);
    void cmdZpetClick(QObject* sender);

    // Position dialog (editor/Poloha.cpp).
    void cmdPolohaDlgClick(QObject* sender);
    void cmdLabelPolohaDlgClick(QObject* sender);
    void ShowPositionDialog();

    // Appearance (editor/Appearance.cpp).
    void PopupMenuPopup(QObject* sender);
    void cmdEditHideClick(QObject* sender);
    void cmdLabelHideClick(QObject* sender);
    void cmdSignalHideClick(QObject* sender);
    void cmdBarHideClick(QObject* sender);
    void cmdFontClick(QObject* sender);
    void cmdBarvaClick(QObject* sender);
    void cmdDesktopBarvaClick(QObject* sender);
    void cmdlTextClick(QObject* sender);
    void cmdSignalBarvaClick(QObject* sender);
    void SetLampState(tk::TControl* element, bool full);

    // Idle hiding (editor/IdleHide.cpp).
    void TimerMouseTimer(QObject* sender);
    void FormMouseMove(QObject* sender, tk::TShiftState shift, int x, int y);

    // Layout save and load (settings/Layout.cpp).
    void VizualInit(); // start-up: capture the elements' colours, load the layout
    void cmdDesktopSaveClick(QObject* sender);
    void cmdDesktopLoadClick(QObject* sender);
    void SaveElement(tk::TControl* element);
    void LoadElement(tk::TControl* element);

    // Drawing the board at the chosen factor or fitted to its window
    // (app/Scaling.cpp): when it takes a size and after a layout load.
    void FormResize(QObject* sender);
    void FitToScreen();

    // Tray presence (tray/Tray.cpp).
    void cmdMinimizeClick(QObject* sender);
    void cmdTrayHide(QObject* sender);
    void cmdTrayRestore(QObject* sender);
    void cmdTrayQuit(QObject* sender);
    void TrayIcon1Minimize(QObject* sender);
    void TrayIcon1Restore(QObject* sender);
    void TimerIconTimer(QObject* sender);

    // Gives an element placed on the board its mouse handlers and the menu
    // of its kind. Every built-in element gets them; a Signal or a Bar added
    // later gets them the same way.
    void AttachElement(tk::TControl* element);

    // The record of an element (its Tag indexes the table).
    ElementState& StateOf(const tk::TControl* element)
    {
        return ElementStates[static_cast<std::size_t>(element->Tag())];
    }

private:
    // The board's components, in the order of the form description.
    void BuildComponents();
    void BuildBoardMenu();
    void BuildElementMenus();
    void BuildTray();
    void BuildDialogs();
    void BuildTimers();
    void BuildElements();
    void BuildPaceElements();
    // The body of the four hide commands: the current element's flag takes
    // the mark of the item chosen.
    void TakeHideMark(const tk::TMenuItem* item);

    bool portMessageDue_ = false;
    // What the tray's hint last said of the device.
    bool answeringShown_ = true;
    std::uint32_t refusalShown_ = 0;  // the last refused correction the operator was told of
};

extern TFormMain* FormMain;

// Where the settings file lies: beside the executable. Tests point the
// board at a file of their own.
std::string BoardSettingsPath();
void SetBoardSettingsPathForTesting(const std::string& path);
// Tests set the time the refresh tick shows; an empty function restores
// the system clock.
void SetBoardClockForTesting(std::function<std::time_t()> now);
// The board's time: the system clock, or the one a test set.
std::chrono::system_clock::time_point BoardTime();
// Tests give the link a port of their own whatever the settings name, so no
// test ever talks to a real serial line; an empty optional restores it.
void SetLinkPortForTesting(std::optional<std::string> port);
