/*
 * Drives the toolkit's modal boxes as a user would and checks what they show, return and belong
 * to. A modal call does not return until its box is closed, so each test first hands WhenOpen a
 * callback and only then makes the call. The callback runs while the box is open, records what it
 * needs, and types, clicks or closes. The checks after the call then look at the recorded values.
 * The callbacks can hold references to the test's locals because the call outlasts them.
 */
#include "tests/support/WhenOpen.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

#include "toolkit/Application.h"
#include "toolkit/Dialogs.h"

namespace {


TEST(InputQuery, OffersTheTextSelectedAndReturnsWhatWasTyped)
{
    QString seen, selected, prompt;
    int maxLength = 0;
    WhenOpen([&](QWidget* box) {
        seen = box->windowTitle();
        auto* edit = box->findChild<QLineEdit*>();
        // The selection is read before any key is sent, since typing replaces it.
        selected = edit->selectedText();
        maxLength = edit->maxLength();
        prompt = box->findChild<QLabel*>()->text();
        QTest::keyClicks(edit, "250");
        // Return accepts the box, which is why the call below yields true.
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QString value = QStringLiteral("1234");
    EXPECT_TRUE(tk::InputQuery(nullptr, QStringLiteral("Korekce stavu"), QStringLiteral("Počet kusů:"), value));
    EXPECT_EQ(value, QStringLiteral("250")) << "typing replaces the selected text";
    EXPECT_EQ(seen, QStringLiteral("Korekce stavu"));
    EXPECT_EQ(prompt, QStringLiteral("Počet kusů:"));
    EXPECT_EQ(selected, QStringLiteral("1234"));
    EXPECT_EQ(maxLength, 255);
}

TEST(InputQuery, CancelEscapeAndCloseKeepTheText)
{
    using Close = std::function<void(QWidget*)>;
    // Three ways of leaving without accepting. The first also types a letter, so that a changed
    // text is shown to be dropped and not just an untouched one kept.
    const Close closers[] = {
        [](QWidget* box) {
            QTest::keyClicks(box->findChild<QLineEdit*>(), "x");
            // Buttons are looked up by object name, so the toolkit has to keep the names "Cancel"
            // and "OK" on them.
            box->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
        },
        [](QWidget* box) { QTest::keyClick(box->findChild<QLineEdit*>(), Qt::Key_Escape); },
        [](QWidget* box) { box->close(); },
    };
    for (const Close& close : closers) {
        WhenOpen(close);
        QString value = QStringLiteral("Plán");
        EXPECT_FALSE(tk::InputQuery(nullptr, QStringLiteral("Text"), QStringLiteral("Nový text:"), value));
        EXPECT_EQ(value, QStringLiteral("Plán"));
    }
    WhenOpen([](QWidget* box) { QTest::keyClick(box->findChild<QLineEdit*>(), Qt::Key_Escape); });
    // InputBox has no flag to report a cancel; it hands back the text it was given.
    EXPECT_EQ(tk::InputBox(nullptr, QStringLiteral("Text"), QStringLiteral("Nový text:"), QStringLiteral("Zbývá")),
              QStringLiteral("Zbývá"));
}

TEST(InputQuery, TakesAtMost255CharactersAndShowsMarkupAsText)
{
    WhenOpen([](QWidget* box) {
        auto* edit = box->findChild<QLineEdit*>();
        edit->clear();
        // Of the 300 keys sent, the first 255 are taken and the rest have no effect.
        QTest::keyClicks(edit, QString(300, u'a'));
        box->findChild<QPushButton*>(QStringLiteral("OK"))->click();
    });
    QString value;
    ASSERT_TRUE(tk::InputQuery(nullptr, QStringLiteral("<b>x</b>"), QStringLiteral("<i>y</i>"), value));
    EXPECT_EQ(value.size(), 255);

    QString prompt;
    WhenOpen([&](QWidget* box) {
        prompt = box->findChild<QLabel*>()->text();
        // QLabel::text() returns the source text whatever the format, so the format has to be
        // checked as well to know that the tags are not interpreted.
        EXPECT_EQ(box->findChild<QLabel*>()->textFormat(), Qt::PlainText);
        box->close();
    });
    tk::InputQuery(nullptr, QStringLiteral("c"), QStringLiteral("<i>y</i>"), value);
    EXPECT_EQ(prompt, QStringLiteral("<i>y</i>"));
}

TEST(InputQuery, OpensWithTheWholeOfALongerTextAndTypingCannotLengthenIt)
{
    // The settings file holds texts of up to 2047 characters.
    const QString given = QString(2000, u'x') + QStringLiteral("ěšč");
    // Each case pairs one way of editing the open box with the text that must come back.
    struct Case {
        const char* what;
        std::function<void(QLineEdit*)> edit;
        QString expected;
    };
    // The given text has 2003 characters, well past the usual 255, and must not be cut on opening.
    // At full length "yz" adds nothing, while deleting one character or replacing the selection
    // still works.
    const Case cases[] = {
        {"OK without an edit", [](QLineEdit*) {}, given},
        {"typing at the end", [](QLineEdit* e) { e->end(false); QTest::keyClicks(e, "yz"); }, given},
        {"a character deleted",
         [](QLineEdit* e) {
             // Everything is selected when the box opens. Moving to the end without marking drops
             // the selection, so Backspace removes one character and not the whole text.
             e->end(false);
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         given.chopped(1)},
        {"typing over the selection", [](QLineEdit* e) { QTest::keyClicks(e, "ab"); }, QStringLiteral("ab")},
    };
    for (const Case& c : cases) {
        QString selected;
        WhenOpen([&](QWidget* box) {
            auto* edit = box->findChild<QLineEdit*>();
            // Read before the case's edit runs, because the edit may drop or replace the
            // selection.
            selected = edit->selectedText();
            c.edit(edit);
            box->findChild<QPushButton*>(QStringLiteral("OK"))->click();
        });
        QString value = given;
        ASSERT_TRUE(tk::InputQuery(nullptr, QStringLiteral("Označení výrobku"), QStringLiteral("Text:"), value)) << c.what;
        EXPECT_EQ(selected, given) << c.what;
        EXPECT_EQ(value, c.expected) << c.what;
    }
}

TEST(MessageBox, ShowsPlainTextWithCaptionIconAndOk)
{
    QString title, text;
    // Format and icon start at values other than the expected ones, so the checks fail if the
    // callback never ran.
    Qt::TextFormat format = Qt::RichText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenOpen([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // The cast gives null for any other kind of widget, and everything below uses the result.
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        icon = box->icon();
        EXPECT_EQ(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
    });
    tk::MessageBox(nullptr, QStringLiteral("'<b>2.5</b>' is not a valid integer value."), QStringLiteral("Morvex Counter"),
                   tk::mbIconStop);
    EXPECT_EQ(title, QStringLiteral("Morvex Counter"));
    EXPECT_EQ(text, QStringLiteral("'<b>2.5</b>' is not a valid integer value."));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, QMessageBox::Critical);
}

// The exception display's box belongs to the window it was raised over: the
// modal box open then, else the main form while it is on the screen. A kiosk
// compositor shows a box that belongs to no window full screen.
TEST(BoxOwner, IsTheOpenModalBoxElseTheShownMainForm)
{
    QWidget form;
    form.resize(400, 300);
    // The main form is registered while still hidden, to show that being registered is not enough
    // to own a box.
    tk::SetMainForm(&form);
    QWidget* owner = &form;
    EXPECT_EQ(tk::BoxOwner(), nullptr) << "the main form before it is shown";
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(tk::BoxOwner(), &form);
    QWidget* errorOwner = nullptr;
    WhenOpen([&](QWidget* box) {
        errorOwner = box->parentWidget();
        box->close();
    });
    // Guard catches the exception and shows it in a box; the callback above notes that box's
    // parent and closes it, which lets Guard return.
    tk::Guard([] { throw std::runtime_error("Tick failed!"); });
    EXPECT_EQ(errorOwner, &form) << "the exception display's box";

    // Raised over an input box: the error's box stands over that box.
    WhenOpen([&](QWidget* box) {
        // Asked while the input box is open, BoxOwner must name that box and not the main form
        // beneath it.
        owner = tk::BoxOwner();
        EXPECT_EQ(owner, box);
        box->close();
    });
    QString value;
    tk::InputQuery(&form, QStringLiteral("Text"), QStringLiteral("Nový text:"), value);

    form.showMinimized();
    // A minimised form is off the screen, so it can't own a box even though it has not been
    // hidden.
    EXPECT_EQ(tk::BoxOwner(), nullptr) << "a minimised main form";
    form.hide();
    EXPECT_EQ(tk::BoxOwner(), nullptr) << "a hidden main form";
    // The registration is shared by the whole program and the form is a local of this test, so it
    // has to be cleared before the form is destroyed.
    tk::SetMainForm(nullptr);
}

// A kiosk compositor shows a window that belongs to no other full screen,
// and offers a resizable one the whole screen.
TEST(InputQuery, BelongsToTheWindowItIsGivenAndKeepsItsSize)
{
    QWidget form;
    form.resize(800, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* parent = nullptr;
    bool modal = false;
    // A default QSize is -1 by -1 and counts as empty, so the check for a real size below also
    // fails if the callback never ran.
    QSize least, most;
    WhenOpen([&](QWidget* box) {
        parent = box->parentWidget();
        modal = box->isModal();
        least = box->minimumSize();
        most = box->maximumSize();
        box->close();
    });
    QString value;
    tk::InputQuery(&form, QStringLiteral("Korekce stavu"), QStringLiteral("Počet kusů:"), value);
    EXPECT_EQ(parent, &form);
    EXPECT_TRUE(modal);
    EXPECT_FALSE(least.isEmpty());
    // Equal smallest and largest sizes are what make the box impossible to resize.
    EXPECT_EQ(least, most);
}

} // namespace
