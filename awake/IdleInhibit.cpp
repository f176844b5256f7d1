/*
 * Asks a Wayland compositor not to blank the screen, through a module loaded at run time. Open
 * takes Qt's wl_display, loads the module and has it open its state on that display; a failure at
 * any step gives null. Hold and Release then work on that state, and the destructor closes it.
 */
#include <dlfcn.h>

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include "awake/Ways.h"
#include "awake/wayland/IdleInhibitModule.h"

namespace awake {

// Open builds an object only when all four functions were found, so the other methods call them
// untested.
struct TIdleInhibit::Module {
    void* handle = nullptr;
    morvex_idle_inhibit_open_fn open = nullptr;
    morvex_idle_inhibit_hold_fn hold = nullptr;
    morvex_idle_inhibit_release_fn release = nullptr;
    morvex_idle_inhibit_close_fn close = nullptr;
    // Never closed: the program ends with it.
};

namespace {

// F is deduced from the field passed in, so the cast takes that field's type.
template <class F>
bool Find(void* handle, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(handle, name));
    return f != nullptr;
}

} // namespace

std::unique_ptr<TWay> TIdleInhibit::Open(const std::string& file, const TReport& report)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display =
        native ? static_cast<wl_display*>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display"))) : nullptr;
    // No wl_display, as under X11: this way does not apply, and nothing is reported.
    if (!display) return nullptr;

    auto module = std::make_unique<Module>();
    module->handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module->handle || !Find(module->handle, "morvex_idle_inhibit_open", module->open) ||
        !Find(module->handle, "morvex_idle_inhibit_hold", module->hold) ||
        !Find(module->handle, "morvex_idle_inhibit_release", module->release) ||
        !Find(module->handle, "morvex_idle_inhibit_close", module->close)) {
        // The chain above stops at its first failure, so dlerror describes that one; it may return
        // null.
        const char* why = dlerror();
        report("screen: " + file + " does not load (" + (why ? why : "no reason given") +
               "); the compositor's idle inhibition is not used");
        return nullptr;
    }
    morvex_idle_inhibit* inhibit = module->open(display);
    if (!inhibit) {
        report("screen: the compositor offers no idle inhibition (zwp_idle_inhibit_manager_v1); it may blank the "
               "board");
        return nullptr;
    }
    return std::unique_ptr<TWay>(new TIdleInhibit(std::move(module), inhibit, report));
}

TIdleInhibit::TIdleInhibit(std::unique_ptr<Module> module, morvex_idle_inhibit* inhibit, const TReport& report)
    : module_(std::move(module)), inhibit_(inhibit), report_(report)
{
}

TIdleInhibit::~TIdleInhibit() { module_->close(inhibit_); }

void TIdleInhibit::Hold(QWindow* window)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* surface = static_cast<wl_surface*>(native->nativeResourceForWindow(QByteArrayLiteral("surface"), window));
    // The surface is tested first, so the module is not handed a null one; a failed hold is
    // reported and the call returns normally.
    if (!surface || !module_->hold(inhibit_, surface))
        report_("screen: the window has no Wayland surface to hold the screen awake with");
}

void TIdleInhibit::Release() { module_->release(inhibit_); }

} // namespace awake
