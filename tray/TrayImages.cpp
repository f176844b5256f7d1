#include "tray/TrayImages.h"

#include <QPainter>
#include <QPixmap>

#include "toolkit/TrayIcon.h"

namespace {

// Segments a to g of a digit, as rectangles on the 16 x 16 face.
constexpr QRect Segments[7] = {
    {5, 1, 6, 2},  // a: top
    {11, 3, 2, 4}, // b: upper right
    {11, 9, 2, 4}, // c: lower right
    {5, 13, 6, 2}, // d: bottom
    {3, 9, 2, 4},  // e: lower left
    {3, 3, 2, 4},  // f: upper left
    {5, 7, 6, 2},  // g: middle
};

// Which segments each digit lights, bit 0 for a.
constexpr unsigned char Digits[TrayImageCount] = {
    0x3F, // 0: a b c d e f
    0x06, // 1: b c
    0x5B, // 2: a b d e g
    0x4F, // 3: a b c d g
};

} // namespace

QImage TrayImage(int step)
{
    QImage image(TrayImageSize, TrayImageSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(0.5, 0.5, TrayImageSize - 1, TrayImageSize - 1), 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
    const unsigned lit = Digits[static_cast<unsigned>(step) % TrayImageCount];
    for (int s = 0; s < 7; ++s)
        p.fillRect(Segments[s], (lit >> s) & 1 ? QColor(0x00, 0xFF, 0x00) : QColor(0x00, 0x38, 0x00));
    return image;
}

void AddTrayImages(tk::TImageList& list)
{
    // Drawn when first shown: the board shows the one at rest, the others
    // only once it is in the tray.
    for (int step = 0; step < TrayImageCount; ++step) list.Add([step] { return QPixmap::fromImage(TrayImage(step)); });
}
