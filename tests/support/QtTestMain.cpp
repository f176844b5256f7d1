// GoogleTest entry for tests that need the desktop toolkit: one application
// object for the whole run, on the offscreen platform unless told otherwise.
#include <cstdlib>

#include <gtest/gtest.h>

#include "toolkit/Application.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    tk::TApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
