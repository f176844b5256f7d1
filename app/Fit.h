#pragma once
// How large the board is drawn. Its layout is in the pixels of a 1920x1080
// screen; on a smaller screen the whole board is drawn smaller, uniformly,
// so that it shows what that screen would. Plain code: the board hands its
// elements' places and its window's size in.
#include <optional>
#include <vector>

// The screen the layout's pixels are those of.
inline constexpr int LayoutScreenWidth = 1920;
inline constexpr int LayoutScreenHeight = 1080;

// One control on the board, in layout pixels.
struct FitBox {
    int tag;
    int left, top, width, height;
};

// The factor "auto" draws the board at on a window of the given size
// (screen pixels): the smaller of window width / layout width and window
// height / layout height, never above 1. The layout's width and height are
// the right and bottom edges of the elements (Tags 1 to 63; EditHide and
// the board itself are Tag 0) that show on the layout's own screen: an
// element with no area, or one put beyond that screen's edges, as the
// operator does to put one away, does not count, and an edge beyond that
// screen counts as its edge. An element the idle hiding hides counts: it
// comes back with the mouse. No element that counts: 1.
double AutoFactor(int windowWidth, int windowHeight, const std::vector<FitBox>& boxes);

// The plant's factor when it chose one (Program/Meritko), else "auto".
double BoardFactor(std::optional<double> chosen, int windowWidth, int windowHeight, const std::vector<FitBox>& boxes);
