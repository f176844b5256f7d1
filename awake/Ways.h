#pragma once
// The ways of holding the screen awake, one for each kind of session.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "awake/ScreenAwake.h"

class QDBusPendingCallWatcher;
typedef struct _XDisplay Display;
struct morvex_idle_inhibit;

namespace awake {

// The X server's own screen saver and its power saving (DPMS), suspended
// for this client (MIT-SCREEN-SAVER 1.1). The server lifts a client's
// suspension when its connection closes, so a board that crashes or is
// killed leaves nothing behind.
class TX11Suspend : public TWay {
public:
    // Nothing when the server lacks the extension; said in `report`.
    static std::unique_ptr<TWay> Open(Display* display, const TReport& report);
    ~TX11Suspend() override;
    void Hold(QWindow* window) override;
    void Release() override;

private:
    explicit TX11Suspend(Display* display) : display_(display) {}
    void Suspend(bool on);
    Display* display_;
    bool suspended_ = false;
};

// The desktop's screen saver, org.freedesktop.ScreenSaver on the session
// bus, where the desktop runs one: Inhibit when held, UnInhibit of the
// cookie it gave when released. Nothing waits for an answer while the
// program runs; only its end waits, a few seconds at most, for the answer
// it still needs to release what it asked for.
class TScreenSaverBus : public QObject, public TWay {
    Q_OBJECT
public:
    static constexpr int kAnswerWait = 5000; // ms, for Inhibit
    static constexpr int kEndWait = 2000;    // ms, for the last UnInhibit

    TScreenSaverBus(QDBusConnection bus, TReport report);
    ~TScreenSaverBus() override;
    void Hold(QWindow* window) override;
    void Release() override;

    // Holds a cookie the desktop gave; an Inhibit waits for its answer.
    bool Held() const { return cookie_.has_value(); }
    bool Asking() const { return asking_ != nullptr; }

private:
    void Ask();
    // The answer to Inhibit; the program's end takes it with `ending`.
    void Answered(bool ending);
    void UnInhibit(std::uint32_t cookie, bool ending);

    QDBusConnection bus_;
    TReport report_;
    bool wanted_ = false;
    std::optional<std::uint32_t> cookie_;
    QDBusPendingCallWatcher* asking_ = nullptr;
    QString said_; // the last refusal said, said once
};

// The compositor's idle inhibition (zwp_idle_inhibit_manager_v1) on the
// window's surface, where the compositor offers it. Its Wayland code is a
// module of its own (awake/wayland), loaded here only: on an X server
// nothing of Wayland is loaded.
class TIdleInhibit : public TWay {
public:
    // `module` is the module's file. Nothing when it does not load or the
    // compositor has no idle inhibition; said in `report`.
    static std::unique_ptr<TWay> Open(const std::string& module, const TReport& report);
    ~TIdleInhibit() override;
    void Hold(QWindow* window) override;
    void Release() override;

private:
    struct Module;
    TIdleInhibit(std::unique_ptr<Module> module, morvex_idle_inhibit* inhibit, const TReport& report);
    std::unique_ptr<Module> module_;
    morvex_idle_inhibit* inhibit_;
    TReport report_;
};

} // namespace awake
