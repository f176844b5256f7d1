#include "app/Main.h"
#include "app/StartUp.h"

int main(int argc, char** argv)
{
    tk::UseSharedMemoryOnWayland();
    tk::TApplication application(argc, argv);
    return RunBoard(application, [] { return new TFormMain; });
}
