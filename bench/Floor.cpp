// The floor the board is measured against: the least a Qt 6 Widgets program
// that shows something changing can cost. One full-screen window, as the
// board is, with one label whose text a 100 ms timer changes, as the
// board's refresh tick does. No options.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Morvex Floor"));
    window.setWindowFlag(Qt::FramelessWindowHint);
    auto* label = new QLabel(QStringLiteral("0"), &window);
    (new QVBoxLayout(&window))->addWidget(label, 0, Qt::AlignCenter);

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, label, [&] { label->setText(QString::number(++ticks)); });
    timer.start(100);

    // Without a window manager (the benchmark's Xvfb) full screen is only a
    // wish, and the window would keep the size of its label; the board sets
    // its geometry to the screen's before it asks for full screen, and so
    // does the floor, so both first frames cover the screen.
    window.setGeometry(window.screen()->geometry());
    window.showFullScreen();
    return application.exec();
}
