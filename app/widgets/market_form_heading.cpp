/*
 * Stacks a thin divider, a title and an optional subtitle in one column, built once by the
 * constructor. The layout's own spacing is zero and the gaps are added one by one, so a heading
 * without a subtitle ends right after its title.
 */
#include "app/widgets/market_form_heading.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace nestova {

MarketFormHeading::MarketFormHeading(const QString &title, std::optional<QString> subtitle, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("marketFormHeading"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 12, 0, 16);
    layout->setSpacing(0);
    auto *divider = new QFrame(this);
    divider->setProperty("role", "divider");
    divider->setFixedHeight(1);
    layout->addWidget(divider);
    layout->addSpacing(12);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("marketFormHeadingTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setProperty("textStyle", "title");
    QFont font = m_title->font();
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    layout->addWidget(m_title);
    // Tests for presence, not for text: an empty string still makes the label and its gap, while
    // std::nullopt leaves m_subtitle null.
    if (subtitle) {
        layout->addSpacing(4);
        m_subtitle = new QLabel(*subtitle, this);
        m_subtitle->setObjectName(QStringLiteral("marketFormHeadingSubtitle"));
        m_subtitle->setTextFormat(Qt::PlainText);
        m_subtitle->setWordWrap(true);
        m_subtitle->setProperty("textStyle", "muted");
        layout->addWidget(m_subtitle);
    }
}

} // namespace nestova
