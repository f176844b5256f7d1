/*
 * Holds the arithmetic behind a bar's fill, a dimmed colour and the idle hiding of the pointer;
 * the idle steps keep no state, the caller passes it in and stores what comes back.
 */
#include "editor/EditRules.h"

#include "toolkit/Controls.h"

BarFill BarFillFor(int barHeight, int percent)
{
    // A bar 102 high at 50 percent gives h 100, height 50 and top 52, so the fill ends at the
    // bar's bottom.
    const std::int64_t h = static_cast<std::int64_t>(barHeight) - 2;
    // The product first, then the division, truncating toward zero.
    const auto height = static_cast<std::int32_t>(h * percent / 100);
    const auto top = static_cast<std::int32_t>(static_cast<std::int64_t>(barHeight) - height);
    return {height, top};
}

void LayoutBarFill(tk::TControl* bar)
{
    if (!bar || bar->ControlCount() == 0) return;
    tk::TControl* fill = bar->Controls(0);
    BarFill f = BarFillFor(bar->Height(), fill->Tag());
    fill->SetHeight(f.height);
    fill->SetTop(f.top);
}

tk::TColor DimColor(tk::TColor c)
{
    const auto u = static_cast<std::uint32_t>(c);
    // The mask drops what the division spills into the channel below: 0xFF0000 / 6 is 0x2A8000,
    // kept as 0x2A0000.
    const std::uint32_t blue = ((u & 0xFF0000u) / 6) & 0xFF0000u;
    const std::uint32_t green = ((u & 0xFF00u) / 6) & 0xFF00u;
    const std::uint32_t red = (u & 0xFFu) / 6;
    return static_cast<tk::TColor>(blue | green | red);
}

IdleTickResult IdleTick(std::int32_t activity, bool boardActive)
{
    if (!boardActive) return {activity, false};
    bool hide = false;
    if (activity == maStill) {
        activity = maJustHidden;
        hide = true;
    }
    // Tested after maStill, so a move is followed by two ticks before hiding, not one.
    if (activity == maMoved) activity = maStill;
    return {activity, hide};
}

IdleMoveResult IdleMove(std::int32_t activity, bool pointerHidden)
{
    // The first move after a hiding is swallowed: hiding itself can make
    // the window system report one.
    if (activity == maJustHidden) return {maHidden, false};
    return {maMoved, pointerHidden};
}
