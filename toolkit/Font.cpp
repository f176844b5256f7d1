#include "toolkit/Font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <QFontMetricsF>

#include "toolkit/Screen.h"

namespace tk {

namespace {

// n / d rounded to the nearest integer, halves away from zero (d > 0).
int RoundDiv(long long n, long long d)
{
    long long q = (std::llabs(n) * 2 + d) / (2 * d);
    long long r = n < 0 ? -q : q;
    return static_cast<int>(std::clamp<long long>(r, INT32_MIN, INT32_MAX));
}

// Faces the layout files name, and what stands for them here.
void InstallSubstitutes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QFont::insertSubstitution(QStringLiteral("7 Segment"), QStringLiteral("DSEG7 Classic"));
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    });
}

// The faces Qt is asked for: the name's stand-ins, or the name itself.
// Asked by a name it does not have, Qt has fontconfig sort every installed
// face for fallbacks before it tries the stand-ins, once for each size and
// style the name is drawn in; a stand-in that is missing ends in those
// fallbacks all the same.
QStringList FacesAskedFor(const QString& name)
{
    InstallSubstitutes();
    QStringList faces = QFont::substitutes(name);
    if (faces.isEmpty()) faces.append(name);
    return faces;
}

// The board's layout gives a "7 Segment" count field room for six digits
// of about 0.53 em; DSEG7's digits are 0.82 em wide, so they are drawn
// condensed to keep six of them inside the field.
constexpr int SevenSegmentStretch = 65;

// Beyond this the raster engine only wastes memory; no screen shows more.
constexpr int MaxPixelSize = 4000;

} // namespace

int FontSizeFromHeight(int height, int pixelsPerInch)
{
    return RoundDiv(-static_cast<long long>(height) * 72, pixelsPerInch > 0 ? pixelsPerInch : 96);
}

int FontHeightFromSize(int size, int pixelsPerInch)
{
    return RoundDiv(-static_cast<long long>(size) * (pixelsPerInch > 0 ? pixelsPerInch : 96), 72);
}

TFont::TFont() = default;

int TFont::Size() const { return FontSizeFromHeight(height_, Screen::PixelsPerInch()); }

void TFont::SetCharset(std::uint8_t v) { if (charset_ != v) { charset_ = v; Changed(); } }
void TFont::SetColor(TColor v) { if (color_ != v) { color_ = v; Changed(); } }
void TFont::SetHeight(int v) { if (height_ != v) { height_ = v; Changed(); } }
void TFont::SetPitch(std::uint8_t v) { if (pitch_ != v) { pitch_ = v; Changed(); } }
void TFont::SetStyle(TFontStyles v) { if (style_ != v) { style_ = v; Changed(); } }
void TFont::SetSize(int v) { SetHeight(FontHeightFromSize(v, Screen::PixelsPerInch())); }

void TFont::SetName(const QString& v)
{
    if (v.isEmpty()) return;
    QString n = v.left(31);
    if (name_ != n) { name_ = n; Changed(); }
}

void TFont::Assign(const TFont& o)
{
    if (*this == o) return;
    charset_ = o.charset_;
    color_ = o.color_;
    height_ = o.height_;
    name_ = o.name_;
    pitch_ = o.pitch_;
    style_ = o.style_;
    Changed();
}

bool TFont::operator==(const TFont& o) const
{
    return charset_ == o.charset_ && color_ == o.color_ && height_ == o.height_ && name_ == o.name_ &&
           pitch_ == o.pitch_ && style_ == o.style_;
}

void TFont::Changed()
{
    if (held_ > 0) {
        heldBack_ = true;
        return;
    }
    if (OnChange) OnChange();
}

TFont::Batch::Batch(TFont& font) : font_(font) { ++font_.held_; }

TFont::Batch::~Batch()
{
    if (--font_.held_ > 0 || !font_.heldBack_) return;
    font_.heldBack_ = false;
    font_.Changed();
}

QFont TFont::ToQFont(double scale) const
{
    QFont f;
    f.setFamilies(FacesAskedFor(name_));
    if (name_.compare(QLatin1String("7 Segment"), Qt::CaseInsensitive) == 0) f.setStretch(SevenSegmentStretch);
    if (pitch_ == fpFixed) f.setFixedPitch(true);
    f.setBold(style_ & fsBold);
    f.setItalic(style_ & fsItalic);
    f.setUnderline(style_ & fsUnderline);
    f.setStrikeOut(style_ & fsStrikeOut);

    int pixels;
    if (height_ < 0) {
        // The character height without internal leading: the em size.
        pixels = height_ == INT32_MIN ? MaxPixelSize : -height_;
    } else if (height_ > 0) {
        // The height of the whole character cell: scale the em to fit it.
        QFont probe = f;
        probe.setPixelSize(1000);
        QFontMetricsF m(probe);
        qreal cell = m.ascent() + m.descent();
        pixels = cell > 0 ? static_cast<int>(std::min<qreal>(height_ * scale * 1000.0 / cell + 0.5, MaxPixelSize))
                          : height_;
        scale = 1.0; // taken in above, from the exact cell
    } else {
        pixels = 11;
    }
    // Pixels, not points: the layout's heights are pixels at 96 per inch,
    // and the factor says how many screen pixels one of them takes.
    if (scale != 1.0) pixels = static_cast<int>(std::min<double>(std::floor(pixels * scale + 0.5), MaxPixelSize));
    f.setPixelSize(std::clamp(pixels, 1, MaxPixelSize));
    return f;
}

} // namespace tk
