#include "app/Main.h"
#include "link/Modbus.h"

// By the link's own rule: no valid reply for two seconds while it runs.
bool TFormMain::DeviceAnswering() { return Link->Answering(Link->Now()); }
