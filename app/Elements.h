#pragma once
// The vocabulary the board's editor and layout share: element kinds by name
// prefix, which controls take part, an element's lamp or fill, and the
// per-element record.
#include <cstdint>

#include <QString>

#include "editor/EditStates.h"
#include "toolkit/Controls.h"

// Elements carry Tags 1..63; Tag 0 is the board itself and EditHide.
constexpr int MaxElementTag = 63;
constexpr int ElementStateCount = 64;

// Only a control with an element's Tag has a record to work on; anything
// else on the board is left alone rather than let it index past the table.
inline bool TakesPart(const tk::TControl* c) { return c && c->Tag() >= 1 && c->Tag() <= MaxElementTag; }

// The lamp of a Signal, the fill of a Bar: the element's first child.
inline tk::TShape* FillOf(const tk::TControl* element)
{
    return element && element->ControlCount() > 0 ? qobject_cast<tk::TShape*>(element->Controls(0)) : nullptr;
}

// Kinds are told by the first characters of the Name, case-sensitively.
inline bool IsEditName(const QString& name) { return name.startsWith(QLatin1String("Edit"), Qt::CaseSensitive); }
inline bool IsLabelName(const QString& name) { return name.startsWith(QLatin1String("Label"), Qt::CaseSensitive); }
inline bool IsSignalName(const QString& name) { return name.startsWith(QLatin1String("Signal"), Qt::CaseSensitive); }
inline bool IsBarName(const QString& name) { return name.startsWith(QLatin1String("Bar"), Qt::CaseSensitive); }

struct ElementState {
    std::int32_t UndoLeft = 0;
    std::int32_t UndoTop = 0;
    std::int32_t UndoWidth = 0;  // 0: no undo
    std::int32_t UndoHeight = 0; // 0: no undo
    std::int32_t GrabX = 0;
    std::int32_t GrabY = 0;
    std::int32_t DragMode = dmIdle;
    std::int32_t Hide = 0;
    std::int32_t Color = 0;
    std::int32_t AlertColor = 0;
};
