// The board keeps the screen awake while it is shown, unless the settings
// file leaves the screen to the plant's own power management.
#include <sstream>

#include "app/Main.h"
#include "awake/ScreenAwake.h"
#include "link/Log.h"
#include "settings/IniFile.h"
#include "settings/Program.h"

void TFormMain::StartScreenAwake()
{
    std::ostringstream refused;
    const bool keep = ReadKeepScreenAwake(*Settings, refused);
    WriteErrorLines(refused.str());
    // Off: not a library call, not a bus message.
    if (keep) Awake.reset(new awake::TScreenAwake(this, awake::SessionWays(WriteErrorLine)));
}

void TFormMain::AwakeEnd::operator()(awake::TScreenAwake* awake) const { delete awake; }
