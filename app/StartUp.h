#pragma once
#include <functional>

#include "toolkit/Application.h"

class TFormMain;

// Builds the board with `createBoard`, runs the event loop and ends with
// exit code 0, also after an error while the board is built: that error is
// shown and the board never appears.
int RunBoard(tk::TApplication& application, const std::function<TFormMain*()>& createBoard);
