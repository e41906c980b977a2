#include "app/widgets/market_rating_label.h"

#include <QHBoxLayout>
#include <QLabel>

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
    if (m_count <= 0) {
        // Nothing at all: the row it sits in keeps no gap for it.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedSize(0, 0);
        hide();
        return;
    }
    auto *star = new QLabel(this);
    star->setObjectName(QStringLiteral("ratingStar"));
    star->setFixedSize(kRatingLabelStar, kRatingLabelStar);
    star->setPixmap(AppFonts::icon(QStringLiteral("star"), QColor::fromRgba(CampusPalette::of(this).ratingStar()), kRatingLabelStar)
                        .pixmap(kRatingLabelStar, kRatingLabelStar));
    star->setAccessibleName(spokenText(m_average, m_count));
    row->addWidget(star, 0, Qt::AlignVCenter);
    m_text = new ElidedLabel(text(m_average, m_count), 1, this);
    m_text->setObjectName(QStringLiteral("ratingText"));
    m_text->setAccessibleName(spokenText(m_average, m_count));
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    setAccessibleName(spokenText(m_average, m_count));
}

QString MarketRatingLabel::text(double average, qint64 count)
{
    return QString::number(average, 'f', 1) + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

QString MarketRatingLabel::spokenText(double average, qint64 count)
{
    return QStringLiteral("Rated ") + QString::number(average, 'f', 1) + QStringLiteral(" out of 5 from ") +
           QString::number(count) + QStringLiteral(" ratings");
}

} // namespace nestova
