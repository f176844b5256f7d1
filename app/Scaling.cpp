// The board drawn at the plant's factor, or fitted to its window: the
// elements keep their layout pixels, the toolkit draws them at the factor.
#include <vector>

#include "app/Fit.h"
#include "app/Main.h"

void TFormMain::FormResize(QObject*) { FitToScreen(); }

void TFormMain::FitToScreen()
{
    std::vector<FitBox> boxes;
    if (!ChosenScale) {
        boxes.reserve(static_cast<std::size_t>(ControlCount()));
        for (int i = 0; i < ControlCount(); ++i) {
            const tk::TControl* c = Controls(i);
            boxes.push_back({c->Tag(), c->Left(), c->Top(), c->Width(), c->Height()});
        }
    }
    SetScale(tk::TScale(BoardFactor(ChosenScale, width(), height(), boxes)));
}
