#include "app/Main.h"

bool TFormMain::DeviceAnswering() { return true; }
