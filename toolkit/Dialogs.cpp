#include "toolkit/Dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tk {

namespace {
MessageHook g_messageHook;
InputQueryHook g_inputHook;
QPointer<QWidget> g_mainForm;

constexpr int InputLimit = 255;
} // namespace

void SetMessageHook(MessageHook hook) { g_messageHook = std::move(hook); }
void SetInputQueryHook(InputQueryHook hook) { g_inputHook = std::move(hook); }

void MessageBox(QWidget* owner, const QString& text, const QString& caption, TMsgIcon icon)
{
    if (g_messageHook) {
        g_messageHook(text, caption, icon);
        return;
    }
    QMessageBox box(icon == mbIconStop ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok, owner);
    // The text may come from the settings file or an operator: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void SetMainForm(QWidget* form) { g_mainForm = form; }

QWidget* BoxOwner()
{
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (g_mainForm && g_mainForm->isVisible() && !g_mainForm->isMinimized()) return g_mainForm;
    return nullptr;
}

bool InputQuery(QWidget* owner, const QString& caption, const QString& prompt, QString& value)
{
    if (g_inputHook) return g_inputHook(caption, prompt, value);

    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("InputQuery"));
    dialog.setWindowTitle(caption);
    dialog.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    dialog.setModal(true);

    auto* label = new QLabel(prompt, &dialog);
    label->setTextFormat(Qt::PlainText);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("Edit"));
    // The limit is for typing: a longer text the box is given opens whole,
    // and OK without an edit gives it back as it was.
    edit->setMaxLength(std::max(InputLimit, static_cast<int>(value.size())));
    edit->setText(value);
    edit->selectAll();
    edit->setMinimumWidth(260);

    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("Cancel"));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&dialog);
    // Of one size, as the message box is: a compositor that would size it
    // (weston's kiosk shell first offers the whole screen) leaves a window
    // of fixed size as it is.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addLayout(buttons);
    edit->setFocus();

    if (dialog.exec() != QDialog::Accepted) return false;
    value = edit->text();
    return true;
}

QString InputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& defaultValue)
{
    QString value = defaultValue;
    InputQuery(owner, caption, prompt, value);
    return value;
}

} // namespace tk
