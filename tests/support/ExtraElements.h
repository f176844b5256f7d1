#pragma once
// Signal and Bar elements added to a board, as a layout with a lamp or a
// bar would have them: a container whose first child is the lamp or the
// fill (the fill's Tag is its level in percent).
#include "app/Main.h"
#include "editor/EditRules.h"

inline tk::TPanel* AddSignal(TFormMain& board, const QString& name, int tag, int left, int top, int size,
                             tk::TColor lamp)
{
    auto* signal = new tk::TPanel(&board);
    signal->SetName(name);
    signal->SetTag(tag);
    signal->SetBounds(left, top, size, size);
    signal->SetColor(0x101010);
    auto* light = new tk::TShape(signal);
    light->SetName(name + QStringLiteral("Lamp"));
    light->SetShape(tk::TShape::stCircle);
    light->SetBounds(2, 2, size - 4, size - 4);
    light->SetBrushColor(lamp);
    board.AttachElement(signal);
    if (board.isVisible()) signal->show();
    return signal;
}

inline tk::TPanel* AddBar(TFormMain& board, const QString& name, int tag, int left, int top, int width, int height,
                          int percent, tk::TColor fillColor, tk::TColor background)
{
    auto* bar = new tk::TPanel(&board);
    bar->SetName(name);
    bar->SetTag(tag);
    bar->SetBounds(left, top, width, height);
    bar->SetColor(background);
    auto* fill = new tk::TShape(bar);
    fill->SetName(name + QStringLiteral("Fill"));
    fill->SetTag(percent);
    fill->SetBounds(1, 0, width - 2, 0);
    fill->SetBrushColor(fillColor);
    LayoutBarFill(bar);
    board.AttachElement(bar);
    if (board.isVisible()) bar->show();
    return bar;
}
