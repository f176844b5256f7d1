#pragma once
#include <functional>

#include "toolkit/Application.h"

class TFormMain;

// Builds the board with `createBoard`, runs the event loop and ends with
// exit code 0, also after an error while the board is built: that error is
// shown and the board never appears. Once the board's first frame is out,
// the port message (if any) is shown over it.
int RunBoard(tk::TApplication& application, const std::function<TFormMain*()>& createBoard);
