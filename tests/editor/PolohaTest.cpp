// The position and size dialog, driven as the operator drives it: the menu
// item opens it, keys and clicks from Qt Test fill and close it while it
// runs modally.
#include <functional>
#include <ostream>

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "editor/EditRules.h"
#include "editor/Poloha.h"
#include "tests/app/BoardFixture.h"
#include "tests/support/ExtraElements.h"

// Readable QStrings in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Operator = std::function<void(TFormPoloha&)>;

// Left, Top, Width and Height are in layout pixels, which differ from QWidget::geometry() when the
// board is drawn at a factor.
QRect Geometry(const tk::TControl* c) { return {c->Left(), c->Top(), c->Width(), c->Height()}; }

// Replaces a field's text as the operator does: select all, then type.
void Type(QLineEdit* edit, const QString& text)
{
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    // Typing an empty string sends no keys and would leave the old text selected but in place, so
    // an empty field needs the Delete key.
    if (text.isEmpty()) QTest::keyClick(edit, Qt::Key_Delete);
    else QTest::keyClicks(edit, text);
}

// Takes top before left, the order in which the command applies the fields, while QRect takes left
// first: TypeAll(d, "30", "40", "200", "90") ends as QRect(40, 30, 200, 90).
void TypeAll(TFormPoloha& d, const QString& top, const QString& left, const QString& width, const QString& height)
{
    Type(d.EditTop, top);
    Type(d.EditLeft, left);
    Type(d.EditWidth, width);
    Type(d.EditHeight, height);
}

// The operator works in the dialog once it is the active window, as it is
// as soon as it shows.
void WaitActive(TFormPoloha& d)
{
    // ASSERT_TRUE ends only this helper. If the dialog does not become active, the test is marked
    // failed and Choose still runs the action, so the modal loop gets its chance to end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &d; }));
}

// The ways the operator ends the dialog.
void ClickOK(TFormPoloha& d) { QTest::mouseClick(d.ButtonOK, Qt::LeftButton); }
void ClickStorno(TFormPoloha& d) { QTest::mouseClick(d.ButtonCancel, Qt::LeftButton); }
// The key goes to a field, not to the button: the dialog answers it by clicking its default
// button, ButtonOK.
void PressEnter(TFormPoloha& d) { QTest::keyClick(d.EditTop, Qt::Key_Return); }
void PressEsc(TFormPoloha& d) { QTest::keyClick(d.EditTop, Qt::Key_Escape); }
void CloseBox(TFormPoloha& d) { d.close(); }
// A button's accelerator presses it visibly, then clicks it as it comes up.
void AltK(TFormPoloha& d)
{
    QTest::keyClick(d.EditTop, Qt::Key_K, Qt::AltModifier);
    // The key click returns before the button has clicked. Without this wait Choose would find the
    // dialog still visible, report a failure and cancel it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }));
}
void AltS(TFormPoloha& d)
{
    QTest::keyClick(d.EditTop, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !d.isVisible(); }));
}

// Shows the board and makes a fresh dialog for each test. The menu commands open the dialog
// through the global FormPoloha, so it has to exist before Choose clicks an item, and a test can
// still read its result and fields after it has closed.
class PolohaTest : public BoardFixture {
protected:
    void SetUp() override
    {
        BoardFixture::SetUp();
        Build().Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(board.get()));
        FormPoloha = new TFormPoloha;
    }

    void TearDown() override
    {
        // The dialog goes before the board, and the global is cleared so that it does not point at
        // a deleted dialog between tests.
        delete FormPoloha;
        FormPoloha = nullptr;
        BoardFixture::TearDown();
    }

    // Chooses a menu item on an element, as the operator does after the
    // element's menu opened; `act` runs in the dialog while it is open and
    // must close it. Returns whether the dialog opened.
    bool Choose(tk::TMenuItem* item, tk::TControl* element, const Operator& act)
    {
        board->CurrentElement = element;
        bool opened = false;
        QObject turn; // takes the pending turn away if no dialog opens
        // The click below returns only once the modal dialog has closed, so the action is queued
        // first. The timer of 0 fires in the dialog's own event loop, while the click is still on
        // the stack, which also keeps the captured references valid.
        QTimer::singleShot(0, &turn, [&] {
            if (!FormPoloha->isVisible()) return;
            opened = true;
            WaitActive(*FormPoloha);
            act(*FormPoloha);
            if (FormPoloha->isVisible()) {
                ADD_FAILURE() << "the dialog was left open";
                // ADD_FAILURE lets the code go on, so the dialog is still closed here. Left open,
                // its modal loop would not let item->Click() return and the test run would hang.
                FormPoloha->done(mrCancel);
            }
        });
        item->Click();
        return opened;
    }

    bool ChooseDialog(tk::TControl* element, const Operator& act)
    {
        return Choose(board->cmdEditPolohaDlg, element, act);
    }
};

TEST_F(PolohaTest, EveryCancellingEndChangesNothing)
{
    const struct {
        const char* how;
        void (*end)(TFormPoloha&);
    } cases[] = {{"Storno", ClickStorno}, {"Esc", PressEsc}, {"close box", CloseBox}, {"Alt+S", AltS}};
    tk::TEdit* e = board->EditPlan;
    e->SetBounds(100, 200, 300, 80);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(ChooseDialog(e, [&](TFormPoloha& d) {
            // Three of the texts are valid and "abc" is not. An end that applied the fields would
            // move the element or add a message, and both are checked.
            TypeAll(d, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("abc"), QStringLiteral("4"));
            c.end(d);
        }));
        EXPECT_EQ(FormPoloha->result(), mrCancel);
        EXPECT_EQ(Geometry(e), QRect(100, 200, 300, 80));
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(PolohaTest, EveryAcceptingEndAppliesTheFields)
{
    const struct {
        const char* how;
        void (*end)(TFormPoloha&);
    } cases[] = {{"OK", ClickOK}, {"Enter", PressEnter}, {"Alt+K", AltK}};
    tk::TEdit* e = board->EditPlan;
    int shift = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        e->SetBounds(100, 200, 300, 80);
        // Gives each round its own top, 31, 32 and 33, so a value left over from the round before
        // cannot pass.
        ++shift;
        ASSERT_TRUE(ChooseDialog(e, [&](TFormPoloha& d) {
            TypeAll(d, QString::number(30 + shift), QStringLiteral("40"), QStringLiteral("200"), QStringLiteral("90"));
            c.end(d);
        }));
        EXPECT_EQ(FormPoloha->result(), mrOk);
        EXPECT_EQ(Geometry(e), QRect(40, 30 + shift, 200, 90));
    }
    EXPECT_TRUE(messages.empty());
}

TEST_F(PolohaTest, OnABoardDrawnAtAFactorTheFieldsShowAndTakeLayoutPixels)
{
    board->ChosenScale = 0.5; // as Program/Meritko=0,5 has it
    board->FitToScreen();
    ASSERT_EQ(board->Scale().Factor(), 0.5);
    tk::TEdit* e = board->EditCas;
    // Edges are rounded, not sizes: left 1064 / 2 = 532 and right 1361 / 2 = 680.5, rounded up to
    // 681, give a width of 149. The height works likewise: 152.5 becomes 153, less 92 is 61.
    ASSERT_EQ(e->geometry(), QRect(532, 92, 149, 61));
    QStringList shown;
    ASSERT_TRUE(ChooseDialog(e, [&](TFormPoloha& d) {
        shown = {d.EditLeft->text(), d.EditTop->text(), d.EditWidth->text(), d.EditHeight->text()};
        TypeAll(d, QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("301"), QStringLiteral("151"));
        ClickOK(d);
    }));
    EXPECT_EQ(shown, QStringList({"1064", "184", "297", "121"}));
    EXPECT_EQ(Geometry(e), QRect(200, 100, 301, 151));
    EXPECT_EQ(e->geometry(), QRect(100, 50, 151, 76)) << "edges at 100 and 250.5, 50 and 125.5";
    EXPECT_EQ(FormPoloha->size(), QSize(364, 208)) << "the dialog itself is not drawn at the factor";
}

TEST_F(PolohaTest, OkWithoutEditsKeepsTheGeometryAndRefitsABar)
{
    tk::TPanel* bar = AddBar(*board, QStringLiteral("BarOutput"), 20, -5, 300, 40, 102, 50, tk::clLime, tk::clBlack);
    tk::TControl* fill = bar->Controls(0);
    fill->SetBounds(1, 3, 38, 7); // out of step with the bar
    QStringList shown;
    ASSERT_TRUE(Choose(board->cmdBarPolohaDlg, bar, [&](TFormPoloha& d) {
        shown = {d.EditLeft->text(), d.EditTop->text(), d.EditWidth->text(), d.EditHeight->text()};
        ClickOK(d);
    }));
    EXPECT_EQ(shown, QStringList({"-5", "300", "40", "102"}));
    EXPECT_EQ(Geometry(bar), QRect(-5, 300, 40, 102));
    // (102 - 2) * 50 / 100 = 50 for the height and 102 - 50 = 52 for the top, so OK refits the
    // fill even when no field was changed.
    EXPECT_EQ(Geometry(fill), QRect(1, 52, 38, 50));
    EXPECT_TRUE(messages.empty());

    // A new height: the fill follows it.
    ASSERT_TRUE(Choose(board->cmdBarPolohaDlg, bar, [&](TFormPoloha& d) {
        // Only the height is typed; the other fields keep the bar's own values, which the dialog
        // filled in on opening. The fill becomes (202 - 2) * 50 / 100 = 100 high, with its top at
        // 202 - 100 = 102.
        Type(d.EditHeight, QStringLiteral("202"));
        ClickOK(d);
    }));
    EXPECT_EQ(Geometry(fill), QRect(1, 102, 38, 100));
}

TEST_F(PolohaTest, ASignalIsPlacedAndSizedLikeAField)
{
    tk::TPanel* signal = AddSignal(*board, QStringLiteral("SignalRun"), 21, 50, 60, 40, tk::clRed);
    bool sizeRows = false;
    ASSERT_TRUE(Choose(board->cmdSignalPolohaDlg, signal, [&](TFormPoloha& d) {
        // isHidden() reads whether the widget itself was hidden, so the answer does not depend on
        // the dialog being visible.
        sizeRows = !d.EditWidth->isHidden() && !d.EditHeight->isHidden();
        TypeAll(d, QStringLiteral("70"), QStringLiteral("80"), QStringLiteral("30"), QStringLiteral("35"));
        PressEnter(d);
    }));
    EXPECT_TRUE(sizeRows);
    EXPECT_EQ(Geometry(signal), QRect(80, 70, 30, 35));
}

TEST_F(PolohaTest, ARejectedFieldEndsTheCommandWithThoseBeforeItApplied)
{
    const QRect before(100, 200, 300, 80);
    // The fields are applied in the order top, left, width, height, and the first rejected one
    // stops the command. With an empty width, top 30 and left 40 are already set, so (100, 200,
    // 300, 80) becomes (40, 30, 300, 80). A blank in front of a number is accepted, one behind it
    // is not.
    const struct {
        const char *top, *left, *width, *height;
        QRect after;
        const char* message; // nullptr: none
    } cases[] = {
        {"abc", "40", "200", "90", before, "'abc' is not a valid integer value."},
        {"30", "40", "", "90", {40, 30, 300, 80}, "'' is not a valid integer value."},
        {"30", "40", "200", "9x", {40, 30, 200, 80}, "'9x' is not a valid integer value."},
        {" 120", "40", "200", "90", {40, 120, 200, 90}, nullptr},
        {"120 ", "40", "200", "90", before, "'120 ' is not a valid integer value."},
        {"30", "-50", "200", "90", {-50, 30, 200, 90}, nullptr},
        {"-20", "5000", "0", "-7", {5000, -20, 0, -7}, nullptr}, // no bounds of the board apply
    };
    tk::TEdit* e = board->EditPlan;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("[%1|%2|%3|%4]").arg(c.top, c.left, c.width, c.height).toStdString());
        e->SetBounds(before.x(), before.y(), before.width(), before.height());
        // Messages pile up over the cases, so the count of 1 below needs an empty list here.
        messages.clear();
        ASSERT_TRUE(ChooseDialog(e, [&](TFormPoloha& d) {
            TypeAll(d, QString::fromUtf8(c.top), QString::fromUtf8(c.left), QString::fromUtf8(c.width),
                    QString::fromUtf8(c.height));
            ClickOK(d);
        }));
        EXPECT_EQ(Geometry(e), c.after);
        if (!c.message) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(messages[0].caption, QStringLiteral("Morvex Counter"));
        EXPECT_EQ(messages[0].icon, tk::mbIconStop);
    }
}

TEST_F(PolohaTest, ABarWhoseHeightIsRejectedKeepsItsFill)
{
    tk::TPanel* bar = AddBar(*board, QStringLiteral("BarOutput"), 20, 10, 300, 40, 102, 50, tk::clLime, tk::clBlack);
    tk::TControl* fill = bar->Controls(0);
    ASSERT_TRUE(Choose(board->cmdBarPolohaDlg, bar, [&](TFormPoloha& d) {
        TypeAll(d, QStringLiteral("300"), QStringLiteral("10"), QStringLiteral("60"), QStringLiteral("x"));
        ClickOK(d);
    }));
    EXPECT_EQ(Geometry(bar), QRect(10, 300, 60, 102));
    // Top 300, left 10 and width 60 are applied before "x" is rejected. The refit comes only after
    // an accepted height, so the fill stays as it was.
    EXPECT_EQ(Geometry(fill), QRect(1, 52, 38, 50));
    ASSERT_EQ(messages.size(), 1u);
}

TEST_F(PolohaTest, TheLabelVariantHidesTheSizeRowsAndMovesOnly)
{
    tk::TLabel* label = board->LabelPlan;
    const QRect before = Geometry(label);
    QStringList size;
    bool hidden = false;
    ASSERT_TRUE(Choose(board->cmdLabelPolohaDlg, label, [&](TFormPoloha& d) {
        hidden = d.LabelWidth->isHidden() && d.EditWidth->isHidden() && d.LabelHeight->isHidden() &&
                 d.EditHeight->isHidden() && !d.LabelLeft->isHidden() && !d.EditTop->isHidden();
        // The size fields are filled even while hidden, so what they hold still matches the label
        // when OK is clicked.
        size = {d.EditWidth->text(), d.EditHeight->text()};
        Type(d.EditLeft, QStringLiteral("15"));
        Type(d.EditTop, QStringLiteral("25"));
        ClickOK(d);
    }));
    EXPECT_TRUE(hidden);
    EXPECT_EQ(size, QStringList({QString::number(before.width()), QString::number(before.height())}));
    EXPECT_EQ(Geometry(label), QRect(15, 25, before.width(), before.height()));

    // The next element command shows the rows again.
    bool shown = false;
    // The same dialog object serves both variants, so rows hidden for the label must be brought
    // back by the next command.
    ASSERT_TRUE(ChooseDialog(board->EditPlan, [&](TFormPoloha& d) {
        shown = !d.LabelWidth->isHidden() && !d.EditWidth->isHidden() && !d.LabelHeight->isHidden() &&
                !d.EditHeight->isHidden();
        PressEsc(d);
    }));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PolohaTest, UndoAfterTheDialogGoesBackBeforeTheLastMouseEdit)
{
    tk::TEdit* e = board->EditCas;
    e->SetBounds(100, 100, 297, 121);
    // A mouse edit moves it by (30, 10).
    board->CurrentElement = e;
    board->cmdPolohaClick(nullptr);
    const QPoint start = e->mapToGlobal(QPoint(20, 20));
    QCursor::setPos(start);
    // The press takes the snapshot (100, 100, 297, 121) that the undo at the end must return to.
    QTest::mousePress(e, Qt::LeftButton, {}, {20, 20});
    QCursor::setPos(start + QPoint(30, 10));
    QTest::mouseMove(e, e->mapFromGlobal(start + QPoint(30, 10)));
    QTest::mouseRelease(e, Qt::LeftButton, {}, e->mapFromGlobal(start + QPoint(30, 10)));
    ASSERT_EQ(Geometry(e), QRect(130, 110, 297, 121));

    board->cmdPolohaClick(nullptr); // armed again: the dialog leaves that alone too
    const ElementState state = board->StateOf(e);
    ASSERT_TRUE(ChooseDialog(e, [&](TFormPoloha& d) {
        TypeAll(d, QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("200"), QStringLiteral("50"));
        ClickOK(d);
    }));
    ASSERT_EQ(Geometry(e), QRect(6, 5, 200, 50));
    EXPECT_EQ(board->StateOf(e).DragMode, dmArmed);
    EXPECT_EQ(board->StateOf(e).UndoLeft, state.UndoLeft);
    EXPECT_EQ(board->StateOf(e).UndoWidth, state.UndoWidth);

    // The dialog takes no snapshot of its own, so undo skips (130, 110) and goes back to where the
    // mouse edit began.
    board->cmdEditZpet->Click();
    EXPECT_EQ(Geometry(e), QRect(100, 100, 297, 121));
}

TEST_F(PolohaTest, WithoutAnElementNoDialogOpens)
{
    const QRect hide = Geometry(board->EditHide);
    // The board and EditHide are controls but not elements, so they count the same as no element
    // at all.
    const struct {
        const char* what;
        tk::TControl* element;
    } cases[] = {{"none", nullptr}, {"the board", board.get()}, {"EditHide", board->EditHide}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The action is not expected to run. It clicks OK so that a dialog opened by mistake
        // closes again and the test fails instead of hanging.
        EXPECT_FALSE(ChooseDialog(c.element, [](TFormPoloha& d) { ClickOK(d); }));
        EXPECT_FALSE(Choose(board->cmdLabelPolohaDlg, c.element, [](TFormPoloha& d) { ClickOK(d); }));
    }
    EXPECT_EQ(Geometry(board->EditHide), hide);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PolohaTest, TheDialogsLayout)
{
    TFormPoloha& d = *FormPoloha;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Poloha - Velikost"));
    EXPECT_EQ(d.size(), QSize(364, 208));
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "not resizable";
    EXPECT_FALSE(d.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(d.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(d.Surface->geometry(), QRect(0, 0, 364, 208));
    EXPECT_EQ(d.Surface->Color(), tk::clBtnFace);
    EXPECT_EQ(d.EditLeft->font(), tk::TFont().ToQFont()) << "MS Sans Serif, height -11";

    const struct {
        const char* name;
        QRect geometry;
        const char* caption;
    } labels[] = {
        {"LabelLeft", {48, 32, 27, 13}, "&Zleva"},
        {"LabelTop", {48, 72, 39, 13}, "Zez&hora"},
        {"LabelWidth", {48, 112, 26, 13}, "Šířk&a"},
        {"LabelHeight", {48, 152, 29, 13}, "&Výška"},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        auto* label = d.findChild<tk::TLabel*>(QString::fromUtf8(l.name));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->Caption(), QString::fromUtf8(l.caption));
        EXPECT_EQ(label->geometry().topLeft(), l.geometry.topLeft());
        // Sized to the caption in the face that stands in for MS Sans Serif:
        // about the original's size, and clear of its field.
        EXPECT_NEAR(label->Width(), l.geometry.width(), 4);
        EXPECT_NEAR(label->Height(), l.geometry.height(), 2);
        // 104 is where the fields begin, as the controls table below has it.
        EXPECT_LT(label->Left() + label->Width(), 104);
    }

    const struct {
        const char* name;
        QRect geometry;
        const char* caption; // buttons only
    } controls[] = {
        {"EditLeft", {104, 28, 80, 21}, nullptr},   {"EditTop", {104, 68, 80, 21}, nullptr},
        {"EditWidth", {104, 108, 80, 21}, nullptr}, {"EditHeight", {104, 148, 80, 21}, nullptr},
        {"ButtonOK", {240, 32, 75, 25}, "O&K"},     {"ButtonCancel", {240, 80, 75, 25}, "&Storno"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = d.findChild<QWidget*>(QString::fromUtf8(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->geometry(), c.geometry);
        // The fields have a null caption and fail this cast, so only the two buttons have their
        // text compared.
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
        }
    }
    EXPECT_TRUE(d.ButtonOK->isDefault());
    EXPECT_FALSE(d.ButtonCancel->isDefault());
}

TEST_F(PolohaTest, OpensCentredWithTheFirstFieldSelectedAndTabsInOrder)
{
    // Lists the focused widget's name at the start and after each of six Tabs, seven names in all.
    // With all six controls shown the last name is the first again, which leaves the focus in
    // EditLeft for the key checks that follow.
    const auto tabRound = [](TFormPoloha& d) {
        const auto focused = [] {
            QWidget* f = QApplication::focusWidget();
            return f ? f->objectName() : QStringLiteral("-");
        };
        QStringList order{focused()};
        for (int i = 0; i < 6; ++i) {
            if (QWidget* f = QApplication::focusWidget()) QTest::keyClick(f, Qt::Key_Tab);
            order << focused();
        }
        return order;
    };
    QRect geometry;
    QString selected;
    QStringList order;
    QWidget* focusAfterAccelerator = nullptr;
    ASSERT_TRUE(ChooseDialog(board->EditPlan, [&](TFormPoloha& d) {
        geometry = d.geometry();
        selected = d.EditLeft->selectedText();
        order = tabRound(d);
        // A label's letter is no accelerator: the focus stays in EditLeft.
        QTest::keyClick(d.EditLeft, Qt::Key_H, Qt::AltModifier);
        // H and V, the letters marked in the captions of LabelTop and LabelHeight, are both tried.
        QTest::keyClick(d.EditLeft, Qt::Key_V, Qt::AltModifier);
        focusAfterAccelerator = QApplication::focusWidget();
        PressEsc(d);
    }));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // One pixel is allowed because centres are whole numbers: halving an odd size drops the half.
    EXPECT_LE(std::abs(geometry.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(geometry.center().y() - screen.center().y()), 1);
    EXPECT_EQ(selected, QString::number(board->EditPlan->Left())) << "ready to be typed over";
    EXPECT_EQ(order, QStringList({"EditLeft", "EditTop", "EditWidth", "EditHeight", "ButtonOK", "ButtonCancel",
                                  "EditLeft"}));
    EXPECT_EQ(focusAfterAccelerator, FormPoloha->EditLeft);

    ASSERT_TRUE(Choose(board->cmdLabelPolohaDlg, board->LabelPlan, [&](TFormPoloha& d) {
        order = tabRound(d);
        PressEsc(d);
    }));
    // Hidden fields are skipped, which leaves four stops, so six Tabs go once round and two
    // further, ending on ButtonOK.
    EXPECT_EQ(order, QStringList({"EditLeft", "EditTop", "ButtonOK", "ButtonCancel", "EditLeft", "EditTop",
                                  "ButtonOK"}));
}

} // namespace
