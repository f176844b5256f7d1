#include "toolkit/Controls.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include "toolkit/Application.h"
#include "toolkit/Menus.h"

namespace tk {

namespace {

// Tabs, line breaks and the like: laid out by rules of their own.
bool HasControls(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const QChar::Category k = c.category();
        return k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph;
    });
}

TShiftState ShiftOf(const QMouseEvent* e)
{
    TShiftState s = 0;
    Qt::KeyboardModifiers m = e->modifiers();
    if (m & Qt::ShiftModifier) s |= ssShift;
    if (m & Qt::AltModifier) s |= ssAlt;
    if (m & Qt::ControlModifier) s |= ssCtrl;
    Qt::MouseButtons b = e->buttons();
    if (b & Qt::LeftButton) s |= ssLeft;
    if (b & Qt::RightButton) s |= ssRight;
    if (b & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

bool ButtonOf(Qt::MouseButton b, TMouseButton& out)
{
    switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
    }
}

} // namespace

TControl::TControl(TControl* parent, bool windowed) : QWidget(parent), parent_(parent), windowed_(windowed)
{
    setMouseTracking(true); // moves without a button count as activity
    font_.OnChange = [this] { FontChanged(); };
    if (parent_) {
        scale_ = parent_->scale_;
        parent_->InsertControl(this);
    }
    ApplyFont();
}

TControl::~TControl()
{
    // Qt deletes the children after this destructor has run: cut them
    // loose so they do not reach back into a destroyed parent.
    for (TControl* c : controls_) c->parent_ = nullptr;
    if (parent_) parent_->RemoveControl(this);
}

void TControl::InsertControl(TControl* child)
{
    auto firstWindowed = std::find_if(controls_.begin(), controls_.end(), [](TControl* c) { return c->Windowed(); });
    if (child->Windowed()) {
        controls_.push_back(child);
        child->raise();
    } else {
        if (firstWindowed != controls_.end()) child->stackUnder(*firstWindowed);
        else child->raise();
        controls_.insert(firstWindowed, child);
    }
}

void TControl::RemoveControl(TControl* child)
{
    controls_.erase(std::remove(controls_.begin(), controls_.end(), child), controls_.end());
}

void TControl::SetTabOrder(int v)
{
    tabOrder_ = v;
    if (parent_) parent_->ChainTabOrder();
}

void TControl::ChainTabOrder()
{
    std::vector<TControl*> chain;
    std::copy_if(controls_.begin(), controls_.end(), std::back_inserter(chain),
                 [](const TControl* c) { return c->tabOrder_ >= 0; });
    std::stable_sort(chain.begin(), chain.end(),
                     [](const TControl* a, const TControl* b) { return a->tabOrder_ < b->tabOrder_; });
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    ApplyGeometry();
}

void TControl::ApplyGeometry()
{
    // A width or height of zero or less is kept as set and shown as nothing.
    // The window system gets values it can add up without overflow; far
    // beyond any screen, where these bounds bite, nothing shows either way.
    // A window's own place is the screen's, whatever its content's factor.
    constexpr int far = QWIDGETSIZE_MAX;
    int left = left_, top = top_, width = width_, height = height_;
    if (scaled_ && !scale_.IsIdentity() && !isWindow()) {
        // The edges are mapped: the right edge is where the layout's right
        // edge falls, wherever the left one fell.
        left = scale_.ToScreen(left_);
        top = scale_.ToScreen(top_);
        width = width_ > 0 ? scale_.ToScreen(std::int64_t{left_} + width_) - left : width_;
        height = height_ > 0 ? scale_.ToScreen(std::int64_t{top_} + height_) - top : height_;
    }
    setGeometry(std::clamp(left, -far, far), std::clamp(top, -far, far), std::clamp(width, 0, far),
                std::clamp(height, 0, far));
}

void TControl::ApplyFont() { setFont(font_.ToQFont(scaled_ ? scale_.Factor() : 1.0)); }

void TControl::SetScaled(bool v)
{
    if (scaled_ == v) return;
    scaled_ = v;
    ApplyGeometry();
    ApplyFont();
    update();
}

void TControl::TakeScale(const TScale& scale)
{
    if (scale_ == scale) return;
    scale_ = scale;
    // Only what the screen shows changes: geometry and font records stay,
    // and a label keeps the size it has, whatever the mouse gave it.
    if (!isWindow()) ApplyGeometry();
    ApplyFont();
    update();
    for (TControl* c : controls_) c->TakeScale(scale);
}

QPoint TControl::LayoutPos(const QPointF& screen) const
{
    if (!scaled_ || scale_.IsIdentity()) return screen.toPoint();
    return (screen / scale_.Factor()).toPoint();
}

void TControl::SetColor(TColor c)
{
    if (color_ == c) return;
    color_ = c;
    update();
}

void TControl::FontChanged()
{
    ApplyFont();
    update();
}

void TControl::mousePressEvent(QMouseEvent* e)
{
    // Accepted whatever happens, so the press does not reach the parent and
    // this control keeps the moves and the release until the button is up.
    e->accept();
    TMouseButton b;
    if (!ButtonOf(e->button(), b) || !OnMouseDown) return;
    QPoint p = LayoutPos(e->position());
    Guard([&] { OnMouseDown(this, b, ShiftOf(e), p.x(), p.y()); });
}

void TControl::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    if (!OnMouseMove) return;
    QPoint p = LayoutPos(e->position());
    Guard([&] { OnMouseMove(this, ShiftOf(e), p.x(), p.y()); });
}

void TControl::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    TMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    QPoint p = LayoutPos(e->position());
    if (OnMouseUp) Guard([&] { OnMouseUp(this, b, ShiftOf(e), p.x(), p.y()); });
    // The menu opens when the right button comes up, as on the board's
    // original desktop.
    if (b == mbRight) OpenPopupMenu(e->globalPosition().toPoint());
}

void TControl::mouseDoubleClickEvent(QMouseEvent* e)
{
    e->accept();
    TMouseButton b;
    if (!ButtonOf(e->button(), b)) return;
    if (b == mbLeft && OnDblClick) Guard([&] { OnDblClick(this); });
    if (OnMouseDown) {
        QPoint p = LayoutPos(e->position());
        Guard([&] { OnMouseDown(this, b, ShiftOf(e) | ssDouble, p.x(), p.y()); });
    }
}

void TControl::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    // A mouse-made request is served by the right button's release; only
    // the keyboard's menu key opens the menu here.
    if (e->reason() != QContextMenuEvent::Mouse) OpenPopupMenu(e->globalPos());
}

void TControl::OpenPopupMenu(const QPoint& globalPos)
{
    // A control without a menu of its own offers its parent's.
    for (TControl* c = this; c; c = c->parent_) {
        if (c->popupMenu_) {
            c->popupMenu_->Popup(c, globalPos);
            return;
        }
    }
}

// ---------------------------------------------------------------- TEdit

TEdit::TEdit(TControl* parent) : TControl(parent, true)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    SetColor(clWindow);
    Font().SetColor(clWindowText);
}

void TEdit::SetText(const QString& text)
{
    // An unchanged text is not drawn again: counts and the clock are set ten
    // times a second. A changed one is drawn again only where it changed:
    // digits this large are filled from their outlines at every paint.
    if (text == text_) return;
    // A field not on the screen is drawn whole when it comes; measuring
    // the change would only load its face early.
    const QRect changed = isVisible() ? ChangedRect(text_, text) : QRect();
    text_ = text;
    if (!changed.isEmpty()) update(changed);
}

void TEdit::FontChanged()
{
    TControl::FontChanged();
    sevenSegment_.reset();
}

bool TEdit::SevenSegment() const
{
    // Judged by the face drawn, not the name asked for: the layout's
    // "7 Segment" arrives through substitution, an operator may pick a DSEG7
    // face by its own name, and a missing face falls back to an ordinary one.
    // Once per font change, not at every text the tick sets.
    if (!sevenSegment_) sevenSegment_ = QFontInfo(font()).family().startsWith(u"DSEG7", Qt::CaseInsensitive);
    return *sevenSegment_;
}

TEdit::Drawn TEdit::Layout(const QString& text, const QFontMetricsF& fm) const
{
    const QRect r = TextRect();
    Drawn drawn{qreal(r.left()), text, 1};
    // Other faces draw the text as it is: blanks their own width, and what
    // does not fit cut off by the field, as a text field does.
    if (!SevenSegment()) return drawn;

    // On a seven-segment display a blank takes a digit's cell. Where the
    // face draws its blank narrower than a digit, leading blanks before a
    // number are given the digit's width so the digits stay in their cells
    // whatever their count.
    int lead = 0;
    while (lead < text.size() && text[lead] == u' ') ++lead;
    QStringView rest = QStringView(text).mid(lead);
    if (lead > 0 && !rest.isEmpty() && (rest[0].isDigit() || rest[0] == u'-')) {
        const qreal cell = std::max(fm.horizontalAdvance(u' '), fm.horizontalAdvance(u'0'));
        drawn = {r.left() + lead * cell, rest.toString(), 1};
    }
    // A display never shows a number other than the one it has: a count
    // with more digits than the field has cells is squeezed, not cut.
    const qreal width = drawn.x - r.left() + fm.horizontalAdvance(drawn.text);
    if (r.width() > 0 && width > r.width()) drawn.squeeze = r.width() / width;
    return drawn;
}

QRect TEdit::ChangedRect(const QString& from, const QString& to) const
{
    const QFontMetricsF fm(font());
    const Drawn a = Layout(from, fm), b = Layout(to, fm);
    // Only characters swapped in place leave the others where they were;
    // a squeezed text moves them all.
    if (a.squeeze != 1 || b.squeeze != 1) return rect();
    if (a.x != b.x || a.text.size() != b.text.size()) return rect();
    const qsizetype n = a.text.size();
    qsizetype first = 0, last = n - 1;
    while (first < n && a.text[first] == b.text[first]) ++first;
    while (last > first && a.text[last] == b.text[last]) --last;
    // Each character keeps its place, kerning and all.
    for (qsizetype i = first; i <= n; ++i)
        if (fm.horizontalAdvance(a.text, int(i)) != fm.horizontalAdvance(b.text, int(i))) return rect();

    const QRect r = TextRect();
    const qreal baseline = r.top() + fm.ascent();
    QRectF ink;
    for (qsizetype i = first; i <= last; ++i) {
        const qreal x = a.x + fm.horizontalAdvance(a.text, int(i));
        ink |= fm.boundingRect(a.text[i]).translated(x, baseline);
        ink |= fm.boundingRect(b.text[i]).translated(x, baseline);
    }
    // Whole pixels, and a margin for the edge's antialiasing.
    const QRect changed = ink.toAlignedRect().adjusted(-2, 0, 2, 0);
    return QRect(changed.left(), r.top(), changed.width(), r.height()) & r;
}

void TEdit::SetBorderStyle(TBorderStyle v)
{
    if (borderStyle_ == v) return;
    borderStyle_ = v;
    update();
}

QRect TEdit::TextRect() const
{
    QRect r = rect();
    if (borderStyle_ == bsSingle) r.adjust(2, 2, -2, -2);
    return r.adjusted(1, 1, -1, -1);
}

void TEdit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ToQColor(Color()));
    if (borderStyle_ == bsSingle) DrawSunkenEdge(p, rect());
    QRect r = TextRect();
    p.setClipRect(r);
    QColor ink = ToQColor(Font().Color());
    if (textDimmed_) ink.setRgb(ink.red() / 2, ink.green() / 2, ink.blue() / 2);
    p.setPen(ink);
    const QFontMetricsF fm(font());
    const Drawn drawn = Layout(text_, fm);
    if (drawn.squeeze != 1) {
        // Across only, from the text rectangle's left edge: the height stays.
        // A transform squeezes exactly; a font's stretch goes in whole percents.
        p.translate(r.left(), 0);
        p.scale(drawn.squeeze, 1);
        p.translate(-r.left(), 0);
    }
    DrawTextLine(p, QPointF(drawn.x, r.top() + fm.ascent()), drawn.text);
}

void TEdit::SetTextDimmed(bool v)
{
    if (v == textDimmed_) return;
    textDimmed_ = v;
    update();
}

void TEdit::keyPressEvent(QKeyEvent* e)
{
    if (readOnly_) {
        TControl::keyPressEvent(e);
        return;
    }
    if (e->key() == Qt::Key_Backspace) {
        if (!text_.isEmpty()) SetText(text_.left(text_.size() - 1));
    } else if (!e->text().isEmpty() && e->text()[0].isPrint()) {
        SetText(text_ + e->text());
    } else {
        TControl::keyPressEvent(e);
    }
}

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TControl* parent) : TControl(parent, false)
{
    // Transparent: the parent's surface shows through around the letters.
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    Font().SetColor(clWindowText);
}

void TLabel::SetCaption(const QString& caption)
{
    if (caption == caption_) return;
    caption_ = caption;
    AdjustBounds();
    update();
}

QSize TLabel::CaptionExtent() const
{
    // Measured in the layout's own font: a label is as large at every
    // factor, and a layout saved on a small screen is the one it read.
    QFontMetrics fm(Scaled() && !Scale().IsIdentity() ? Font().ToQFont() : font());
    // An empty caption measures as a blank, so the label stays one line high.
    QString text = caption_.isEmpty() || caption_ == u"&" ? caption_ + u' ' : caption_;
    return fm.size(Qt::TextShowMnemonic | Qt::TextSingleLine, text);
}

void TLabel::AdjustBounds()
{
    QSize s = CaptionExtent();
    SetBounds(Left(), Top(), s.width(), s.height());
}

void TLabel::FontChanged()
{
    TControl::FontChanged();
    AdjustBounds();
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(ToQColor(Font().Color()));
    // Mnemonics, tabs and line breaks need Qt's own text formatting.
    if (!caption_.contains(u'&') && !HasControls(caption_))
        DrawTextLine(p, QPointF(0, QFontMetricsF(font()).ascent()), caption_);
    else
        p.drawText(rect(), Qt::TextShowMnemonic | Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop, caption_);
}

// ---------------------------------------------------------------- TPanel

TPanel::TPanel(TControl* parent) : TControl(parent, true)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPanel::SetBorderStyle(TBorderStyle v)
{
    borderStyle_ = v;
    update();
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ToQColor(Color()));
    if (borderStyle_ == bsSingle) DrawSunkenEdge(p, rect());
}

// ---------------------------------------------------------------- TShape

TShape::TShape(TControl* parent) : TControl(parent, false)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::SetBrushColor(TColor c)
{
    if (brushColor_ == c) return;
    brushColor_ = c;
    update();
}

void TShape::SetShape(TShapeType s)
{
    shape_ = s;
    update();
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, shape_ == stCircle);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(ToQColor(brushColor_));
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (shape_ == stCircle) {
        qreal d = std::min(r.width(), r.height());
        p.drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
    } else {
        p.drawRect(r);
    }
}

// ---------------------------------------------------------------- text

// Text larger than Qt caches glyphs for (64 pixels) is filled from its
// outline, and the fill walks the whole outline again for every band of
// rows its small buffer holds: a line of text costs about the square of
// its length. Pieces whose ink lies at least a pixel apart are filled one
// by one instead. Each fill also sets the face up afresh (a hinted face
// runs its set-up program), so a piece takes two glyphs where it can. Each
// piece's pixels are its own, positions and glyphs are those of the whole
// line as Qt shaped it, so the pixels are the same.
void DrawTextLine(QPainter& p, const QPointF& baseline, const QString& text)
{
    if (text.isEmpty()) return;
    const QFont& font = p.font();
    // Two characters make one piece at most, a line drawn under or through
    // the text spans the gaps, and tabs and breaks have rules of their own.
    if (text.size() <= 2 || font.underline() || font.strikeOut() || font.overline() || HasControls(text)) {
        p.drawText(baseline, text);
        return;
    }
    QTextLayout layout(text, font, p.device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // In the direction QPainter::drawText lays a line out in.
    option.setTextDirection(p.layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) {
        p.drawText(baseline, text);
        return;
    }
    // Glyph positions are relative to the line's top left.
    const QPointF origin = baseline - QPointF(0, line.ascent());
    const QTransform& toDevice = p.transform();

    struct Piece {
        QGlyphRun run;
        int first, count;
    };
    std::vector<Piece> pieces;
    const qreal none = -std::numeric_limits<qreal>::infinity();
    qreal inkRight = none;  // the right edge of all ink so far
    qreal doneRight = none; // that of the pieces before the current one
    qreal lastX = none;
    // A pixel each side for the edges' antialiasing and the hinting.
    const auto clear = [](const QRectF& ink, qreal right) { return std::floor(ink.left()) - 1 > std::ceil(right) + 1; };
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        int first = 0;
        int inked = 0; // glyphs with ink in the current piece
        for (int i = 0; i < glyphs.size(); ++i) {
            // Left to right only, so ink is judged against what lies to its
            // left; and none may reach into a piece already closed.
            const QRectF ink = toDevice.mapRect(raw.boundingRect(glyphs[i]).translated(origin + positions[i]));
            if (run.isRightToLeft() || positions[i].x() < lastX || (!ink.isEmpty() && !clear(ink, doneRight))) {
                p.drawText(baseline, text);
                return;
            }
            lastX = positions[i].x();
            if (ink.isEmpty()) continue;
            if (i > first && inked >= 2 && clear(ink, inkRight)) {
                pieces.push_back({run, first, i - first});
                first = i;
                inked = 0;
                doneRight = inkRight;
            }
            ++inked;
            inkRight = std::max(inkRight, ink.right());
        }
        if (first < glyphs.size()) pieces.push_back({run, first, int(glyphs.size()) - first});
        doneRight = inkRight;
    }
    for (const Piece& piece : pieces) {
        QGlyphRun part = piece.run;
        part.setGlyphIndexes(piece.run.glyphIndexes().mid(piece.first, piece.count));
        part.setPositions(piece.run.positions().mid(piece.first, piece.count));
        p.drawGlyphRun(origin, part);
    }
}

// ---------------------------------------------------------------- edges

void DrawSunkenEdge(QPainter& p, const QRect& r)
{
    if (r.width() < 4 || r.height() < 4) return;
    const QColor shadow(0xA0, 0xA0, 0xA0), highlight(0xFF, 0xFF, 0xFF);
    const QColor darkShadow(0x69, 0x69, 0x69), light(0xE3, 0xE3, 0xE3);
    const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    // Outer ring: shadow above and left, highlight below and right.
    p.fillRect(l, t, r.width() - 1, 1, shadow);
    p.fillRect(l, t, 1, r.height() - 1, shadow);
    p.fillRect(l, b, r.width(), 1, highlight);
    p.fillRect(rr, t, 1, r.height(), highlight);
    // Inner ring: dark shadow above and left, light below and right.
    p.fillRect(l + 1, t + 1, r.width() - 3, 1, darkShadow);
    p.fillRect(l + 1, t + 1, 1, r.height() - 3, darkShadow);
    p.fillRect(l + 1, b - 1, r.width() - 2, 1, light);
    p.fillRect(rr - 1, t + 1, 1, r.height() - 2, light);
}

} // namespace tk
