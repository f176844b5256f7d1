#include "toolkit/CommonDialogs.h"

#include <algorithm>
#include <cstdlib>

#include <QColorDialog>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace tk {

namespace {

FontDialogHook g_fontHook;
ColorDialogHook g_colorHook;

// Dialogs stand over the window of their owner, so a full-screen board
// never covers them.
QWidget* OwnerWindow(const QObject* component)
{
    auto* w = qobject_cast<QWidget*>(component ? component->parent() : nullptr);
    return w ? w->window() : nullptr;
}

// Qt's own dialog, never the desktop's: the desktop's may be missing, and
// only ours is the same on every machine.
bool PickColor(QWidget* owner, TColor& color)
{
    QColorDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("ColorDialog"));
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setCurrentColor(ToQColor(color));
    if (dialog.exec() != QDialog::Accepted) return false;
    color = FromQColor(dialog.selectedColor());
    return true;
}

QIcon Swatch(const QColor& c)
{
    QPixmap pixmap(32, 16);
    pixmap.fill(c);
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

// The family a seeded face is drawn with here (its substitute, or whatever
// the font matching falls back to).
QString FamilyShownFor(const TFont& font) { return QFontInfo(font.ToQFont()).family(); }

// A family that stands for the seeded face keeps the face's name.
QString FaceFor(const QString& chosen, const TFont& seeded, const QString& shown)
{
    auto same = [&](const QString& s) { return s.compare(chosen, Qt::CaseInsensitive) == 0; };
    if (same(seeded.Name()) || same(shown)) return seeded.Name();
    const QStringList subs = QFont::substitutes(seeded.Name());
    if (std::any_of(subs.begin(), subs.end(), same)) return seeded.Name();
    return chosen;
}

} // namespace

void SetFontDialogHook(FontDialogHook hook) { g_fontHook = std::move(hook); }
void SetColorDialogHook(ColorDialogHook hook) { g_colorHook = std::move(hook); }

TFontDialog::TFontDialog(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }

bool TFontDialog::Execute()
{
    if (g_fontHook) return g_fontHook(font_);

    QDialog dialog(OwnerWindow(this));
    dialog.setObjectName(QStringLiteral("FontDialog"));
    dialog.setWindowTitle(QStringLiteral("Písmo"));
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    dialog.setModal(true);

    // Qt's font chooser without its buttons, as a part of this dialog.
    auto* chooser = new QFontDialog(&dialog);
    chooser->setObjectName(QStringLiteral("FontChooser"));
    chooser->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    chooser->setWindowFlags(Qt::Widget);
    chooser->setSizeGripEnabled(false);
    // Enter in its lists and Esc anywhere in it end the whole dialog.
    QObject::connect(chooser, &QDialog::finished, &dialog, &QDialog::done);

    // Its size field stops at 512 points; the board's fields go further.
    QLineEdit* sizeEdit = nullptr;
    for (QLineEdit* e : chooser->findChildren<QLineEdit*>()) {
        if (qobject_cast<const QIntValidator*>(e->validator())) {
            sizeEdit = e;
            e->setValidator(new QIntValidator(1, MaxFontDialogSize, e));
        }
    }

    const QString shown = FamilyShownFor(font_);
    QFont seed(shown);
    seed.setPointSize(std::clamp(std::abs(font_.Size()), 1, MaxFontDialogSize));
    seed.setBold(font_.Style() & fsBold);
    seed.setItalic(font_.Style() & fsItalic);
    seed.setUnderline(font_.Style() & fsUnderline);
    seed.setStrikeOut(font_.Style() & fsStrikeOut);
    chooser->setCurrentFont(seed);

    // The text colour, which Qt's chooser does not offer.
    TColor color = font_.Color();
    bool colorChosen = false;
    auto* colorLabel = new QLabel(QStringLiteral("&Barva:"), &dialog);
    auto* colorButton = new QPushButton(&dialog);
    colorButton->setObjectName(QStringLiteral("ColorButton"));
    colorButton->setAutoDefault(false);
    colorLabel->setBuddy(colorButton);
    auto* sample = chooser->findChild<QLineEdit*>(QStringLiteral("qt_fontDialog_sampleEdit"));
    auto showColor = [&] {
        const QColor c = ToQColor(color);
        colorButton->setIcon(Swatch(c));
        colorButton->setText(c.name().toUpper());
        if (sample) {
            QPalette pal = sample->palette();
            pal.setColor(QPalette::Text, c);
            sample->setPalette(pal);
        }
    };
    showColor();
    QObject::connect(colorButton, &QPushButton::clicked, &dialog, [&] {
        if (PickColor(&dialog, color)) {
            colorChosen = true;
            showColor();
        }
    });

    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Storno"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // No font without a size.
    if (sizeEdit) {
        auto sizeGiven = [sizeEdit, ok] { ok->setEnabled(sizeEdit->text().toInt() > 0); };
        QObject::connect(sizeEdit, &QLineEdit::textChanged, ok, sizeGiven);
        sizeGiven();
    }

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(colorLabel);
    colorRow->addWidget(colorButton);
    colorRow->addStretch();
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(chooser);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
    chooser->show();

    if (dialog.exec() != QDialog::Accepted) return false;

    const QFont chosen = chooser->currentFont();
    TFont result;
    result.Assign(font_);
    result.SetName(FaceFor(chosen.family(), font_, shown));
    TFontStyles style = 0;
    if (chosen.bold()) style |= fsBold;
    if (chosen.italic()) style |= fsItalic;
    if (chosen.underline()) style |= fsUnderline;
    if (chosen.strikeOut()) style |= fsStrikeOut;
    result.SetStyle(style);
    const int size = sizeEdit ? sizeEdit->text().toInt() : chosen.pointSize();
    if (size > 0) result.SetSize(size);
    // An untouched colour stays as it was, a system colour included.
    if (colorChosen) result.SetColor(color);
    font_.Assign(result);
    return true;
}

TColorDialog::TColorDialog(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }

bool TColorDialog::Execute()
{
    if (g_colorHook) return g_colorHook(color_);
    return PickColor(OwnerWindow(this), color_);
}

} // namespace tk
