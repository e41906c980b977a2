/*
 * Checks how long a form field's error lasts: it appears at a validation, goes with the next
 * change of the value and returns only when the form is validated again. One test takes five kinds
 * of field through the same steps, each beside a second field that stays invalid, and the other
 * covers a value typed away and back and a value kept outside the input. Both read the result off
 * the widgets through shownBy() and compare it as a Shown.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/screens/auth/account_type_field.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/validate_and_reveal.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"

namespace nestova::test {
namespace {

// Blanks count as empty, which is why two spaces serve as the invalid text in the text field case.
// No value returned means valid.
std::optional<QString> required(const QString &value)
{
    if (value.trimmed().isEmpty())
        return QStringLiteral("Enter a value");
    return std::nullopt;
}

// What a user sees of a field's error: its text under the field and the input marked invalid.
struct Shown {
    std::optional<QString> text;
    // True only when the error label is not hidden and its text equals the field's current error.
    bool line = false;
    bool marked = false;
    // Compares all three parts, so message, label and mark must agree in a single check.
    bool operator==(const Shown &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shown; a
// failed comparison then prints words and not raw bytes.
void PrintTo(const Shown &shown, std::ostream *out)
{
    *out << (shown.text ? shown.text->toStdString() : std::string("no error")) << ", line "
         << (shown.line ? "shown" : "hidden") << ", input " << (shown.marked ? "marked" : "unmarked");
}

Shown shownBy(FormField *field)
{
    QLabel *line = nullptr;
    // Only direct children are searched, so a label nested inside the input is not taken for the
    // field's error line.
    for (QLabel *label : field->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (label->property("role") == "fieldError")
            line = label;
    // The page is never shown, so isVisible() would be false for every label; isHidden() tells
    // whether the label itself was hidden.
    return {field->errorText(), line && !line->isHidden() && line->text() == field->errorText().value_or(QString()),
            field->input()->property("invalid").toBool()};
}

// The full state after a failed validation: message set, line shown and input marked.
Shown error(const QString &text) { return {text, true, true}; }
const Shown kNone{};

class FormFieldTest : public AppTest {
protected:
    QWidget page;
    // Used by the second test; the first makes a fresh form for each case.
    FormState form;
};

TEST_F(FormFieldTest, AChangedValueDropsItsErrorUntilTheNextValidation)
{
    struct Case {
        const char *kind;
        // A field of that kind on `form`, starting with an invalid value.
        std::function<FormField *(FormState *, QWidget *)> make;
        // fix gives the field a valid value and breakAgain an invalid one. Their casts rely on
        // make, in the same row, having built that type of field or input.
        std::function<void(FormField *)> fix;
        std::function<void(FormField *)> breakAgain;
        // The drop-down and the picker bring their own validators, so for them this is the text
        // those classes produce.
        QString message;
    };
    const Case cases[] = {
        {"text field",
         [](FormState *form, QWidget *parent) { return new FormField(form, "Name", new QLineEdit, required, parent); },
         [](FormField *f) { qobject_cast<QLineEdit *>(f->input())->setText("Ann"); },
         [](FormField *f) { qobject_cast<QLineEdit *>(f->input())->setText("  "); }, "Enter a value"},
        {"text box",
         [](FormState *form, QWidget *parent) { return new FormField(form, "Message", new QPlainTextEdit, required, parent); },
         [](FormField *f) { qobject_cast<QPlainTextEdit *>(f->input())->setPlainText("Hello"); },
         [](FormField *f) { qobject_cast<QPlainTextEdit *>(f->input())->clear(); }, "Enter a value"},
        {"drop-down",
         [](FormState *form, QWidget *parent) { return new AccountTypeField(QString(), nullptr, form, parent); },
         [](FormField *f) { static_cast<AccountTypeField *>(f)->comboBox()->setCurrentIndex(0); },
         [](FormField *f) { static_cast<AccountTypeField *>(f)->setValue(QString()); }, "Choose Student or Business"},
        {"picker",
         [](FormState *form, QWidget *parent) {
             return new InstitutionPicker({}, false, nullptr, {}, {}, form, parent);
         },
         [](FormField *f) { static_cast<InstitutionPicker *>(f)->setInitialIds({"uz"}); },
         [](FormField *f) { static_cast<InstitutionPicker *>(f)->removeId("uz"); }, "Choose your institution"},
        {"check box",
         [](FormState *form, QWidget *parent) {
             return new FormField(form, QString(), new QCheckBox("I accept the terms"),
                                  [](const QString &value) -> std::optional<QString> {
                                      // An unchecked box reads as an empty value, so emptiness
                                      // stands for "not accepted".
                                      if (value.isEmpty())
                                          return QStringLiteral("Accept the terms to go on");
                                      return std::nullopt;
                                  },
                                  parent);
         },
         [](FormField *f) { qobject_cast<QCheckBox *>(f->input())->setChecked(true); },
         [](FormField *f) { qobject_cast<QCheckBox *>(f->input())->setChecked(false); }, "Accept the terms to go on"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        FormState caseForm;
        FormField *field = c.make(&caseForm, &page);
        // A second field that stays invalid keeps its error through the first one's changes.
        auto *other = new FormField(&caseForm, "Other", new QLineEdit, required, &page);

        // Both fields are invalid at this point, so both get their errors from this one
        // validation.
        EXPECT_FALSE(validateAndReveal(&caseForm));
        EXPECT_EQ(shownBy(field), error(c.message));
        c.fix(field);
        EXPECT_EQ(shownBy(field), kNone);
        EXPECT_EQ(shownBy(other), error("Enter a value"));
        // Invalid again, but no validation ran since: nothing is shown.
        c.breakAgain(field);
        EXPECT_EQ(shownBy(field), kNone);
        // The next validation shows it again, and once fixed the form is valid.
        EXPECT_FALSE(validateAndReveal(&caseForm));
        EXPECT_EQ(shownBy(field), error(c.message));
        c.fix(field);
        // The second field has to be fixed as well, since one invalid field is enough to fail the
        // whole form.
        qobject_cast<QLineEdit *>(other->input())->setText("x");
        EXPECT_TRUE(validateAndReveal(&caseForm));
        EXPECT_EQ(shownBy(field), kNone);
        // Both fields are children of page, which outlives caseForm, so they are deleted here
        // while their form still exists.
        delete field;
        delete other;
    }
}

TEST_F(FormFieldTest, AnErrorGoesWithTheFirstChangeAndFieldsOfTheirOwnReportTheirs)
{
    // Typed away and back: the error went with the first change and stays gone until the next
    // validation, although the value is again the one it was found for.
    auto *edit = new QLineEdit("ab");
    FormField field(&form, "Username", edit, [](const QString &v) -> std::optional<QString> {
        // "ab" has two characters and fails, "abc" has three and passes, so the edits below go
        // from invalid to valid and back.
        if (v.size() < 3)
            return QStringLiteral("Too short");
        return std::nullopt;
    });
    EXPECT_FALSE(field.validate());
    edit->setText("abc");
    edit->setText("ab");
    EXPECT_EQ(shownBy(&field), kNone);

    // A field whose value lives elsewhere reports its changes itself.
    QString value;
    // A plain QWidget holds no value to read, so the reader set below supplies it. It captures
    // value by reference, and value is declared before the field so that it outlives it.
    auto *frame = new QWidget;
    FormField custom(&form, "Custom", frame, required);
    custom.setValueReader([&value] { return value; });
    EXPECT_FALSE(custom.validate());
    // Reporting a change while the value is still the same empty string keeps the error: the value
    // must really differ from the one that was validated.
    custom.noteValueChanged();
    EXPECT_EQ(shownBy(&custom), error("Enter a value"));
    // The assignment alone tells the field nothing; the report after it makes the field read the
    // new value and drop the error.
    value = QStringLiteral("set");
    custom.noteValueChanged();
    EXPECT_EQ(shownBy(&custom), kNone);
}

} // namespace
} // namespace nestova::test
