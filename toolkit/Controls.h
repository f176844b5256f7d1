#pragma once
// The controls the board is made of. Each keeps its geometry, font and
// colours as the layout file has them (pixels, 0x00BBGGRR colours, the font
// record) and reports mouse events as (sender, button, shift, X, Y) with X
// and Y relative to the sender. Geometry, font heights and X and Y are in
// the layout's pixels; the window system gets them times the scale of the
// form the control stands on (toolkit/Scale.h), 1 unless the form says.
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "toolkit/Color.h"
#include "toolkit/Font.h"
#include "toolkit/Scale.h"

namespace tk {

class TPopupMenu;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };
using TShiftState = unsigned;

using TNotifyEvent = std::function<void(QObject* sender)>;
using TMouseEvent = std::function<void(QObject* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(QObject* sender, TShiftState shift, int x, int y)>;

enum TBorderStyle { bsNone, bsSingle };

class TControl : public QWidget {
    Q_OBJECT
public:
    // Controls without a window of their own (labels, shapes) are drawn on
    // the parent's surface and come first in its list of controls.
    explicit TControl(TControl* parent = nullptr, bool windowed = true);
    ~TControl() override;

    QString Name() const { return objectName(); }
    void SetName(const QString& name) { setObjectName(name); }
    int Tag() const { return tag_; }
    void SetTag(int tag) { tag_ = tag; }

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);

    // The factor of the form the control stands on; its children share it.
    const TScale& Scale() const { return scale_; }
    // Whether that factor applies to the control's own geometry and font.
    // A control that must stay where it was put on the screen whatever the
    // factor (a focus holder beyond every screen's right edge) says no.
    bool Scaled() const { return scaled_; }
    void SetScaled(bool v);

    // The control's own flag, whatever its window shows.
    bool Visible() const { return !isHidden(); }
    void SetVisible(bool v) { setVisible(v); }

    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    TColor Color() const { return color_; }
    void SetColor(TColor c);

    // The control's place in its parent's Tab order; -1, the default, for
    // none. Setting it chains the keyboard focus again: Tab goes through the
    // children that have one, lowest first, like places in creation order.
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int v);

    // Controls draw beneath those that have a window of their own.
    bool Windowed() const { return windowed_; }

    // Child controls in order: those without a window first, then the rest,
    // each group in the order the children were created.
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }
    TControl* Parent() const { return parent_; }

    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }

    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    TNotifyEvent OnDblClick;

protected:
    virtual void FontChanged();
    void ApplyGeometry();
    // The font record drawn at the control's factor.
    void ApplyFont();
    // The control and those standing in it take a new factor.
    void TakeScale(const TScale& scale);
    // A position of a mouse event, in the layout's pixels.
    QPoint LayoutPos(const QPointF& screen) const;

    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;

private:
    void InsertControl(TControl* child);
    void RemoveControl(TControl* child);
    void ChainTabOrder();
    void OpenPopupMenu(const QPoint& globalPos);

    TControl* parent_ = nullptr;
    bool windowed_ = true;
    std::vector<TControl*> controls_;
    int tag_ = 0;
    int tabOrder_ = -1;
    TScale scale_;
    bool scaled_ = true;
    TFont font_;
    TColor color_ = clBtnFace;
    TPopupMenu* popupMenu_ = nullptr;
};

// A single-line text field drawn from its left edge inward. What does not
// fit is cut off, except in a seven-segment face, which squeezes the text
// across until every character fits.
class TEdit : public TControl {
    Q_OBJECT
public:
    explicit TEdit(TControl* parent);

    QString Text() const { return text_; }
    void SetText(const QString& text);

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);

    // Where the text starts, inside the border.
    QRect TextRect() const;

    // Text drawn at half strength (each channel of its colour halved), for
    // a value that is no longer live; the font's colour stays as it is.
    bool TextDimmed() const { return textDimmed_; }
    void SetTextDimmed(bool v);

protected:
    void FontChanged() override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Where a text starts, what of it is drawn there, and how much it is
    // squeezed across (1: not at all) from the text's left edge to fit.
    struct Drawn {
        qreal x;
        QString text;
        qreal squeeze;
    };
    Drawn Layout(const QString& text, const QFontMetricsF& fm) const;
    bool SevenSegment() const;
    // The part of the field that differs between the two texts drawn.
    QRect ChangedRect(const QString& from, const QString& to) const;

    QString text_;
    // Whether the face drawn is a seven-segment one; judged when first
    // needed after a font change, as the judging loads the face.
    mutable std::optional<bool> sevenSegment_;
    bool readOnly_ = false;
    bool textDimmed_ = false;
    TBorderStyle borderStyle_ = bsSingle;
};

// A caption drawn on its parent's surface, the label sized to it. "&"
// underlines the next character, "&&" shows one "&"; no other markup exists.
class TLabel : public TControl {
    Q_OBJECT
public:
    explicit TLabel(TControl* parent);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    // The size the caption needs in the current font, in layout pixels:
    // the same at every factor.
    QSize CaptionExtent() const;
    // Takes that size again, whatever size was given since.
    void AdjustBounds();

protected:
    void FontChanged() override;
    void paintEvent(QPaintEvent* e) override;

private:
    QString caption_;
};

// A container filled with its colour; a lamp or a bar holds its fill as
// first child.
class TPanel : public TControl {
    Q_OBJECT
public:
    explicit TPanel(TControl* parent);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TBorderStyle borderStyle_ = bsNone;
};

// A filled shape, such as a lamp or the fill of a bar. Mouse events pass
// through it to the container it stands in.
class TShape : public TControl {
    Q_OBJECT
public:
    enum TShapeType { stRectangle, stCircle };
    explicit TShape(TControl* parent);
    TColor BrushColor() const { return brushColor_; }
    void SetBrushColor(TColor c);
    TShapeType Shape() const { return shape_; }
    void SetShape(TShapeType s);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TColor brushColor_ = clWhite;
    TShapeType shape_ = stRectangle;
};

// The sunken 3-D edge of a field, two pixels wide.
void DrawSunkenEdge(QPainter& p, const QRect& r);

// One line of text in the painter's font and pen, the left end of its
// baseline at `baseline`: the pixels QPainter::drawText(baseline, text)
// gives, at a fraction of the cost for large text (see Controls.cpp).
void DrawTextLine(QPainter& p, const QPointF& baseline, const QString& text);

} // namespace tk
