#include "editor/Poloha.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include "app/Main.h"
#include "editor/EditRules.h"
#include "toolkit/Convert.h"

TFormPoloha* FormPoloha = nullptr;

namespace {

constexpr int ClientWidth = 364;
constexpr int ClientHeight = 208;

tk::TLabel* MakeLabel(tk::TPanel* surface, const QString& name, const QString& caption, int left, int top)
{
    auto* label = new tk::TLabel(surface);
    label->SetName(name);
    label->SetBounds(left, top, 0, 0);
    // Sized to its caption; "&" underlines the letter but, with no field
    // linked, the letter moves no focus.
    label->SetCaption(caption);
    return label;
}

QLineEdit* MakeEdit(QWidget* surface, const QString& name, int top)
{
    auto* edit = new QLineEdit(surface);
    edit->setObjectName(name);
    edit->setGeometry(104, top, 80, 21);
    return edit;
}

QPushButton* MakeButton(QWidget* surface, const QString& name, const QString& caption, int top)
{
    auto* button = new QPushButton(caption, surface);
    button->setObjectName(name);
    button->setGeometry(240, top, 75, 25);
    return button;
}

} // namespace

TFormPoloha::TFormPoloha(QWidget* parent, bool insideLater) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormPoloha"));
    setWindowTitle(QStringLiteral("Poloha - Velikost"));
    // A fixed dialog border: a title with a close box, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(ClientWidth, ClientHeight);
    setSizeGripEnabled(false);
    if (!insideLater) BuildInside();
}

void TFormPoloha::BuildInside()
{
    if (Surface) return;
    tk::TFont dialogFont; // "MS Sans Serif", height -11
    setFont(dialogFont.ToQFont());

    // The toolkit's controls nest in one another only; the panel is the one
    // that stands in the dialog.
    Surface = new tk::TPanel(nullptr);
    Surface->setParent(this);
    Surface->SetName(QStringLiteral("Surface"));
    Surface->SetColor(tk::clBtnFace);
    Surface->SetBounds(0, 0, ClientWidth, ClientHeight);
    Surface->show();

    LabelLeft = MakeLabel(Surface, QStringLiteral("LabelLeft"), QStringLiteral("&Zleva"), 48, 32);
    LabelTop = MakeLabel(Surface, QStringLiteral("LabelTop"), QStringLiteral("Zez&hora"), 48, 72);
    LabelWidth = MakeLabel(Surface, QStringLiteral("LabelWidth"), QStringLiteral("Šířk&a"), 48, 112);
    LabelHeight = MakeLabel(Surface, QStringLiteral("LabelHeight"), QStringLiteral("&Výška"), 48, 152);

    EditLeft = MakeEdit(Surface, QStringLiteral("EditLeft"), 28);
    EditTop = MakeEdit(Surface, QStringLiteral("EditTop"), 68);
    EditWidth = MakeEdit(Surface, QStringLiteral("EditWidth"), 108);
    EditHeight = MakeEdit(Surface, QStringLiteral("EditHeight"), 148);

    ButtonOK = MakeButton(Surface, QStringLiteral("ButtonOK"), QStringLiteral("O&K"), 32);
    ButtonOK->setDefault(true);
    ButtonCancel = MakeButton(Surface, QStringLiteral("ButtonCancel"), QStringLiteral("&Storno"), 80);
    connect(ButtonOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });

    setTabOrder(EditLeft, EditTop);
    setTabOrder(EditTop, EditWidth);
    setTabOrder(EditWidth, EditHeight);
    setTabOrder(EditHeight, ButtonOK);
    setTabOrder(ButtonOK, ButtonCancel);
}

void TFormPoloha::reject() { done(mrCancel); }

void TFormPoloha::ShowSizeRows(bool show)
{
    BuildInside();
    LabelWidth->SetVisible(show);
    EditWidth->setVisible(show);
    LabelHeight->SetVisible(show);
    EditHeight->setVisible(show);
}

int TFormPoloha::ShowModal()
{
    BuildInside();
    // Every opening starts in the first field, its text selected, ready to
    // be typed over; the others select theirs as the Tab key enters them.
    EditLeft->setFocus();
    EditLeft->selectAll();

    // Over whichever window is active (the board), centred on the screen.
    if (QWidget* owner = QApplication::activeWindow(); owner && owner != this && owner->windowHandle()) {
        create();
        windowHandle()->setTransientParent(owner->windowHandle());
    }
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect screen = s->geometry();
        const QSize outer = frameGeometry().size();
        move(screen.x() + (screen.width() - outer.width()) / 2, screen.y() + (screen.height() - outer.height()) / 2);
    }
    setResult(mrCancel);
    return exec();
}

void TFormMain::cmdPolohaDlgClick(QObject*)
{
    if (!FormPoloha) return;
    FormPoloha->ShowSizeRows(true);
    ShowPositionDialog();
}

void TFormMain::cmdLabelPolohaDlgClick(QObject*)
{
    if (!FormPoloha) return;
    FormPoloha->ShowSizeRows(false); // a label sizes itself to its caption
    ShowPositionDialog();
}

void TFormMain::ShowPositionDialog()
{
    tk::TControl* element = CurrentElement;
    if (!TakesPart(element) || !FormPoloha) return;

    TFormPoloha& dialog = *FormPoloha;
    dialog.BuildInside();
    const auto text = [](int v) { return QString::asprintf("%i", v); };
    dialog.EditTop->setText(text(element->Top()));
    dialog.EditLeft->setText(text(element->Left()));
    // Filled also when hidden: a label gets its own size back unchanged.
    dialog.EditWidth->setText(text(element->Width()));
    dialog.EditHeight->setText(text(element->Height()));

    if (dialog.ShowModal() != mrOk) return;

    // Each value is set before the next field is read: a field the
    // conversion rejects ends the command with those before it applied.
    const auto value = [](const QLineEdit* edit) { return tk::StrToInt(edit->text().toStdString()); };
    element->SetTop(value(dialog.EditTop));
    element->SetLeft(value(dialog.EditLeft));
    element->SetWidth(value(dialog.EditWidth));
    element->SetHeight(value(dialog.EditHeight));

    if (IsBarName(element->Name())) LayoutBarFill(element);
}
