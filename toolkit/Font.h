#pragma once
// The font record the layout file stores (character set, colour, height,
// face, pitch, size, style), with size and height tied by the screen's
// pixels per inch, and its mapping onto a QFont.
#include <cstdint>
#include <functional>

#include <QFont>
#include <QString>

#include "toolkit/Color.h"

namespace tk {

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

enum TFontPitch : std::uint8_t { fpDefault = 0, fpVariable = 1, fpFixed = 2 };

constexpr std::uint8_t ANSI_CHARSET = 0;
constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint8_t SYMBOL_CHARSET = 2;
constexpr std::uint8_t EASTEUROPE_CHARSET = 238;

// Rounded to the nearest integer, halves away from zero.
int FontSizeFromHeight(int height, int pixelsPerInch);
int FontHeightFromSize(int size, int pixelsPerInch);

class TFont {
public:
    TFont();

    std::uint8_t Charset() const { return charset_; }
    TColor Color() const { return color_; }
    int Height() const { return height_; }
    const QString& Name() const { return name_; }
    std::uint8_t Pitch() const { return pitch_; }
    int Size() const;
    TFontStyles Style() const { return style_; }

    void SetCharset(std::uint8_t v);
    void SetColor(TColor v);
    void SetHeight(int v);
    void SetName(const QString& v); // at most 31 characters are kept; empty keeps the face
    void SetPitch(std::uint8_t v);
    void SetSize(int v);
    void SetStyle(TFontStyles v);

    void Assign(const TFont& other); // every attribute, colour included

    // The face at the record's height times `scale`: a form drawn at a
    // factor draws its text at that factor too, so the digits keep their
    // proportion to their fields. The record itself, and so the size in
    // points, stays as the layout has it.
    QFont ToQFont(double scale = 1.0) const;

    // Called after every change, so the owner can redraw or resize.
    std::function<void()> OnChange;

    // Holds OnChange back while it lives and calls it once at its end if
    // anything changed: a control given its font attribute by attribute
    // would otherwise look a face up for each step, a face it never shows.
    class Batch {
    public:
        explicit Batch(TFont& font);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        TFont& font_;
    };

    bool operator==(const TFont& o) const;

private:
    void Changed();

    std::uint8_t charset_ = DEFAULT_CHARSET;
    TColor color_ = clWindowText;
    int height_ = -11;
    QString name_ = QStringLiteral("MS Sans Serif");
    std::uint8_t pitch_ = fpDefault;
    TFontStyles style_ = 0;

    int held_ = 0;          // Batch objects alive
    bool heldBack_ = false; // a change came while held
};

} // namespace tk
