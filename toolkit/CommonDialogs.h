#pragma once
// The font dialog and the colour dialog of the appearance commands. Tests
// answer them through the hooks below instead of a person.
#include <functional>

#include <QObject>
#include <QString>

#include "toolkit/Color.h"
#include "toolkit/Font.h"

namespace tk {

// Face, style, size, underline, strike-out and text colour; no size limits
// beyond the largest size the board draws.
class TFontDialog : public QObject {
    Q_OBJECT
public:
    TFontDialog(QObject* owner, const QString& name);

    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }

    // Modal. True on OK, with the chosen font in Font(); on Cancel Font()
    // stays as seeded. A face that stands here for the seeded one keeps the
    // seeded name, so a layout file goes on naming the faces it named;
    // character set and pitch stay as seeded.
    bool Execute();

private:
    TFont font_;
};

// Qt's own colour dialog, never the desktop's, opened on Color().
class TColorDialog : public QObject {
    Q_OBJECT
public:
    TColorDialog(QObject* owner, const QString& name);

    TColor Color() const { return color_; }
    void SetColor(TColor c) { color_ = c; }

    // Modal. True on OK, with the chosen plain colour in Color().
    bool Execute();

private:
    TColor color_ = clBlack;
};

// The largest size the font dialog takes, in points: the board draws
// nothing larger (4000 pixels at 96 pixels per inch).
constexpr int MaxFontDialogSize = 3000;

using FontDialogHook = std::function<bool(TFont& font)>;
using ColorDialogHook = std::function<bool(TColor& color)>;
// An empty hook restores the real dialogs.
void SetFontDialogHook(FontDialogHook hook);
void SetColorDialogHook(ColorDialogHook hook);

} // namespace tk
