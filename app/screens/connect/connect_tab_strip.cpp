/*
 * Lays a scrolling tab bar out under two painted edge cues that tell which side still hides tabs.
 * A change of the scroll bar goes through metrics() to update(), which compares it with the stored
 * flags and stores a difference after the next frame. apply() then places the bar and the cues and
 * decides which cues show; it also runs on a resize, because the width decides whether the strip
 * is narrow.
 */
#include "app/screens/connect/connect_tab_strip.h"

#include <QAbstractScrollArea>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include "engine/app_fonts.h"
#include "engine/frame_callbacks.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// A fading edge with a chevron: the bar's colour at the edge, transparent inwards.
class StripCue : public QWidget {
public:
    StripCue(bool left, QWidget *parent) : QWidget(parent), m_left(left)
    {
        setObjectName(left ? QStringLiteral("connectCueLeft") : QStringLiteral("connectCueRight"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setToolTip(left ? ConnectTabStrip::kLeftTip : ConnectTabStrip::kRightTip);
        setAccessibleName(toolTip());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MaterialTheme theme = ThemeScope::of(this);
        const QColor edge = QColor::fromRgba(theme.scheme.surface);
        // The same colour with no opacity, so the fade keeps its hue; Qt::transparent would blend
        // towards black.
        QColor clear = edge;
        clear.setAlpha(0);
        // Position 0 is the outer edge: x = 0 for the left cue, x = width() for the right one.
        QLinearGradient gradient(m_left ? QPointF(0, 0) : QPointF(width(), 0), m_left ? QPointF(width(), 0) : QPointF(0, 0));
        gradient.setColorAt(0, edge);
        gradient.setColorAt(1, clear);
        QPainter painter(this);
        painter.fillRect(rect(), gradient);
        const QColor ink = QColor::fromRgba(theme.scheme.onSurfaceVariant);
        const QIcon chevron = AppFonts::icon(m_left ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), ink,
                                             ConnectTabStrip::kChevronSize);
        const int size = ConnectTabStrip::kChevronSize;
        chevron.paint(&painter, QRect((width() - size) / 2, (height() - size) / 2, size, size));
    }

private:
    bool m_left;
};

} // namespace

ConnectTabStrip::ConnectTabStrip(QAbstractScrollArea *tabBar, QWidget *parent)
    : QWidget(parent), m_tabBar(tabBar), m_left(new StripCue(true, this)), m_right(new StripCue(false, this))
{
    setObjectName(QStringLiteral("connectTabStrip"));
    tabBar->setParent(this);
    QScrollBar *bar = tabBar->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this] { update(metrics()); });
    // The range can change without the value, for example when the bar gets wider, and that too
    // can hide or reveal tabs.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { update(metrics()); });
    apply();
}

ConnectTabStrip::ScrollMetrics ConnectTabStrip::metrics() const
{
    ScrollMetrics metrics;
    // The tab bar may be destroyed before the strip; zero metrics then mean nothing is hidden on
    // either side.
    if (!m_tabBar)
        return metrics;
    const QScrollBar *bar = m_tabBar->horizontalScrollBar();
    metrics.pixels = bar->value();
    metrics.minExtent = bar->minimum();
    metrics.maxExtent = bar->maximum();
    return metrics;
}

void ConnectTabStrip::update(const ScrollMetrics &metrics)
{
    if (metrics.axis != Qt::Horizontal)
        return;
    // Up to two pixels of hidden content do not count: with a range of 0 to 200, value 2 shows no
    // left cue and value 3 does, while value 198 ends the right one.
    const bool left = std::max(0.0, metrics.pixels - metrics.minExtent) > kCueThreshold;
    const bool right = std::max(0.0, metrics.maxExtent - metrics.pixels) > kCueThreshold;
    if (left == m_canLeft && right == m_canRight)
        return;
    // Nothing changes during a frame: the values are stored once the frame is done.
    QPointer self(this);
    // Several changes may queue up before the frame ends, so the flags are compared again and a
    // repeat does nothing.
    afterNextFrame(this, [self, left, right] {
        if (!self || (left == self->m_canLeft && right == self->m_canRight))
            return;
        self->m_canLeft = left;
        self->m_canRight = right;
        self->apply();
    });
}

bool ConnectTabStrip::isLeftCueShown() const
{
    // Answers for the cue's own flag, so it also works while the strip itself is not on screen.
    return m_left->isVisibleTo(this);
}

bool ConnectTabStrip::isRightCueShown() const
{
    return m_right->isVisibleTo(this);
}

QSize ConnectTabStrip::sizeHint() const
{
    return m_tabBar ? QSize(m_tabBar->sizeHint().width(), m_tabBar->sizeHint().height()) : QSize();
}

QSize ConnectTabStrip::minimumSizeHint() const
{
    // No minimum width: the strip may get narrower than its tabs, since they scroll.
    return m_tabBar ? QSize(0, m_tabBar->sizeHint().height()) : QSize();
}

void ConnectTabStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply();
}

void ConnectTabStrip::apply()
{
    if (m_tabBar)
        m_tabBar->setGeometry(rect());
    const bool narrow = isNarrow();
    setAccessibleDescription(narrow ? kHint : QString());
    // The cues stop one pixel short of the bottom, so the tab indicator stays whole.
    const int cueHeight = std::max(0, height() - 1);
    m_left->setGeometry(0, 0, kCueWidth, cueHeight);
    m_right->setGeometry(width() - kCueWidth, 0, kCueWidth, cueHeight);
    m_left->setVisible(narrow && m_canLeft);
    m_right->setVisible(narrow && m_canRight);
    // The constructor reparents the tab bar after making the cues, which stacks it above them;
    // without raising they would be covered.
    m_left->raise();
    m_right->raise();
}

} // namespace nestova
