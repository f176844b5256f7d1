#pragma once
// Layout pixels and screen pixels. A form's controls keep their geometry in
// the layout's own pixels, the ones the settings file and the editor use;
// the window system gets them times a factor. Edges are mapped, not sizes,
// so controls that touch in the layout touch on the screen, and a value
// goes to the screen the same way wherever it comes from: nothing is ever
// read back from the screen into the layout, so no rounding can creep in.
#include <cstdint>

namespace tk {

class TScale {
public:
    constexpr TScale() = default;
    // Anything but a positive factor is taken as 1.
    explicit TScale(double factor);

    double Factor() const { return factor_; }
    bool IsIdentity() const { return factor_ == 1.0; }

    // A layout coordinate on the screen: the nearest pixel, halves up.
    int ToScreen(std::int64_t layout) const;
    // A screen coordinate in layout pixels: the nearest, halves up. At a
    // factor of 0.5 one screen pixel is two layout pixels.
    int ToLayout(std::int64_t screen) const;
    // The layout pixels from the origin that a span of `screen` pixels
    // shows whole: the largest L whose ToScreen(L) is at most `screen`.
    int LayoutSpan(int screen) const;

    bool operator==(const TScale& other) const { return factor_ == other.factor_; }

private:
    double factor_ = 1.0;
};

} // namespace tk
