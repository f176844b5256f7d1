#pragma once
// The states the layout editor keeps: an element's drag, and the board's
// idle hiding of the pointer and the flagged elements.
#include <cstdint>

enum TDragMode : std::int32_t { dmIdle = 0, dmArmed = -1, dmMoving = 1, dmSizing = 2 };

enum TMouseActivity : std::int32_t { maMoved = 1, maStill = 0, maJustHidden = -2, maHidden = -1 };
