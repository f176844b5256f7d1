// GoogleTest entry for tests that need the desktop toolkit: one application
// object for the whole run, on the offscreen platform unless told otherwise,
// whose screen is the 1920x1080 the board's layout is made for (the
// platform's own is smaller, and the board would be drawn smaller on it).
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/support/OffscreenScreen.h"
#include "toolkit/Application.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::TApplication application(argc, argv);
    SetOffscreenScreenSize(kTestScreenSize);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
