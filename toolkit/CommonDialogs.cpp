#include "toolkit/CommonDialogs.h"

namespace tk {

namespace {
FontDialogHook g_fontHook;
ColorDialogHook g_colorHook;
} // namespace

void SetFontDialogHook(FontDialogHook hook) { g_fontHook = std::move(hook); }
void SetColorDialogHook(ColorDialogHook hook) { g_colorHook = std::move(hook); }

TFontDialog::TFontDialog(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }

bool TFontDialog::Execute()
{
    if (g_fontHook) return g_fontHook(font_);
    return false;
}

TColorDialog::TColorDialog(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }

bool TColorDialog::Execute()
{
    if (g_colorHook) return g_colorHook(color_);
    return false;
}

} // namespace tk
