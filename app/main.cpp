#include "app/Main.h"
#include "app/StartUp.h"
#include "service/Service.h"

int main(int argc, char** argv)
{
    // Before anything can start a child or a signal can come.
    service::PrepareService();
    tk::UseSharedMemoryOnWayland();
    tk::TApplication application(argc, argv);
    return RunBoard(application, [] { return new TFormMain; });
}
