/*
 * Tests how failures reach the user: as an error dialog over the current screen, or as marks on
 * the invalid fields of a form. The dialog tests hold the result of showAppError() in a Pending,
 * look at the navigator's top route while the dialog is open, and close it before they call get().
 * The form tests validate a column of fields taller than its scroll area, then let one frame pass,
 * because the scroll to the first invalid field happens only then.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/frame_callbacks.h"
#include "engine/motion.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// The button stands for the place where a failure occurs; it lies on the one screen below the
// dialogs.
class AppErrorTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        navigator.resize(900, 700);
        screen = new QWidget;
        button = new QPushButton(QStringLiteral("Save"), screen);
        navigator.push(screen);
        navigator.show();
    }
    // SetUp() pushes one screen, so a depth of 1 means that no dialog is open.
    int dialogsOpen() const { return navigator.depth() - 1; }
    // Finds a label by its "role" property in the top route only and returns the first match, or
    // an empty string when there is none.
    QString shownText(const char *role) const
    {
        for (QLabel *label : navigator.topRoute()->findChildren<QLabel *>()) {
            if (label->property("role").toString() == QLatin1String(role))
                return label->text();
        }
        return {};
    }
    // Does nothing when the top route has no such button, so callers check the result themselves.
    void pressGotIt()
    {
        for (QPushButton *b : navigator.topRoute()->findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("Got it"))
                b->click();
        }
    }

    Navigator navigator;
    QWidget *screen = nullptr;
    QPushButton *button = nullptr;
};

TEST_F(AppErrorTest, OneErrorDialogAtATime)
{
    // No event loop turn lies between the calls, so the first dialog has to be open by the time
    // showAppError() returns. The second message is neither stacked on it nor kept for later: the
    // dialog still says "Offline", and closing it leaves none open.
    Pending<void> first(showAppError(button, QStringLiteral("Offline")));
    Pending<void> second(showAppError(button, QStringLiteral("Listing title must contain at least 5 characters.")));
    EXPECT_EQ(dialogsOpen(), 1);
    EXPECT_TRUE(second.isDone()); // dropped: completes at once
    EXPECT_FALSE(first.isDone());
    EXPECT_EQ(shownText("dialogTitle"), QStringLiteral("Please check and try again"));
    EXPECT_TRUE(shownText("dialogContent").contains(QStringLiteral("Offline")));

    pressGotIt();
    first.get();
    EXPECT_EQ(dialogsOpen(), 0);

    // Once the first one closed, the next failure shows again, here with its own title.
    Pending<void> third(showAppError(button, QStringLiteral("Try later"), QStringLiteral("Upload failed")));
    EXPECT_EQ(dialogsOpen(), 1);
    EXPECT_EQ(shownText("dialogTitle"), QStringLiteral("Upload failed"));
    navigator.pop(); // closing it any other way (scrim, Escape) clears the flag too
    third.get();
    Pending<void> fourth(showAppError(button, QStringLiteral("Again")));
    EXPECT_EQ(dialogsOpen(), 1);
    pressGotIt();
    fourth.get();
}

TEST_F(AppErrorTest, MessagesAreShownAsTextNotMarkup)
{
    Pending<void> shown(showAppError(button, QStringLiteral("<b>bad</b>\nsecond line")));
    const QString html = shownText("dialogContent");
    // The label receives HTML, so the message has to be escaped before its line breaks become
    // tags; in the other order those tags would be escaped as well.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;bad&lt;/b&gt;<br>second line")));
    pressGotIt();
    shown.get();
}

// In a small window a long message scrolls inside the dialog; the icon, the title and the
// message stay above the button's row, everything stays inside the window, and Return closes it.
TEST_F(AppErrorTest, ALongMessageScrollsAboveTheButtonRowInASmallWindow)
{
    for (const QSize window : {QSize(500, 400), QSize(900, 700)}) {
        SCOPED_TRACE(window.width());
        navigator.resize(window);
        // QApplication::focusWidget(), used below, returns a widget only while a window of the
        // application is active.
        QApplication::setActiveWindow(&navigator);
        // Thirty long lines are meant to overflow both windows: the scroll range must be above 0
        // in the large one too.
        QStringList lines;
        for (int i = 1; i <= 30; ++i)
            lines << QStringLiteral("Line %1 of a long failure report that wraps across the dialog.").arg(i);
        Pending<void> shown(showAppError(button, lines.join(QLatin1Char('\n'))));
        // Layout requests are posted events. Until they are delivered, the rectangles measured
        // below would be those from before the layout.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();

        QWidget *content = navigator.topRoute();
        QWidget *frame = content->parentWidget();
        auto *message = content->findChild<QLabel *>(QStringLiteral("appErrorMessage"));
        auto *scroll = content->findChild<QScrollArea *>();
        QPushButton *gotIt = content->findChild<QPushButton *>();
        QLabel *title = nullptr;
        for (QLabel *label : content->findChildren<QLabel *>()) {
            if (label->property("role").toString() == QLatin1String("dialogTitle"))
                title = label;
        }
        ASSERT_TRUE(message && scroll && gotIt && title);
        // The title, the scroll area and the button may have different parents, so their own
        // geometry() values could not be compared; mapTo() puts them all in the frame's
        // coordinates.
        const auto inFrame = [frame](const QWidget *w) { return QRect(w->mapTo(frame, QPoint(0, 0)), w->size()); };

        EXPECT_TRUE(navigator.rect().contains(frame->geometry())) << frame->geometry().width() << "x" << frame->geometry().height();
        const QRect buttonRect = inFrame(gotIt);
        EXPECT_TRUE(frame->rect().contains(buttonRect));
        for (const QWidget *above : {static_cast<const QWidget *>(title), static_cast<const QWidget *>(scroll)}) {
            const QRect r = inFrame(above);
            EXPECT_FALSE(r.intersects(buttonRect)) << above->metaObject()->className();
            // QRect::bottom() is the last row inside the rectangle. A block ending at row 299
            // above a button starting at 300 therefore passes, with no gap needed.
            EXPECT_LT(r.bottom(), buttonRect.top()) << above->metaObject()->className();
            EXPECT_TRUE(frame->rect().contains(r)) << above->metaObject()->className();
        }
        // The message scrolls instead of being squeezed: its block keeps the text's full height.
        EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
        // Even in the 500 by 400 window, some of the message has to stay visible above the button.
        EXPECT_GE(scroll->viewport()->height(), 48);
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        // 420 is the upper limit in both windows. The narrow one may give the text less, while the
        // wide one has to give it exactly that much.
        EXPECT_LE(message->width(), 420);
        if (window.width() > 600) { // room enough: the text block has its full width
            EXPECT_EQ(message->width(), 420);
        }

        // The key goes to whatever has the focus, so this also proves that the dialog took the
        // focus when it opened.
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_TRUE(content->isAncestorOf(focused) || focused == content);
        QTest::keyClick(focused, Qt::Key_Return);
        EXPECT_EQ(dialogsOpen(), 0);
        // The check above does not end the test when it fails. Closing the dialog here lets its
        // result complete and gives the second window a clean start.
        if (dialogsOpen() > 0)
            navigator.pop();
        shown.get();
    }
}

TEST_F(AppErrorTest, NothingShowsForAScreenThatIsGone)
{
    // The label belongs to a page that is popped before the failure arrives, as when a request
    // outlasts its screen. The call completes at once, and only the base screen is left.
    auto *details = new QWidget;
    auto *inner = new QLabel(details);
    Pending<QVariant> pushed(navigator.push(details));
    navigator.pop();
    Pending<void> late(showAppError(inner, QStringLiteral("Offline")));
    EXPECT_TRUE(late.isDone());
    EXPECT_EQ(dialogsOpen(), 0);
}

// Twelve fields of at least 80 pixels each fill 960 pixels or more in an area 300 high, so field 7
// starts at least 560 pixels down, out of view until something scrolls. All fields start out
// valid, and each test clears the ones it needs.
class ValidateAndRevealTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // With motion reduced, the tests can expect the scroll to be complete after a single
        // frame.
        Motion::setReduced(true);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        for (int i = 0; i < 12; ++i) {
            auto *edit = new QLineEdit(content);
            edit->setMinimumHeight(80);
            edits.append(edit);
            fields.append(new FormField(&form, QStringLiteral("Field %1").arg(i), edit,
                                        [](const QString &v) -> std::optional<QString> {
                                            if (v.trimmed().isEmpty())
                                                return QStringLiteral("Enter a value");
                                            return std::nullopt;
                                        },
                                        content));
            layout->addWidget(fields.last());
            edit->setText(QStringLiteral("ok"));
        }
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(400, 300);
        area.show();
        QApplication::setActiveWindow(&area);
        // The scroll bar has no range before the layout has run, and a value set on it would be
        // clamped to 0.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The setting is static and would carry over into tests that run later.
        Motion::setReduced(false);
        AppTest::TearDown();
    }
    QScrollBar *bar() { return area.verticalScrollBar(); }

    QScrollArea area;
    FormState form;
    QList<QLineEdit *> edits;
    QList<FormField *> fields;
};

TEST_F(ValidateAndRevealTest, AValidFormIsLeftUntouched)
{
    // Without a form there is nothing to accept, so the answer is false rather than true.
    EXPECT_FALSE(validateAndReveal(nullptr));
    bar()->setValue(120);
    edits[3]->setFocus();
    EXPECT_TRUE(validateAndReveal(&form));
    // Waiting for a frame gives an unwanted scroll the chance to happen before the position is
    // compared.
    runSync(nextFrame());
    EXPECT_EQ(bar()->value(), 120);
    EXPECT_EQ(QApplication::focusWidget(), edits[3]);
    EXPECT_FALSE(fields[3]->errorText().has_value());
}

TEST_F(ValidateAndRevealTest, TheFirstInvalidFieldIsScrolledToFifteenPercentFromTheTop)
{
    // Two fields fail, so the test can tell the first one, which is scrolled to, from the rest,
    // which are only marked. The focus is on a valid field to show that it is cleared there too.
    edits[7]->clear();
    edits[9]->clear();
    edits[1]->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), edits[1]);
    EXPECT_FALSE(validateAndReveal(&form));
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(fields[7]->errorText(), std::optional<QString>(QStringLiteral("Enter a value")));
    EXPECT_TRUE(fields[9]->errorText().has_value()); // every invalid field shows its error
    EXPECT_FALSE(fields[1]->errorText().has_value());
    EXPECT_EQ(bar()->value(), 0); // scrolling waits for the next frame
    runSync(nextFrame());
    // For a viewport 298 pixels high the target is 44.7, and the tolerance covers rounding to
    // whole pixels. Fields 7 to 11 take up at least 400 pixels, more than the space below the
    // target, so the end of the content does not stop the scroll short.
    const int top = fields[7]->mapTo(area.viewport(), QPoint(0, 0)).y();
    EXPECT_NEAR(top, area.viewport()->height() * 0.15, 1.0);

    edits[7]->setText(QStringLiteral("fixed"));
    edits[9]->setText(QStringLiteral("fixed"));
    // Validating again clears the old errors; the corrected text has to be accepted without
    // rebuilding the form.
    EXPECT_TRUE(validateAndReveal(&form));
    EXPECT_FALSE(fields[7]->errorText().has_value());
}

} // namespace
} // namespace nestova::test
