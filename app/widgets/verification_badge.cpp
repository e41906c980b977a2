/*
 * Lays a dot over the corner of a child widget and keeps it in step with a shared unread counter.
 * The constructor attaches to the counter and the destructor detaches, and the two must stay
 * paired. sync() runs at each change signal and once at construction.
 */
#include "app/widgets/verification_badge.h"

#include <QGridLayout>
#include <QPainter>

#include "app/config/campus_palette.h"

namespace nestova {

namespace {

constexpr int kDotSize = 8;

class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(kDotSize, kDotSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(CampusPalette::of(this).attentionDot()));
        painter.drawEllipse(rect());
    }
};

} // namespace

VerificationBadge::VerificationBadge(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child), m_dot(new Dot(this)), m_counter(&VerificationUnread::shared())
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child, 0, 0);
    // Child and dot share one grid cell so that they overlap; raise() keeps the dot on top.
    layout->addWidget(m_dot, 0, 0, Qt::AlignTop | Qt::AlignRight);
    m_dot->raise();
    connect(m_counter, &IntValueNotifier::changed, this, &VerificationBadge::sync);
    m_counter->attach();
    sync();
}

VerificationBadge::~VerificationBadge()
{
    // The counter is shared, not owned, so it may be gone before the badge.
    if (m_counter)
        m_counter->detach();
}

bool VerificationBadge::isDotVisible() const
{
    // Reads the dot's own flag; isVisible() would be false whenever the badge itself is not on
    // screen.
    return !m_dot->isHidden();
}

void VerificationBadge::sync()
{
    const bool unread = m_counter && m_counter->value() > 0;
    m_dot->setVisible(unread);
    setAccessibleName(unread ? kUnreadLabel : QString());
}

} // namespace nestova
