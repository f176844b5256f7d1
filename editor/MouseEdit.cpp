#include <cstdint>

#include "app/Main.h"
#include "editor/EditRules.h"
#include "toolkit/Screen.h"

namespace {

// The element a mouse notification came from, if it is one.
tk::TControl* ElementOf(QObject* sender)
{
    auto* c = qobject_cast<tk::TControl*>(sender);
    return TakesPart(c) ? c : nullptr;
}

// The pointer's screen position in the layout's pixels. Each step's delta
// is the difference of two such positions, so the steps of a drag add up
// to where the pointer went, and no rounding of one step is carried into
// the next: at a factor of 0.5 a pixel of the mouse is two of the layout.
QPoint PointerInLayout(const tk::TScale& scale)
{
    const QPoint p = tk::Screen::CursorPos();
    return {scale.ToLayout(p.x()), scale.ToLayout(p.y())};
}

} // namespace

void TFormMain::cmdPolohaClick(QObject*)
{
    if (TakesPart(CurrentElement)) StateOf(CurrentElement).DragMode = dmArmed;
}

void TFormMain::ControlMouseDown(QObject* sender, tk::TMouseButton button, tk::TShiftState, int x, int y)
{
    tk::TControl* c = ElementOf(sender);
    if (!c || button != tk::mbLeft) return;
    ElementState& st = StateOf(c);
    if (st.DragMode != dmArmed) return;
    st.UndoLeft = c->Left();
    st.UndoTop = c->Top();
    st.UndoWidth = c->Width();
    st.UndoHeight = c->Height();
    // Deltas come from the screen position: the element moves under the
    // pointer, so its own coordinates would chase themselves.
    const QPoint p = PointerInLayout(Scale());
    st.GrabX = p.x();
    st.GrabY = p.y();
    st.DragMode = InSizingCorner(x, y, c->Width(), c->Height(), Scale().Factor()) ? dmSizing : dmMoving;
}

void TFormMain::ControlMouseMove(QObject* sender, tk::TShiftState shift, int x, int y)
{
    if (tk::TControl* c = ElementOf(sender)) {
        ElementState& st = StateOf(c);
        if (st.DragMode == dmMoving || st.DragMode == dmSizing) {
            const QPoint p = PointerInLayout(Scale());
            const std::int64_t dx = static_cast<std::int64_t>(p.x()) - st.GrabX;
            const std::int64_t dy = static_cast<std::int64_t>(p.y()) - st.GrabY;
            if (st.DragMode == dmMoving) {
                // A step that would take any edge off the board is dropped
                // whole, on both axes.
                const std::int64_t left = c->Left() + dx, top = c->Top() + dy;
                if (left >= 0 && left + c->Width() <= Width() && top >= 0 && top + c->Height() <= Height()) {
                    c->SetLeft(static_cast<int>(left));
                    c->SetTop(static_cast<int>(top));
                }
            } else {
                c->SetWidth(static_cast<int>(c->Width() + dx));
                c->SetHeight(static_cast<int>(c->Height() + dy));
            }
            st.GrabX = p.x();
            st.GrabY = p.y();
            if (st.DragMode == dmSizing && CurrentElement && IsBarName(CurrentElement->Name()))
                LayoutBarFill(CurrentElement);
        }
    }
    FormMouseMove(sender, shift, x, y);
}

void TFormMain::ControlMouseUp(QObject* sender, tk::TMouseButton, tk::TShiftState, int, int)
{
    tk::TControl* c = ElementOf(sender);
    if (!c) return;
    ElementState& st = StateOf(c);
    if (st.DragMode >= dmMoving) st.DragMode = dmIdle;
}

void TFormMain::cmdZpetClick(QObject*)
{
    tk::TControl* c = CurrentElement;
    if (!TakesPart(c)) return;
    ElementState& st = StateOf(c);
    c->SetWidth(st.UndoWidth);
    c->SetHeight(st.UndoHeight);
    c->SetLeft(st.UndoLeft);
    c->SetTop(st.UndoTop);
    st.UndoWidth = 0;
    st.UndoHeight = 0;
}
