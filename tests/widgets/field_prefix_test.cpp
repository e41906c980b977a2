#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/widgets/field_prefix.h"
#include "tests/support/app_test.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class FieldPrefixTest : public AppTest {};

QRect caret(const QLineEdit *field)
{
    return field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
}

// The prefix stands inside the field, before the first typed character and clear of it, for a
// short and a long prefix, and it never becomes part of the text.
TEST_F(FieldPrefixTest, StandsBeforeTheTextAndIsNotPartOfIt)
{
    for (const char *id : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(id));
        QWidget page;
        page.setProperty("role", "page");
        page.setAttribute(Qt::WA_StyledBackground);
        auto *column = new QVBoxLayout(&page);
        QList<QLineEdit *> fields;
        for (const QString &prefix : {QStringLiteral("@"), QStringLiteral("US$")}) {
            auto *field = new QLineEdit(&page);
            QLabel *label = addFieldPrefix(field, prefix);
            EXPECT_EQ(label->text(), prefix);
            EXPECT_EQ(field->findChild<QLabel *>(QStringLiteral("fieldPrefix")), label);
            column->addWidget(field);
            fields << field;
        }
        page.resize(320, 120);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

        for (QLineEdit *field : fields) {
            auto *label = field->findChild<QLabel *>(QStringLiteral("fieldPrefix"));
            QTest::keyClicks(field, QStringLiteral("tendai"));
            EXPECT_EQ(field->text(), QStringLiteral("tendai"));
            ASSERT_TRUE(label->isVisible());
            EXPECT_TRUE(field->rect().contains(label->geometry())) << label->text().toStdString();
            // The caret before the first character sits right of the whole prefix.
            field->setCursorPosition(0);
            EXPECT_GE(caret(field).center().x(),
                      label->geometry().left() + label->fontMetrics().horizontalAdvance(label->text()))
                << label->text().toStdString();
            // Vertically centred on the text line.
            EXPECT_NEAR(label->geometry().center().y(), caret(field).center().y(), 3) << label->text().toStdString();
        }
        EXPECT_FALSE(saveScreenshot(&page, QStringLiteral("field-prefix-") + QString::fromLatin1(id), QSize(320, 120)).isEmpty());
    }
}

} // namespace
} // namespace nestova::test
