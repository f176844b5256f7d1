/*
 * Converts between the layout's colour numbers and Qt's colours, looking system colours up in the
 * application palette at each call, so a later palette change shows at the next conversion.
 */
#include "toolkit/Color.h"

#include <QApplication>
#include <QPalette>

namespace tk {

namespace {

QPalette::ColorRole RoleOf(int index, QPalette::ColorGroup& group)
{
    // The caller passes the group in unset, so it gets its value before any case returns; only the
    // inactive and disabled entries replace it.
    group = QPalette::Active;
    switch (index) {
    case 0: return QPalette::Mid;              // scroll bar
    case 1: case 2: case 27: return QPalette::Highlight; // desktop, active caption
    case 3: case 28: group = QPalette::Inactive; return QPalette::Highlight;
    case 4: return QPalette::Window;           // menu
    case 5: return QPalette::Base;             // window
    case 6: return QPalette::Shadow;           // window frame
    case 7: return QPalette::WindowText;       // menu text
    case 8: return QPalette::Text;             // window text
    case 9: return QPalette::HighlightedText;  // caption text
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 16: return QPalette::Dark;            // button shadow
    case 17: group = QPalette::Disabled; return QPalette::Text;
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;           // button highlight
    case 21: return QPalette::Shadow;          // 3-D dark shadow
    case 22: return QPalette::Midlight;        // 3-D light
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 26: return QPalette::Link;            // hot light
    default: return QPalette::Button;          // button face and the rest
    }
}

} // namespace

QColor ToQColor(TColor c)
{
    if (IsSystemColor(c)) {
        QPalette::ColorGroup group;
        // The low byte is the index: 0x8000000F gives 15, which has no case of its own and takes
        // the Button role.
        QPalette::ColorRole role = RoleOf(c & 0xFF, group);
        return QApplication::palette().color(group, role);
    }
    // Red is the lowest byte: 0x00FFFF gives red 255, green 255, blue 0, which is yellow.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor FromQColor(const QColor& c)
{
    QColor rgb = c.toRgb();
    // Components run from 0 to 255, so the top byte stays clear and the result never tests as a
    // system colour; alpha is dropped.
    return static_cast<TColor>(rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16));
}

} // namespace tk
