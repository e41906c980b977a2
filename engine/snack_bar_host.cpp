/*
 * Shows queued messages one after another over a view. A bar passed to show joins the queue; once
 * no other bar is current, showNext moves it into m_current, builds its frame and starts the
 * timer. The timeout, the action button and outside callers go through hideCurrent, which takes
 * the frame down and calls showNext again, so the queue drains by itself. m_current decides
 * whether a bar counts as showing, while m_widget is its frame, which relayout places.
 */
#include "engine/snack_bar_host.h"

#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "engine/app_fonts.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/material_theme.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {
constexpr int kMaxWidth = 560;
constexpr int kMargin = 16;
} // namespace

SnackBarHost::SnackBarHost(QWidget *view) : QObject(view), m_view(view) {}

// Defined here because the header only forward-declares ClockTimer, and unique_ptr needs the
// complete type to delete it.
SnackBarHost::~SnackBarHost() = default;

void SnackBarHost::show(SnackBar bar)
{
    m_queue.push_back(std::move(bar));
    if (!m_current)
        showNext();
}

QString SnackBarHost::currentText() const { return m_current ? m_current->text : QString(); }

QWidget *SnackBarHost::currentWidget() const { return m_widget; }

QRect SnackBarHost::currentGeometry() const
{
    // isHidden rather than isVisible: a bar whose view is itself not on screen still has a place
    // to report.
    return m_widget && !m_widget->isHidden() ? m_widget->geometry() : QRect();
}

void SnackBarHost::showNext()
{
    if (m_queue.empty())
        return;
    m_current = std::make_unique<SnackBar>(std::move(m_queue.front()));
    m_queue.pop_front();

    auto *frame = new QFrame(m_view);
    frame->setProperty("role", "snackBar");
    frame->setAttribute(Qt::WA_StyledBackground);
    QString sheet;
    if (m_current->background)
        sheet += QStringLiteral("background-color: %1;").arg(QColor::fromRgba(*m_current->background).name(QColor::HexArgb));
    if (m_current->cornerRadius)
        sheet += QStringLiteral("border-radius: %1px;").arg(*m_current->cornerRadius);
    if (!sheet.isEmpty())
        frame->setStyleSheet(QStringLiteral("QFrame { %1 }").arg(sheet));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(16, 6, 8, 6);
    layout->setSpacing(8);
    if (!m_current->icon.isEmpty()) {
        auto *icon = new QLabel(frame);
        icon->setObjectName(QStringLiteral("snackBarIcon"));
        icon->setFixedSize(18, 18);
        icon->setPixmap(AppFonts::icon(m_current->icon, Qt::white, 18).pixmap(18, 18));
        layout->addWidget(icon);
    }
    auto *label = new QLabel(m_current->text, frame);
    label->setProperty("role", "snackBarText");
    label->setMinimumHeight(36);
    if (m_current->singleLine) {
        label->setWordWrap(false);
        // With the Ignored policy the text's own width no longer holds the label open, so the
        // label can become narrower than its text and relayout cuts the text to fit.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setProperty("elideText", m_current->text);
    } else {
        label->setWordWrap(true);
    }
    layout->addWidget(label, 1);
    if (!m_current->actionLabel.isEmpty()) {
        auto *button = new QPushButton(m_current->actionLabel, frame);
        button->setProperty("role", "snackBarAction");
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this] {
            // Close first: the action may show another bar.
            auto action = m_current ? m_current->action : nullptr;
            // The action was copied out above because this call destroys m_current, which holds
            // it.
            hideCurrent();
            if (action)
                action();
        });
        layout->addWidget(button);
    }
    m_widget = frame;
    frame->show();
    relayout();

    if (!m_timer) {
        // One timer for every bar: it is never deleted from inside its own timeout.
        m_timer = Clock::current().createTimer();
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &ClockTimer::timeout, this, &SnackBarHost::hideCurrent);
    }
    m_timer->start(m_current->duration);
    // Emitted last, so a slot that hides the bar at once finds its frame placed and its timer
    // started.
    Q_EMIT shown(m_current->text);
}

void SnackBarHost::hideCurrent()
{
    if (!m_current)
        return;
    if (m_timer)
        m_timer->stop();
    const QString text = m_current->text;
    m_current.reset();
    if (m_widget) {
        m_widget->hide();
        // Deferred, since this can run inside the clicked signal of a button that is a child of
        // the frame.
        m_widget->deleteLater();
        m_widget = nullptr;
    }
    Q_EMIT geometryChanged();
    Q_EMIT hidden(text);
    showNext();
}

void SnackBarHost::clear()
{
    // Emptied first: hideCurrent ends by showing whatever still waits.
    m_queue.clear();
    hideCurrent();
}

void SnackBarHost::relayout()
{
    if (!m_widget)
        return;
    // By default a view 1000 wide gives a bar of 560 at x = 220, and one 400 wide gives 400 - 32 =
    // 368 at x = 16.
    const int width = m_current && m_current->width ? m_current->width(m_view->width())
                                                    : std::min(kMaxWidth, m_view->width() - 2 * kMargin);
    // heightForWidth is -1 when nothing wraps, as with a single-line text; the size hint then
    // gives the height.
    const int height = m_widget->heightForWidth(width) > 0 ? m_widget->heightForWidth(width) : m_widget->sizeHint().height();
    m_widget->setGeometry((m_view->width() - width) / 2, m_view->height() - height - kMargin, width, height);
    for (QLabel *label : m_widget->findChildren<QLabel *>()) {
        const QVariant whole = label->property("elideText");
        if (!whole.isValid())
            continue;
        // The label needs its new width before the cut. The cut starts from the whole text kept in
        // the property, so a wider view brings words back.
        m_widget->layout()->activate();
        label->setText(label->fontMetrics().elidedText(whole.toString(), Qt::ElideRight, label->width()));
    }
    // Over the pages, under dialogs and sheets (and their scrims), which keep the input to themselves.
    auto *navigator = qobject_cast<Navigator *>(m_view);
    if (QWidget *modal = navigator ? navigator->lowestModal() : nullptr)
        m_widget->stackUnder(modal);
    else
        m_widget->raise();
    Q_EMIT geometryChanged();
}

void showSnackBar(const QWidget *context, SnackBar bar)
{
    if (Navigator *navigator = Navigator::of(context, true))
        navigator->snackBars()->show(std::move(bar));
}

} // namespace nestova
