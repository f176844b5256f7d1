#pragma once
// A board built offscreen on a settings file of the test's own, with the
// message boxes caught instead of shown.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Main.h"
#include "tests/support/Files.h"
#include "tests/support/TempDir.h"
#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Screen.h"

struct ShownMessage {
    QString text;
    QString caption;
    tk::TMsgIcon icon;
};

class BoardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        settingsPath = dir.File("board.ini");
        SetBoardSettingsPathForTesting(settingsPath);
        // No test talks to a real serial line: the link gets a port that
        // cannot open unless a test gives it one of its own.
        SetLinkPortForTesting(dir.File("no-such-port"));
        tk::Screen::SetPixelsPerInch(96);
        tk::SetApplicationTitle(QStringLiteral("Morvex Counter"));
        tk::SetMessageHook([this](const QString& text, const QString& caption, tk::TMsgIcon icon) {
            messages.push_back({text, caption, icon});
        });
    }

    void TearDown() override
    {
        board.reset();
        FormMain = nullptr;
        tk::SetMessageHook({});
        tk::SetInputQueryHook({});
        SetBoardSettingsPathForTesting({});
        SetLinkPortForTesting(std::nullopt);
        tk::Screen::SetPixelsPerInch(0);
    }

    // Messages of the board's start-up (the port message, which start-up
    // shows once the board is on the screen) are kept apart from those of
    // the test's own steps.
    TFormMain& Build()
    {
        board = std::make_unique<TFormMain>();
        FormMain = board.get();
        board->ShowPortMessage();
        startupMessages = std::move(messages);
        messages.clear();
        return *board;
    }

    void WriteSettings(const std::string& bytes) { WriteFileBytes(settingsPath, bytes); }

    TempDir dir;
    std::string settingsPath;
    std::vector<ShownMessage> messages;
    std::vector<ShownMessage> startupMessages;
    std::unique_ptr<TFormMain> board;
};
