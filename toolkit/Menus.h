#pragma once
// Popup menus whose opening names the control they opened on, with items
// that can be checked, enabled and clicked.
#include <QAction>
#include <QMenu>

#include "toolkit/Controls.h"

namespace tk {

class TMenuItem : public QAction {
    Q_OBJECT
public:
    // A caption of "-" makes a separator line.
    TMenuItem(QObject* owner, const QString& name, const QString& caption);

    QString Name() const { return objectName(); }
    QString Caption() const { return text(); }
    bool Checked() const { return isChecked(); }
    void SetChecked(bool v) { setChecked(v); }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool v) { setEnabled(v); }
    // A check item toggles its own mark when chosen, before OnClick runs.
    bool AutoCheck() const { return isCheckable(); }
    void SetAutoCheck(bool v) { setCheckable(v); }

    // Choosing the item, as the operator does.
    void Click() { trigger(); }

    TNotifyEvent OnClick;
};

class TPopupMenu : public QMenu {
    Q_OBJECT
public:
    TPopupMenu(QWidget* owner, const QString& name);

    QString Name() const { return objectName(); }
    TMenuItem* Add(const QString& name, const QString& caption, TNotifyEvent onClick = {});
    int Count() const { return static_cast<int>(actions().size()); }
    TMenuItem* Items(int index) const;

    // The control the menu last opened on.
    TControl* PopupComponent() const { return popupComponent_; }

    // Names the control, runs OnPopup, then shows the menu at the point.
    void Popup(TControl* component, const QPoint& globalPos);

    TNotifyEvent OnPopup;

private:
    TControl* popupComponent_ = nullptr;
};

} // namespace tk
