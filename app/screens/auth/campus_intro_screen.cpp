/*
 * Shows a short introduction as pages lying side by side, with a fractional position saying which
 * part of the strip is in view. Buttons and keys start a timed turn and a mouse drag moves the
 * strip directly, but both change the position through setPosition, which places the pages and
 * calls setPage once the nearest page differs. setPage then updates the button text, the
 * accessible names and the dots. Leaving goes through finish, which runs the caller's callback
 * under a busy guard, so that a failure leaves the screen usable.
 */
#include "app/screens/auth/campus_intro_screen.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <cmath>

#include "app/config/brand_colors.h"
#include "app/config/campus_palette.h"
#include "app/utils/clock_animation.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/circle_icon.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kIconCircle = 250;
constexpr int kIntroIconSize = 112;
constexpr int kDotHeight = 8;
// Equal to the dot height, so a small dot drawn with a radius of 4 is a circle and the large one a
// pill.
constexpr int kDotSmall = 8;
constexpr int kDotLarge = 24;
constexpr int kDotGap = 8;

QColor introWithAlpha(QRgb rgb, double alpha)
{
    QColor color = QColor::fromRgba(rgb);
    color.setAlphaF(float(alpha));
    return color;
}

// The row of page dots; the screen tells it the widths.
class DotRow final : public QWidget {
public:
    // Built while the screen's constructor is still running, so it may only store the pointer
    // here; the widths and the page are read when it paints.
    explicit DotRow(const CampusIntroScreen *screen, QWidget *parent) : QWidget(parent), m_screen(screen)
    {
        setFixedHeight(kDotHeight);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The row is centred from the current widths, gaps included. At rest that is 8 * 2 + 24 +
        // 8 + 8 = 56, so in a row 356 wide the first dot starts at x = 150.
        double total = kDotGap * (CampusIntroScreen::kPageCount - 1);
        for (int i = 0; i < CampusIntroScreen::kPageCount; ++i)
            total += m_screen->dotWidth(i);
        double x = (width() - total) / 2;
        for (int i = 0; i < CampusIntroScreen::kPageCount; ++i) {
            const int w = m_screen->dotWidth(i);
            painter.setBrush(i == m_screen->page() ? QColor::fromRgba(brand::kViolet)
                                                   : introWithAlpha(brand::kViolet, 0.25));
            painter.drawRoundedRect(QRectF(x, 0, w, kDotHeight), kDotHeight / 2.0, kDotHeight / 2.0);
            x += w + kDotGap;
        }
    }

private:
    const CampusIntroScreen *m_screen;
};

// The page is a child of `parent` but in no layout of it: layoutPages sets its geometry. The
// stretches at both ends keep the content vertically centred.
QWidget *buildPage(const CampusIntroScreen::PageContent &content, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("introPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 0, 24, 0);
    layout->setSpacing(0);
    layout->addStretch();
    // The page's icon in its violet-tinted circle.
    layout->addWidget(new CircleIcon(QString::fromLatin1(content.icon), kIconCircle, kIntroIconSize, introWithAlpha(brand::kViolet, 0.12),
                                     QColor::fromRgba(brand::kViolet), page),
                      0, Qt::AlignHCenter);
    layout->addSpacing(36);
    auto *title = new QLabel(content.title, page);
    title->setObjectName(QStringLiteral("introTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    layout->addWidget(title);
    layout->addSpacing(14);
    auto *text = new QLabel(content.text, page);
    text->setObjectName(QStringLiteral("introText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch();
    return page;
}

} // namespace

// An index out of range gives the nearest page instead of failing. The array is built on the first
// call and lives until the program ends, so the reference stays valid.
const CampusIntroScreen::PageContent &CampusIntroScreen::pageContent(int index)
{
    static const std::array<PageContent, kPageCount> pages = {{
        {"apartment", QStringLiteral("Find your place"),
         QStringLiteral("Explore accommodation around campus and find a space that feels like yours.")},
        {"groups", QStringLiteral("Find your people"),
         QStringLiteral("Meet students, join communities, and discover what is happening nearby.")},
        {"shopping_bag", QStringLiteral("Make campus yours"),
         QStringLiteral("Trade essentials and find the services that make student life easier.")},
    }};
    return pages.at(size_t(qBound(0, index, kPageCount - 1)));
}

CampusIntroScreen::CampusIntroScreen(Callback onDone, QWidget *parent)
    : QWidget(parent), m_onDone(std::move(onDone)), m_finishing(new BusyAction(this)), m_turn(new ClockAnimation(this)), m_dots(new ClockAnimation(this))
{
    setObjectName(QStringLiteral("campusIntroScreen"));
    setFocusPolicy(Qt::StrongFocus);
    ThemeFollower::styleSheet(this, [](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        return QStringLiteral("QLabel#introTitle { font-size: 32px; font-weight: 800; color: %1; }"
                              "QLabel#introText { font-size: 16px; color: %2; }"
                              "QPushButton#introNext { min-height: 54px; max-height: 54px; border-radius: 27px;"
                              " font-size: 16px; background: %3; color: %5; }"
                              "QPushButton#introNext:disabled { background: %4; }")
            .arg(ThemeStyle::css(theme.bodyTextColor), ThemeStyle::css(palette.muted()), ThemeStyle::css(palette.accent()),
                 ThemeStyle::css(introWithAlpha(palette.accent(), 0.5).rgba()), ThemeStyle::css(palette.onAccent()));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 28);
    layout->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->addStretch();
    m_skip = new QPushButton(QStringLiteral("Skip"), this);
    m_skip->setObjectName(QStringLiteral("introSkip"));
    m_skip->setProperty("variant", "text");
    m_skip->setCursor(Qt::PointingHandCursor);
    top->addWidget(m_skip);
    layout->addLayout(top);

    m_viewport = new QWidget(this);
    m_viewport->setObjectName(QStringLiteral("introPager"));
    // The pager's width decides where the pages lie, so its own resizes must be seen too.
    // layoutPages indexes all the pages, which therefore have to exist before the first resize
    // arrives.
    m_viewport->installEventFilter(this);
    for (int i = 0; i < kPageCount; ++i)
        m_pages << buildPage(pageContent(i), m_viewport);
    layout->addWidget(m_viewport, 1);

    layout->addSpacing(16);
    m_dotRow = new DotRow(this, this);
    m_dotRow->setObjectName(QStringLiteral("introDots"));
    layout->addWidget(m_dotRow);
    layout->addSpacing(28);

    m_next = new QPushButton(QStringLiteral("Next"), this);
    m_next->setObjectName(QStringLiteral("introNext"));
    m_next->setCursor(Qt::PointingHandCursor);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_next);
    layout->addLayout(buttonRow);

    // The starting widths match page 0, so the dots are right before any animation has run.
    for (int i = 0; i < kPageCount; ++i)
        m_dotFrom << (i == 0 ? kDotLarge : kDotSmall);

    m_finishing->addControl(m_skip);
    m_finishing->addControl(m_next);
    connect(m_skip, &QPushButton::clicked, this, [this] { startFinish(); });
    connect(m_next, &QPushButton::clicked, this, [this] { next(); });

    m_turn->setEasingCurve(QEasingCurve::OutCubic);
    // Maps the eased progress onto the distance of this turn: from 0.4 to 1, progress 0.5 gives
    // position 0.7.
    connect(m_turn, &ClockAnimation::ticked, this,
            [this](double eased) { setPosition(m_animationFrom + (m_animationTo - m_animationFrom) * eased); });
    connect(m_dots, &ClockAnimation::ticked, m_dotRow, qOverload<>(&QWidget::update));
}

CampusIntroScreen::~CampusIntroScreen() = default;

// Blends from the width held when the page last changed to the width the dot should have now. A
// dot shrinking from 24 to 8 is 20 wide at progress 0.25. With the clock stopped the progress
// counts as 1, so the target width is returned.
int CampusIntroScreen::dotWidth(int index) const
{
    const double target = index == m_page ? kDotLarge : kDotSmall;
    const double from = m_dotFrom.value(index, target);
    const double t = m_dots->isRunning() ? m_dots->value() : 1.0;
    return qRound(from + (target - from) * t);
}

// Works from m_page, which changes halfway through a turn: a press in the first half of the turn
// from 0 to 1 aims at page 1 again, a press in the second half at page 2. The button text changes
// at that same moment, so the text and the action agree.
void CampusIntroScreen::next()
{
    if (m_page >= kPageCount - 1) {
        startFinish();
        return;
    }
    animateToPage(m_page + 1);
}

// Starts from the present position, not from a whole page, so a turn that interrupts another or
// follows a drag does not jump. The bound lets callers pass one page too far: 3 becomes 2, and -1
// becomes 0.
void CampusIntroScreen::animateToPage(int index)
{
    index = qBound(0, index, kPageCount - 1);
    m_animationFrom = m_position;
    m_animationTo = index;
    m_turn->start(std::chrono::milliseconds(kTurnMs));
}

void CampusIntroScreen::startFinish()
{
    startDetached(finish());
}

bool CampusIntroScreen::busy() const
{
    return m_finishing->isRunning();
}

// The action captures a copy of the callback and not `this`, so it touches no member of the screen
// while it waits. Standard exceptions are caught inside the action and end it normally, and an
// empty callback finishes at once.
QCoro::Task<> CampusIntroScreen::finish()
{
    Callback onDone = m_onDone;
    auto action = [onDone]() -> QCoro::Task<> {
        try {
            if (onDone)
                co_await onDone();
        } catch (const std::exception &e) {
            // The choice was not stored; the intro stays, and pressing again tries again.
            qCWarning(lcUi, "The intro could not be finished: %s", e.what());
        }
    };
    auto running = m_finishing->run(std::move(action));
    co_await std::move(running);
}

// Both ticks and drags come through here. The bound stops a drag at the first and last page. The
// page number follows the nearest page, so it changes when the position passes the middle: 0.49 is
// still page 0, 0.5 is page 1.
void CampusIntroScreen::setPosition(double position)
{
    m_position = qBound(0.0, position, double(kPageCount - 1));
    layoutPages();
    const int rounded = int(std::lround(m_position));
    if (rounded != m_page)
        setPage(rounded);
}

void CampusIntroScreen::setPage(int page)
{
    // The present widths must be taken before m_page changes, because dotWidth derives its target
    // from it. Taking them in the middle of an animation lets the next one carry on from what is
    // on screen.
    for (int i = 0; i < kPageCount; ++i)
        m_dotFrom[i] = dotWidth(i);
    m_page = page;
    m_next->setText(page == kPageCount - 1 ? QStringLiteral("Get started") : QStringLiteral("Next"));
    // Only the current page carries a name, so assistive tools are not given the titles of its
    // neighbours.
    for (int i = 0; i < kPageCount; ++i)
        m_pages[i]->setAccessibleName(i == page ? pageContent(i).title : QString());
    m_dots->start(std::chrono::milliseconds(kDotMs));
    m_dotRow->update();
}

// Places page i at (i - position) widths. With a width of 400 and position 0.25 the pages lie at
// -100, 300 and 700, so the third is hidden. While the width is still 0 none of them is shown.
void CampusIntroScreen::layoutPages()
{
    const int w = m_viewport->width();
    for (int i = 0; i < kPageCount; ++i) {
        const int x = qRound((i - m_position) * w);
        m_pages[i]->setGeometry(x, 0, w, m_viewport->height());
        // Pages out of sight are hidden, so that focus and screen readers stay on the visible one.
        m_pages[i]->setVisible(x > -w && x < w);
    }
}

bool CampusIntroScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && event->type() == QEvent::Resize)
        layoutPages();
    return QWidget::eventFilter(watched, event);
}

void CampusIntroScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

// The arrow and Return keys are consumed even while finishing, when they do nothing. At either end
// the arrows pass an index out of range and rely on animateToPage to bound it.
void CampusIntroScreen::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Right:
        if (!busy())
            animateToPage(m_page + 1);
        return;
    case Qt::Key_Left:
        if (!busy())
            animateToPage(m_page - 1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!busy())
            next();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// A press on the pager halts a running turn, so the page stays under the pointer and the drag
// continues from that fractional position. Having m_dragStart set is what marks a drag for the
// move and release handlers.
void CampusIntroScreen::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_viewport->geometry().contains(event->position().toPoint())) {
        m_turn->stop();
        m_dragStart = event->position();
        m_dragFromPosition = m_position;
        return;
    }
    QWidget::mousePressEvent(event);
}

void CampusIntroScreen::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStart)
        return QWidget::mouseMoveEvent(event);
    // Measured from the start of the drag, not from the last event, so rounding does not add up.
    // Moving 100 to the left in a width of 400 adds 0.25. The minimum of 1 prevents a division by
    // zero.
    const double dx = event->position().x() - m_dragStart->x();
    setPosition(m_dragFromPosition - dx / qMax(1, m_viewport->width()));
}

void CampusIntroScreen::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragStart)
        return QWidget::mouseReleaseEvent(event);
    const double dx = event->position().x() - m_dragStart->x();
    m_dragStart.reset();
    // A flick of a fifth of the page turns it; a shorter drag settles on the nearest page.
    int target = int(std::lround(m_position));
    // The extra step is for a drag that has not yet reached another page. With a width of 400,
    // dragging 100 left from page 1 gives 1.25, which rounds back to 1; as 100 exceeds 80, the
    // target becomes 2. A drag that already rounds to the next page is not pushed one further.
    if (std::abs(dx) > m_viewport->width() / 5.0 && target == int(std::lround(m_dragFromPosition)))
        target += dx < 0 ? 1 : -1;
    // Runs for a plain click as well, since the press may have stopped a turn between two pages.
    animateToPage(target);
}

void CampusIntroScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const MaterialTheme theme = ThemeScope::of(this);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), height()));
    gradient.setColorAt(0, QColor::fromRgba(theme.scaffoldBackground));
    QColor violet = QColor::fromRgba(brand::kViolet);
    violet.setAlphaF(0.12f);
    QColor teal = QColor::fromRgba(brand::kTeal);
    teal.setAlphaF(0.10f);
    // The tints lie over the page colour.
    QColor base = QColor::fromRgba(theme.scaffoldBackground);
    // Mixes the tint into the page colour by its alpha, giving an opaque stop: a channel of 1.0
    // under a tint of 0.5 at alpha 0.12 becomes 0.94. The whole gradient is thus opaque and needs
    // nothing painted beneath it.
    auto over = [&base](const QColor &tint) {
        const double a = tint.alphaF();
        return QColor::fromRgbF(float(base.redF() * (1 - a) + tint.redF() * a),
                                float(base.greenF() * (1 - a) + tint.greenF() * a),
                                float(base.blueF() * (1 - a) + tint.blueF() * a));
    };
    gradient.setColorAt(0.5, over(violet));
    gradient.setColorAt(1, over(teal));
    painter.fillRect(rect(), gradient);
}

} // namespace nestova
