/*
 * Shows one user's spotlights as a horizontal row of circles, or a loading mark, a retry button or
 * nothing in its place. What is drawn follows from a few fields: the list, the failure and
 * first-load flags and the editable flag; redraw() turns them into one state and rebuilds the
 * circles. The list is filled by refresh(), which runs on the first show, on a change of user or
 * facade, on retry and after the viewer or editor closes. Overlapping loads are told apart by a
 * ticket, so just the newest answer counts. A press on a circle runs through the event filter and
 * a timer, which settle whether it edits the spotlight or opens it.
 */
#include "app/screens/spotlights/spotlights_strip.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/clear_layout.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// The label has no parent; the layout or photo widget it is handed to takes it over.
QLabel *stripIcon(const QString &icon, QRgb color)
{
    auto *label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(AppFonts::icon(icon, QColor::fromRgba(color), 28).pixmap(28, 28));
    return label;
}

} // namespace

SpotlightsStrip::SpotlightsStrip(std::shared_ptr<SocialApi> api, QString userId, bool editable, Options options,
                                 QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_userId(std::move(userId)), m_editable(editable),
      m_options(std::move(options)), m_pressTimer(Clock::current().createTimer())
{
    m_pressTimer->setSingleShot(true);
    // Runs when a circle has been held for kLongPressMs. A redraw during the hold sets m_pressed
    // to null, so a late timeout does nothing.
    connect(m_pressTimer.get(), &ClockTimer::timeout, this, [this] {
        if (!m_pressed || !m_editable)
            return;
        const QString id = m_pressed->property("spotlightId").toString();
        // Without an id the press isn't marked as long, so its release still counts as a tap.
        if (id.isEmpty())
            return;
        // Set before the editor opens, so that the click sent on release is swallowed instead of
        // opening the viewer as well.
        m_longPressed = true;
        startDetached(edit(id));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_loading = new QWidget;
    m_loading->setFixedHeight(32);
    auto *loadingLayout = new QHBoxLayout(m_loading);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    auto *indicator = new ButtonLoadingIndicator(QStringLiteral("Loading"));
    indicator->setFixedSize(16, 16);
    loadingLayout->addWidget(indicator, 0, Qt::AlignCenter);
    layout->addWidget(m_loading);

    m_retry = new QToolButton;
    m_retry->setText(kRetryText);
    m_retry->setAccessibleName(kRetryText);
    m_retry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_retry->setIcon(AppFonts::icon(QStringLiteral("refresh"), QColor::fromRgba(ThemeScope::of(this).scheme.primary), 18));
    m_retry->setAutoRaise(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QToolButton::clicked, this, [this] { startDetached(refresh()); });
    layout->addWidget(m_retry, 0, Qt::AlignLeft);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *row = new QWidget;
    m_row = new QHBoxLayout(row);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_scroll->setWidget(row);
    // 80 px and one line of caption text.
    m_scroll->setFixedHeight(80 + QFontMetrics(font()).height() + 4);
    layout->addWidget(m_scroll);

    // Comes last because it switches the three widgets above and fills m_row. They already sit in
    // the layout, so making one visible doesn't open it as a window of its own.
    redraw();
}

SpotlightsStrip::~SpotlightsStrip() = default;

void SpotlightsStrip::setInputs(std::shared_ptr<SocialApi> api, QString userId, bool editable)
{
    // Compared before the moves below, which overwrite the old values.
    const bool changed = userId != m_userId || api.get() != m_api.get();
    m_api = std::move(api);
    m_userId = std::move(userId);
    m_editable = editable;
    if (changed) {
        // Emptied at once, so the previous user's circles aren't on screen while the new list
        // loads.
        m_spotlights.clear();
        redraw();
        startDetached(refresh());
        return;
    }
    redraw();
}

void SpotlightsStrip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows, such as coming back to a tab, don't load again.
    if (!m_started) {
        m_started = true;
        startDetached(refresh());
    }
}

QCoro::Task<> SpotlightsStrip::refresh()
{
    QPointer self(this);
    // Taking a new ticket outdates the earlier ones. If load A is followed by load B, A's answer
    // is dropped whether it arrives before or after B's.
    const quint64 ticket = m_requestCount.next();
    // A copy of its own keeps the facade alive through the await, even if setInputs() replaces
    // m_api meanwhile.
    std::shared_ptr<SocialApi> api = m_api;
    try {
        QList<QJsonObject> list = co_await api->spotlights(m_userId);
        if (!self || !m_requestCount.isCurrent(ticket))
            co_return;
        m_spotlights = std::move(list);
        m_failed = false;
    } catch (const std::exception &e) {
        // The same test as on success: a late failure of an outdated load must not put the retry
        // button over a newer list.
        if (!self || !m_requestCount.isCurrent(ticket))
            co_return;
        qCInfo(lcUi).noquote() << "spotlights did not load:" << chatFailureDetails(e);
        m_failed = true;
    }
    // Cleared by the first answer that counts, good or bad. Later reloads therefore leave the
    // current row or retry button up until their answer is in.
    m_firstLoad = false;
    redraw();
}

QCoro::Task<> SpotlightsStrip::open(QJsonObject summary)
{
    QPointer self(this);
    co_await SpotlightViewerScreen::open(this, m_api, summary.value(QStringLiteral("id")).toString(), m_editable,
                                         m_options.viewer);
    // The strip may be destroyed while the viewer is open, so it is tested before its members are
    // used again.
    if (self)
        co_await refresh();
}

QCoro::Task<> SpotlightsStrip::edit(std::optional<QString> spotlightId)
{
    QPointer self(this);
    co_await SpotlightEditorScreen::open(this, m_api, std::move(spotlightId), m_options.editor);
    if (self)
        co_await refresh();
}

QStringList SpotlightsStrip::itemLabels() const
{
    QStringList labels;
    for (QToolButton *button : items())
        labels << button->accessibleName();
    return labels;
}

QList<QToolButton *> SpotlightsStrip::items() const
{
    QList<QToolButton *> buttons;
    // The stretch that ends the row has no widget, so the cast yields null and it is left out.
    for (int i = 0; i < m_row->count(); ++i)
        if (auto *button = qobject_cast<QToolButton *>(m_row->itemAt(i)->widget()))
            buttons << button;
    return buttons;
}

// Builds one circle with its caption as a tool button, so click, focus and accessible name come
// from the button. `picture` is taken over by the ring's layout.
QToolButton *SpotlightsStrip::item(const QString &caption, const QString &label, QWidget *picture)
{
    const MaterialTheme &theme = ThemeScope::of(this);
    auto *button = new QToolButton;
    button->setAccessibleName(label);
    button->setToolTip(label);
    button->setFixedWidth(kItemWidth);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(button);
    // The item's size is its own; the layout only places the circle and the caption in it.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);
    auto *ring = new QFrame;
    ring->setObjectName(QStringLiteral("spotlightRing"));
    ring->setFixedSize(kCircle, kCircle);
    // The selector names the ring because a style sheet also reaches child widgets; without it the
    // picture's label could get the border too. Half of 68 gives a radius of 34, a full circle.
    ring->setStyleSheet(QStringLiteral("QFrame#spotlightRing { border: 1px solid %1; border-radius: %2px; background: %3; }")
                            .arg(ThemeStyle::css(theme.scheme.outline))
                            .arg(kCircle / 2)
                            .arg(ThemeStyle::css(theme.scheme.surfaceContainerHigh)));
    auto *ringLayout = new QVBoxLayout(ring);
    ringLayout->setContentsMargins(2, 2, 2, 2);
    ringLayout->addWidget(picture);
    // The picture and the caption let the mouse through, so presses reach the button and the
    // filter installed on it.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(ring, 0, Qt::AlignHCenter);
    auto *text = new QLabel;
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignHCenter);
    // The caption has 86 - 8 = 78 px before it is cut with an ellipsis; the full name stays in the
    // tooltip.
    text->setText(QFontMetrics(text->font()).elidedText(caption, Qt::ElideRight, kItemWidth - 8));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text);
    layout->addStretch(1);
    // The app's style gives tool buttons a size of their own: the item states its size in the
    // same terms.
    const int height = 80 + QFontMetrics(text->font()).height();
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; min-width: %1px; "
                                         "max-width: %1px; min-height: %2px; max-height: %2px; padding: 0; }")
                              .arg(kItemWidth)
                              .arg(height));
    button->setFixedSize(kItemWidth, height);
    return button;
}

void SpotlightsStrip::redraw()
{
    // The order decides: the first load hides everything else, and a failure hides a list loaded
    // earlier. An empty list on an editable strip still counts as Row, since it has the "New"
    // circle.
    if (m_firstLoad)
        m_shown = Shown::Loading;
    else if (m_failed)
        m_shown = Shown::Retry;
    else if (m_spotlights.isEmpty() && !m_editable)
        m_shown = Shown::Nothing;
    else
        m_shown = Shown::Row;
    m_loading->setVisible(m_shown == Shown::Loading);
    m_retry->setVisible(m_shown == Shown::Retry);
    m_scroll->setVisible(m_shown == Shown::Row);
    // Before the first show the strip isn't hidden even when it has nothing to draw: a hidden
    // widget gets no show event, and that event starts the first load.
    setVisible(m_shown != Shown::Nothing || !m_started);

    // Dropped before its button goes, so a running press timer finds nothing to edit.
    m_pressed = nullptr;
    clearLayout(m_row);
    const MaterialTheme &theme = ThemeScope::of(this);
    if (m_editable) {
        QToolButton *create = item(QStringLiteral("New"), QStringLiteral("Create Spotlight"),
                                   stripIcon(QStringLiteral("add"), theme.scheme.primary));
        connect(create, &QToolButton::clicked, this, [this] { startDetached(edit(std::nullopt)); });
        m_row->addWidget(create);
    }
    for (const QJsonObject &summary : std::as_const(m_spotlights)) {
        const QString name = summary.value(QStringLiteral("name")).toString();
        const QString cover = summary.value(QStringLiteral("coverUrl")).toString();
        QWidget *picture = nullptr;
        // Serves as the picture itself when there is no cover, otherwise it is handed to the photo
        // widget.
        QLabel *sparkle = stripIcon(QStringLiteral("auto_awesome"), theme.scheme.onSurfaceVariant);
        if (cover.isEmpty()) {
            picture = sparkle;
        } else {
            auto *photo = new CachedProfilePhoto(cover, CachedProfilePhoto::Fit::Cover, sparkle);
            photo->setCircular(true);
            picture = photo;
        }
        QToolButton *button = item(name, QStringLiteral("Open Spotlight ") + name, picture);
        // Read back by the long-press timer, which knows just the button.
        button->setProperty("spotlightId", summary.value(QStringLiteral("id")).toString());
        button->installEventFilter(this);
        // The summary is captured by value, so the click doesn't depend on m_spotlights, which a
        // reload replaces.
        connect(button, &QToolButton::clicked, this, [this, summary] {
            if (m_longPressed) {
                m_longPressed = false;
                return;
            }
            startDetached(open(summary));
        });
        m_row->addWidget(button);
    }
    m_row->addStretch(1);
}

// Watches the spotlight circles; "New" has no filter and so no long press. Events are passed on,
// so the button still makes its own clicks.
bool SpotlightsStrip::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QToolButton *>(watched);
    if (button && event->type() == QEvent::MouseButtonPress) {
        // Each press starts afresh. A long press released outside the circle sends no click, and
        // its leftover flag would otherwise swallow the next tap.
        m_longPressed = false;
        m_pressed = button;
        if (m_editable)
            m_pressTimer->start(std::chrono::milliseconds(kLongPressMs));
    } else if (button && event->type() == QEvent::MouseButtonRelease) {
        // A release before the timeout makes it a tap.
        m_pressTimer->stop();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nestova
