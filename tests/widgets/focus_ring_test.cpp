#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QPainterPath>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/screens/settings/settings_row.h"
#include "engine/theme/focus_ring.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

// A page with the controls whose focus ring follows their rounded outline: a filled pill button,
// an outlined chip and a settings row in its card.
struct RingPage {
    QWidget page;
    QPushButton *pill;
    QPushButton *chip;
    SettingsRow *row;
    RingPage()
    {
        page.setProperty("role", "page");
        page.setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->setSpacing(20);
        pill = new QPushButton(QStringLiteral("Continue"));
        chip = new QPushButton(QStringLiteral("Stays"));
        chip->setProperty("variant", "outlined");
        chip->setCheckable(true);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(pill);
        buttons->addWidget(chip);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        auto *card = new QFrame;
        card->setProperty("role", "card");
        auto *rows = new QVBoxLayout(card);
        rows->setContentsMargins(0, 4, 0, 4);
        row = new SettingsRow(QStringLiteral("lock"), QStringLiteral("Password"), QStringLiteral("Change your password"));
        rows->addWidget(row);
        layout->addWidget(card);
        layout->addStretch(1);
    }
};

// Whether a pixel centre lies in the band that the ring may paint: inside the control's rounded
// outline and outside the same outline shrunk by the ring's width (one pixel either side for
// antialiasing).
bool inRingBand(QPointF centre, QRectF outline, qreal radius)
{
    const qreal band = FocusRing::kWidth + FocusRing::kInnerWidth;
    QPainterPath outer;
    outer.addRoundedRect(outline.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    QPainterPath inner;
    inner.addRoundedRect(outline.adjusted(band + 1, band + 1, -band - 1, -band - 1), std::max(0.0, radius - band - 1),
                         std::max(0.0, radius - band - 1));
    return outer.contains(centre) && !inner.contains(centre);
}

TEST(FocusRingTest, PillsChipsAndRowsDrawTheRingOnTheirOwnRoundedOutline)
{
    for (const char *theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        useCatalogueTheme(QString::fromLatin1(theme));
        RingPage p;
        p.page.resize(420, 200);
        p.page.show();
        p.page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p.page));
        auto *elsewhere = new QPushButton(&p.page);
        elsewhere->setProperty("variant", "text");
        elsewhere->setGeometry(400, 190, 1, 1);
        elsewhere->show();

        struct Control {
            const char *name;
            QWidget *widget;
            qreal radius; // the outline the control draws itself with
        };
        for (const Control c : {Control{"pill", p.pill, p.pill->height() / 2.0}, Control{"chip", p.chip, p.chip->height() / 2.0},
                                Control{"row", p.row, 12.0}}) {
            SCOPED_TRACE(c.name);
            elsewhere->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            // The control as the page shows it: its own grab would paint its background colour into
            // the corners that its rounded outline leaves to the page.
            const QRect area(c.widget->mapTo(&p.page, QPoint(0, 0)), c.widget->size());
            const QImage plain = p.page.grab(area).toImage();
            // The keyboard walks to the control (a focus set by code or a click shows no ring).
            for (int step = 0; step < 6 && !c.widget->hasFocus(); ++step)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(c.widget->hasFocus());
            QCoreApplication::processEvents();
            const QImage ringed = p.page.grab(area).toImage();
            saveScreenshot(&p.page, QStringLiteral("focus-ring-%1-%2").arg(c.name, theme), QSize(420, 200));
            ASSERT_EQ(plain.size(), ringed.size());

            const QColor ring = FocusRing::color(c.widget);
            const QColor inner = FocusRing::innerColor(c.widget);
            const int middle = ringed.width() / 2;
            // The ring runs along the straight top edge, its inner line just inside it.
            EXPECT_TRUE(near(ringed.pixelColor(middle, 0), ring)) << ringed.pixelColor(middle, 0).name().toStdString();
            EXPECT_TRUE(near(ringed.pixelColor(middle, 2), inner)) << ringed.pixelColor(middle, 2).name().toStdString();
            // The corner pixels outside the rounded outline are untouched: no square box.
            for (const QPoint corner : {QPoint(0, 0), QPoint(1, 1), QPoint(ringed.width() - 1, ringed.height() - 1)}) {
                EXPECT_EQ(ringed.pixelColor(corner), plain.pixelColor(corner)) << corner.x() << "," << corner.y();
                EXPECT_FALSE(near(ringed.pixelColor(corner), ring)) << corner.x() << "," << corner.y();
            }
            // Every pixel the focus changed lies in the ring's band along the rounded outline:
            // nothing is drawn around the label inside.
            int changed = 0;
            int outside = 0;
            const QRectF outline(QPointF(0, 0), QSizeF(c.widget->size()));
            for (int y = 0; y < ringed.height(); ++y) {
                for (int x = 0; x < ringed.width(); ++x) {
                    if (ringed.pixel(x, y) == plain.pixel(x, y))
                        continue;
                    ++changed;
                    if (!inRingBand(QPointF(x + 0.5, y + 0.5), outline, c.radius))
                        ++outside;
                }
            }
            EXPECT_GT(changed, ringed.width()); // a ring all round, not a dot
            EXPECT_EQ(outside, 0);
        }
    }
    ThemeScope::setAppTheme(MaterialTheme::fromSeed(0xFF6750A4, Brightness::Light));
}

TEST(FocusRingTest, TheRadiusComesFromTheControlOrItsKindAndNeverPassesAPill)
{
    QPushButton button(QStringLiteral("Save"));
    struct Case {
        const char *what;
        QSize size;
        QVariant variant;
        QVariant own;
        qreal radius;
    };
    for (const Case c : {Case{"pill", QSize(120, 40), {}, {}, 20}, Case{"short pill", QSize(120, 30), {}, {}, 15},
                         Case{"fab", QSize(56, 56), QStringLiteral("fab"), {}, 16},
                         Case{"own radius", QSize(300, 76), {}, 14, 14}, Case{"own radius over a pill", QSize(100, 20), {}, 26, 10}}) {
        button.setProperty("variant", c.variant);
        button.setProperty("cornerRadius", c.own);
        button.resize(c.size);
        EXPECT_DOUBLE_EQ(FocusRing::cornerRadius(&button), c.radius) << c.what;
    }
}

} // namespace
} // namespace nestova::test
