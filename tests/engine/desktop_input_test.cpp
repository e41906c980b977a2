/*
 * Checks how widgets in a real window respond to the wheel, to Tab and to missing button names.
 * The wheel tests run one body over several kinds of control, each placed in a new scrolling form,
 * and compare the control's value and the scroll bar before and after a turn. The Tab tests put an
 * editor between two line edits and follow the focus. Tests that rely on keyboard focus first wait
 * for their window to become active, because a widget in an inactive window does not report focus.
 */
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>

#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

// One of the controls that a wheel would change, and how to read its value.
struct WheelControl {
    // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    // Returns a new widget without a parent; the form's layout gives it one when it is added.
    std::function<QWidget *()> make;
    // Casts without a check to the type that make creates, so the two functions of an entry must
    // change together.
    std::function<QString(QWidget *)> value;
};

// A scrolling form, taller than its window, with the control in its middle.
class WheelFormTest : public AppTest, public ::testing::WithParamInterface<WheelControl> {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(320, 300);
        auto *outer = new QVBoxLayout(window.get());
        area = new QScrollArea;
        // Lets the scroll area size the form from its layout. The two spacings alone add up to
        // 1200 px, far more than the 300 px window, so there is a scroll range.
        area->setWidgetResizable(true);
        auto *form = new QWidget;
        auto *column = new QVBoxLayout(form);
        above = new QLineEdit;
        column->addWidget(above);
        column->addSpacing(400);
        control = GetParam().make();
        column->addWidget(control);
        // The space below the control leaves room to scroll further down once the control has been
        // brought into view; without it a wheel turn down could find the bar already at its end.
        column->addSpacing(800);
        area->setWidget(form);
        outer->addWidget(area);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        area->ensureWidgetVisible(control);
        // The focus starts on another field, so the first wheel turn of a test meets an unfocused
        // control.
        above->setFocus();
    }

    // A wheel turn down, as the pointer over the control sends it.
    void turnWheel()
    {
        const QPoint at = control->rect().center();
        // An angle delta of -120 is one notch of a common wheel, in eighths of a degree, and
        // negative means down. The pixel delta stays empty, as for a plain mouse.
        QWheelEvent wheel(QPointF(at), QPointF(control->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers before it returns, so the caller can read the value and the scroll
        // bar straight away.
        QApplication::sendEvent(control, &wheel);
    }

    // Owns the whole widget tree; the raw pointers below point into it and are valid only as long
    // as it lives.
    std::unique_ptr<QWidget> window;
    QScrollArea *area = nullptr;
    QLineEdit *above = nullptr;
    QWidget *control = nullptr;
};

// Sends the same turn twice, first without and then with focus on the control. The first must move
// the form and leave the value, the second must do the reverse.
TEST_P(WheelFormTest, TheWheelScrollsTheFormUntilTheControlHasTheFocus)
{
    const QString before = GetParam().value(control);
    const int scrolled = area->verticalScrollBar()->value();
    turnWheel();
    EXPECT_EQ(GetParam().value(control), before) << "the wheel passed over it and changed it";
    EXPECT_GT(area->verticalScrollBar()->value(), scrolled) << "the form did not scroll";
    // The toolkit would focus a wheel-focus control under the wheel before the wheel is looked at.
    EXPECT_NE(control->focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);

    control->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(control->hasFocus());
    // Read again here, because the first turn moved the bar and the focus change could move it
    // too.
    const int now = area->verticalScrollBar()->value();
    turnWheel();
    EXPECT_NE(GetParam().value(control), before) << "a focused control takes the wheel";
    EXPECT_EQ(area->verticalScrollBar()->value(), now);
}

// Each entry starts at a value that one notch down can change. A value already at its limit would
// stay put even if the control took the wheel, and the first half of the test would then prove
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Controls, WheelFormTest,
    ::testing::Values(
        WheelControl{"ComboBox",
                     [] {
                         auto *box = new QComboBox;
                         // The first item added becomes the current one, so a notch down has "New"
                         // to move to.
                         box->addItems({QStringLiteral("Any"), QStringLiteral("New"), QStringLiteral("Good")});
                         return box;
                     },
                     [](QWidget *w) { return static_cast<QComboBox *>(w)->currentText(); }},
        WheelControl{"SpinBox",
                     [] {
                         auto *box = new QSpinBox;
                         box->setRange(0, 100);
                         box->setValue(50);
                         return box;
                     },
                     [](QWidget *w) { return QString::number(static_cast<QSpinBox *>(w)->value()); }},
        WheelControl{"Slider",
                     [] {
                         auto *slider = new QSlider(Qt::Horizontal);
                         slider->setRange(0, 100);
                         slider->setValue(50);
                         return slider;
                     },
                     [](QWidget *w) { return QString::number(static_cast<QSlider *>(w)->value()); }},
        WheelControl{"DateEdit",
                     [] { return new QDateEdit(QDate(2026, 5, 10)); },
                     [](QWidget *w) { return static_cast<QDateEdit *>(w)->date().toString(Qt::ISODate); }}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a scroll area around it there is no form to scroll, so the box takes the wheel even
// though nothing gave it the focus: one notch down moves it from index 0 to index 1.
TEST(DesktopInputTest, AControlOutsideAnyScrollAreaKeepsTheWheel)
{
    QComboBox box;
    box.addItems({QStringLiteral("Any"), QStringLiteral("New")});
    box.show();
    QWheelEvent wheel(QPointF(5, 5), QPointF(box.mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&box, &wheel);
    EXPECT_EQ(box.currentIndex(), 1);
}

// A form with a multi-line field between two single-line ones.
template <typename Editor> struct TabForm {
    // Declared first, so that it exists when the fields below pass it as their parent. It deletes
    // them as its children, which is why they are plain pointers.
    QWidget window;
    QLineEdit *first = new QLineEdit(&window);
    Editor *editor = new Editor(&window);
    QLineEdit *last = new QLineEdit(&window);

    TabForm()
    {
        auto *column = new QVBoxLayout(&window);
        column->addWidget(first);
        column->addWidget(editor);
        column->addWidget(last);
    }
};

// Works for either editor class, as both offer toPlainText. An ASSERT that fails in here returns
// from this helper only, not from the test that called it.
template <typename Editor> void checkTabLeavesTheEditor()
{
    TabForm<Editor> form;
    form.window.show();
    form.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
    form.editor->setFocus();
    QTest::keyClicks(form.editor, QStringLiteral("Hi"));
    // Typed before the plain Tab, so the later text check also shows that leaving the field
    // neither adds a second tab nor removes this one.
    QTest::keyClick(form.editor, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form.editor->toPlainText(), QStringLiteral("Hi\t")) << "Ctrl+Tab types a tab";
    EXPECT_TRUE(form.editor->hasFocus());

    QTest::keyClick(form.editor, Qt::Key_Tab);
    EXPECT_TRUE(form.last->hasFocus()) << "Tab moves on to the next field";
    EXPECT_EQ(form.editor->toPlainText(), QStringLiteral("Hi\t"));
    form.editor->setFocus();
    // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier still set.
    QTest::keyClick(form.editor, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(form.first->hasFocus()) << "Shift+Tab moves back";
}

TEST(DesktopInputTest, TabMovesOutOfAMultiLineFieldAndCtrlTabTypesATab)
{
    {
        // The block ends the trace, so a failure in the second editor is not labelled with the
        // first one's name.
        SCOPED_TRACE("QPlainTextEdit");
        checkTabLeavesTheEditor<QPlainTextEdit>();
    }
    {
        SCOPED_TRACE("QTextEdit");
        checkTabLeavesTheEditor<QTextEdit>();
    }
}

TEST(DesktopInputTest, AnEditorThatTypesTabsKeepsTab)
{
    TabForm<QPlainTextEdit> form;
    // The property opts this one editor out of the rule tested above: plain Tab types a tab and
    // the focus stays.
    form.editor->setProperty("typesTab", true);
    form.window.show();
    form.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form.window));
    form.editor->setFocus();
    QTest::keyClick(form.editor, Qt::Key_Tab);
    EXPECT_EQ(form.editor->toPlainText(), QStringLiteral("\t"));
    EXPECT_TRUE(form.editor->hasFocus());
}

// Covers three buttons: one with only a tooltip, one with only an accessible name and one with
// visible text. The first two get the missing half from the other, and the third gets no tooltip.
TEST(DesktopInputTest, AnIconOnlyButtonIsNamedAsItsTooltipSaysAndTheOtherWayRound)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *report = new QToolButton;
    report->setProperty("materialIcon", QStringLiteral("flag"));
    report->setToolTip(QStringLiteral("Report"));
    auto *block = new QToolButton;
    // The pixmap's content does not matter; its size makes the icon non-null, so the button counts
    // as having one.
    block->setIcon(QIcon(QPixmap(16, 16)));
    block->setAccessibleName(QStringLiteral("Block"));
    auto *labelled = new QToolButton;
    labelled->setText(QStringLiteral("Save"));
    column->addWidget(report);
    column->addWidget(block);
    column->addWidget(labelled);
    window.show();

    EXPECT_EQ(report->accessibleName(), QStringLiteral("Report"));
    EXPECT_EQ(block->toolTip(), QStringLiteral("Block"));
    EXPECT_TRUE(labelled->toolTip().isEmpty()) << "a button with its words shown needs no tooltip";
    // A toggle's tooltip changes with its state; the name follows.
    report->setToolTip(QStringLiteral("Unsave item"));
    // Also shows that a name taken from a tooltip is not frozen at its first value, which would
    // leave screen readers with the old action.
    EXPECT_EQ(report->accessibleName(), QStringLiteral("Unsave item"));
}

} // namespace
} // namespace nestova::test
