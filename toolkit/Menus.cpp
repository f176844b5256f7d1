/*
 * Popup menus built from Qt actions, where a click reaches the item's OnClick through Guard and
 * opening runs OnPopup before the menu shows.
 */
#include "toolkit/Menus.h"

#include "toolkit/Application.h"

namespace tk {

TMenuItem::TMenuItem(QObject* owner, const QString& name, const QString& caption) : QAction(owner)
{
    setObjectName(name);
    if (caption == u"-") setSeparator(true);
    else setText(caption);
    connect(this, &QAction::triggered, this, [this] {
        if (OnClick) Guard([this] { OnClick(this); });
    });
}

TPopupMenu::TPopupMenu(QWidget* owner, const QString& name) : QMenu(owner)
{
    setObjectName(name);
}

TMenuItem* TPopupMenu::Add(const QString& name, const QString& caption, TNotifyEvent onClick)
{
    auto* item = new TMenuItem(this, name, caption);
    item->OnClick = std::move(onClick);
    addAction(item);
    return item;
}

TMenuItem* TPopupMenu::Items(int index) const
{
    // The cast relies on every action having come through Add; index must lie within 0 to Count()
    // - 1.
    return static_cast<TMenuItem*>(actions().at(index));
}

void TPopupMenu::Popup(TControl* component, const QPoint& globalPos)
{
    popupComponent_ = component;
    bool ok = true;
    if (OnPopup) {
        // Set true only after OnPopup returns, so a handler that throws leaves the menu closed.
        ok = false;
        Guard([&] {
            OnPopup(this);
            ok = true;
        });
    }
    if (ok) popup(globalPos);
}

} // namespace tk
