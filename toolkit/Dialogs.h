#pragma once
// Modal boxes: the message box and the input box. Tests answer them through
// the hooks below instead of a person.
#include <functional>

#include <QString>

class QWidget;

namespace tk {

enum TMsgIcon { mbIconNone, mbIconStop };

// A modal box with the text, the caption, the icon and one OK button.
void MessageBox(QWidget* owner, const QString& text, const QString& caption, TMsgIcon icon);

// A modal box with the caption, the prompt above one text box that starts
// with `value` wholly selected (all of it, however long) and takes typing
// up to 255 characters or the length of `value` if that is more, and the
// buttons "OK" (Enter) and "Cancel" (Esc, closing the box). On OK returns
// true and puts the box's text into `value`; otherwise leaves it alone.
// The box belongs to `owner`: a kiosk compositor shows a window without one
// as a full-screen window of its own.
bool InputQuery(QWidget* owner, const QString& caption, const QString& prompt, QString& value);
// The box's text on OK, the default on Cancel.
QString InputBox(QWidget* owner, const QString& caption, const QString& prompt, const QString& defaultValue);

// The window a box raised by no window of its own belongs to: the modal box
// open now, else the application's main form while it is on the screen,
// else none.
QWidget* BoxOwner();
void SetMainForm(QWidget* form);

using MessageHook = std::function<void(const QString& text, const QString& caption, TMsgIcon icon)>;
using InputQueryHook = std::function<bool(const QString& caption, const QString& prompt, QString& value)>;
// An empty hook restores the real boxes.
void SetMessageHook(MessageHook hook);
void SetInputQueryHook(InputQueryHook hook);

} // namespace tk
