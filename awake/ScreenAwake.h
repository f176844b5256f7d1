#pragma once
// Keeping the screen awake while a form is shown: the screen saver, blanking
// and power saving of the session are held off from the moment the form is
// on the screen until it leaves it (hidden, minimised by a window manager,
// closed) or the program ends. Each kind of session has its own ways; all that the session
// offers are used together.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace awake {

// Where a way says what it could not do: one line, without its end.
using TReport = std::function<void(std::string_view line)>;

// One way of holding the screen awake. Hold and Release come in turns,
// Hold first; a way that cannot hold says so and holds nothing.
class TWay {
public:
    virtual ~TWay() = default;
    // `window` is on the screen now.
    virtual void Hold(QWindow* window) = 0;
    virtual void Release() = 0;
};

using TWays = std::vector<std::unique_ptr<TWay>>;

// The ways of the session the program runs in: on an X server its screen
// saver extension, under Wayland the compositor's idle inhibition, and on
// either the desktop's screen saver over the session bus. What the session
// lacks (an extension, a protocol) is said once, here.
TWays SessionWays(const TReport& report);
// Tests choose the ways the board gets; an empty function restores the
// session's.
void SetSessionWaysForTesting(std::function<TWays()> ways);

class TScreenAwake : public QObject {
    Q_OBJECT
public:
    TScreenAwake(QWidget* form, TWays ways);
    // What is still held is released: the program's end.
    ~TScreenAwake() override;

    bool Holding() const { return holding_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Review();

    QPointer<QWidget> form_;
    QPointer<QWindow> window_; // the form's, watched for its exposure
    TWays ways_;
    bool holding_ = false;
    bool reviewDue_ = false;
};

} // namespace awake
