#pragma once
// The frame of a benchmark on the board built offscreen: the platform's
// chatter kept out of the table, a folder of the run's own, a failure told
// under the program's name. The board's link thread has no stop, and the
// objects of its start-ups are never released, as on the board: the program
// ends here without unwinding them.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>

#include "tests/support/TempDir.h"
#include "toolkit/Application.h"

[[noreturn]] inline void MeasureOffscreen(int& argc, char** argv, const std::filesystem::path& parent,
                                          const std::function<void(tk::TApplication&, const std::filesystem::path& dir)>& measure)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    tk::TApplication application(argc, argv);
    int status = 0;
    try {
        const TempDir dir(parent);
        measure(application, dir.Path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", std::filesystem::path(argv[0]).filename().c_str(), e.what());
        status = 1;
    }
    std::fflush(stdout);
    std::_Exit(status);
}
