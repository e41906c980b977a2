/*
 * Shows a star with an average and a count, or takes no room when there are no ratings. All
 * figures go through setRating, which either collapses the widget or fills it, making the star and
 * text the first time they are needed. The same widget can switch between the two states any
 * number of times.
 */
#include "app/widgets/market_rating_label.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/utils/number_text.h"
#include "app/config/campus_palette.h"
#include "app/widgets/elided_label.h"
#include "engine/app_fonts.h"

namespace nestova {

namespace {

constexpr int kRatingLabelStar = 16;

} // namespace

MarketRatingLabel::MarketRatingLabel(double average, qint64 count, QWidget *parent)
    : QWidget(parent), m_average(average), m_count(count)
{
    setObjectName(QStringLiteral("marketRatingLabel"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // The row layout must exist by now, since build adds the star and the text to it.
    setRating(average, count);
}

void MarketRatingLabel::build()
{
    m_star = new QLabel(this);
    m_star->setObjectName(QStringLiteral("ratingStar"));
    m_star->setFixedSize(kRatingLabelStar, kRatingLabelStar);
    m_star->setPixmap(AppFonts::icon(QStringLiteral("star"), QColor::fromRgba(CampusPalette::of(this).ratingStar()), kRatingLabelStar)
                          .pixmap(kRatingLabelStar, kRatingLabelStar));
    layout()->addWidget(m_star);
    static_cast<QHBoxLayout *>(layout())->setAlignment(m_star, Qt::AlignVCenter);
    m_text = new ElidedLabel(QString(), 1, this);
    m_text->setObjectName(QStringLiteral("ratingText"));
    static_cast<QHBoxLayout *>(layout())->addWidget(m_text, 1, Qt::AlignVCenter);
}

void MarketRatingLabel::setRating(double average, qint64 count)
{
    m_average = average;
    m_count = count;
    // A negative count is treated like 0. Widgets built earlier are kept with their old text,
    // ready for the next rating.
    if (m_count <= 0) {
        // Nothing at all: the row it sits in keeps no gap for it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedSize(0, 0);
        hide();
        m_hiddenEmpty = true;
        return;
    }
    // The star and the text are made together, so testing one is enough to make both just once.
    if (!m_text)
        build();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lifts the limits that setFixedSize(0, 0) left behind; without this the label would stay at
    // zero size after going from no ratings to some.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QString spoken = spokenText(m_average, m_count);
    m_star->setAccessibleName(spoken);
    m_text->setText(text(m_average, m_count));
    m_text->setAccessibleName(spoken);
    setAccessibleName(spoken);
    // Shows the widget only if the empty state hid it. A label hidden by its owner stays hidden
    // when new figures arrive, and a new one is not shown ahead of its parent.
    if (m_hiddenEmpty) {
        m_hiddenEmpty = false;
        show();
    }
}

QString MarketRatingLabel::text(double average, qint64 count)
{
    // An average of 4.46 from 12 ratings gives "4.5 (12)".
    return QString::number(average, 'f', 1) + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

QString MarketRatingLabel::spokenText(double average, qint64 count)
{
    return QStringLiteral("Rated ") + QString::number(average, 'f', 1) + QStringLiteral(" out of 5 from ") +
           countedText(count, QStringLiteral("rating"), QStringLiteral("ratings"));
}

} // namespace nestova
