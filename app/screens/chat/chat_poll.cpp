/*
 * Shows a poll held by the server as a chat bubble and sends votes on it. Reads and votes both end
 * in m_poll, and redraw() then rebuilds the whole column from m_poll, m_error and whether a vote
 * is running, so the widgets hold no state worth keeping between two draws. A tap goes through
 * vote() to sendVote() inside a BusyAction, whose runningChanged signal brings the redraw. Reads
 * take tickets from m_generation, and an answer counts only while its ticket is the newest. The
 * bubble can be destroyed during a request, so a QPointer is tested after each wait on the server.
 */
#include "app/screens/chat/chat_poll.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/screens/chat/poll_votes_screen.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/inline_load_state.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/ticker_mode.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kPollPadding = 12;
constexpr int kPollMarkSize = 20;
constexpr int kPollBarHeight = 5;

// The colour is read from the theme at the call, so a label keeps it until the next redraw()
// builds a new one.
QString pollMutedStyle(const QWidget *context, int pixelSize)
{
    return QStringLiteral("color: %1; font-size: %2px; background: transparent;")
        .arg(QColor::fromRgba(ThemeScope::of(context).scheme.onSurfaceVariant).name())
        .arg(pixelSize);
}

QPushButton *pollTextButton(const QString &label, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setProperty("variant", "text");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// ---- Option row ----

PollOptionRow::PollOptionRow(const QJsonObject &option, int voters, QWidget *parent)
    : QAbstractButton(parent),
      m_position(option.value(QStringLiteral("position")).toInt()),
      m_selected(option.value(QStringLiteral("selected")).toBool()),
      m_votes(option.value(QStringLiteral("votes")).toInt())
{
    const QString label = option.value(QStringLiteral("label")).toString();
    setText(label);
    setToolTip(label);
    // The count is painted rather than being part of the button's text, so the accessible name has
    // to carry it.
    setAccessibleName(QStringLiteral("%1, %2 votes").arg(label).arg(m_votes));
    // The mark comes from the server's "selected" value; a click must not toggle the row by
    // itself.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The share is of people, not of votes cast, so with several answers allowed the bars can add
    // up to more than a full one: 4 voters with 3 and 2 votes give 0.75 and 0.5. No voters gives 0
    // instead of a division by zero, and the clamp holds a count above the voters at 1.
    m_share = voters > 0 ? std::clamp(double(m_votes) / double(voters), 0.0, 1.0) : 0.0;
}

QSize PollOptionRow::sizeHint() const
{
    // The widest bubble less its padding on both sides: 330 - 24 = 306 px, by 42 px.
    return {ChatPoll::kWidth - 2 * kPollPadding, kHeight};
}

void PollOptionRow::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = QColor::fromRgba(scheme.primary);
    const QColor muted = QColor::fromRgba(scheme.onSurfaceVariant);
    // Keyboard focus gets the stronger tint and wins when the pointer is over the row as well.
    if (hasFocus() || underMouse()) {
        QColor hover = primary;
        hover.setAlphaF(hasFocus() ? 0.12 : 0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(rect(), 8, 8);
    }
    // The text line takes what the bar and 10 px of gaps leave: 42 - 5 - 10 = 27 px. The 20 px
    // mark then starts at (27 - 20) / 2 + 2 = 5, as the integer division drops the half.
    const int lineHeight = kHeight - kPollBarHeight - 10;
    const QRect markRect(4, (lineHeight - kPollMarkSize) / 2 + 2, kPollMarkSize, kPollMarkSize);
    painter.setFont(AppFonts::iconFont(kPollMarkSize));
    painter.setPen(m_selected ? primary : muted);
    painter.drawText(markRect, Qt::AlignCenter,
                     AppFonts::iconGlyph(m_selected ? QStringLiteral("check_circle")
                                                    : QStringLiteral("radio_button_unchecked")));

    // QRect::right() is left + width - 1, so this is 4 + 20 - 1 + 10 = 33.
    const int labelLeft = markRect.right() + 10;
    // The painter still holds the icon font from the mark, so the text font must be set before the
    // label and the count are drawn.
    QFont font = this->font();
    font.setPixelSize(14);
    painter.setFont(font);
    const QString count = QString::number(m_votes);
    const QFontMetrics metrics(font);
    const int countWidth = metrics.horizontalAdvance(count);
    const QRect countRect(width() - 6 - countWidth, 2, countWidth, lineHeight);
    // The count is placed first and the label is elided into the rest. In a 306 px row with an 8
    // px count, the count starts at 292 and the label gets 292 - 8 - 33 = 251 px. The lower limit
    // of 0 covers a row too narrow for both.
    const QRect labelRect(labelLeft, 2, std::max(0, countRect.left() - 8 - labelLeft), lineHeight);
    painter.setPen(QColor::fromRgba(scheme.onSurface));
    painter.drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, metrics.elidedText(text(), Qt::ElideRight, labelRect.width()));
    painter.setPen(muted);
    painter.drawText(countRect, Qt::AlignVCenter | Qt::AlignRight, count);

    // The bar starts under the label.
    const QRectF track(labelLeft, lineHeight + 4, width() - 6 - labelLeft, kPollBarHeight);
    painter.setPen(Qt::NoPen);
    QColor trackColour = QColor::fromRgba(scheme.surfaceContainerHighest);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, kPollBarHeight / 2.0, kPollBarHeight / 2.0);
    // In a 306 px row the track is 306 - 6 - 33 = 267 px long, so a share of 0.75 fills about 200
    // px.
    if (m_share > 0) {
        painter.setBrush(primary);
        painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * m_share, track.height()),
                                kPollBarHeight / 2.0, kPollBarHeight / 2.0);
    }
}

// ---- Bubble ----

ChatPoll::ChatPoll(std::shared_ptr<SocialApi> api, QString pollId, bool hideVoters, QWidget *parent)
    : QWidget(parent),
      m_api(std::move(api)),
      m_pollId(std::move(pollId)),
      m_hideVoters(hideVoters),
      m_timer(Clock::current().createTimer()),
      m_live(&SocialLive::shared()),
      m_lifecycle(&AppLifecycle::shared())
{
    setObjectName(QStringLiteral("chatPoll"));
    setAttribute(Qt::WA_StyledBackground, false);
    setMaximumWidth(kWidth);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(kPollPadding, kPollPadding, kPollPadding, kPollPadding);
    m_column->setSpacing(6);
    // The rows are disabled and the bar shows while a vote runs.
    m_vote = new BusyAction(this);
    // Both the start and the end of a vote rebuild the column; sendVote() relies on this and does
    // not redraw on its own.
    connect(m_vote, &BusyAction::runningChanged, this, &ChatPoll::redraw);
    connect(m_live, &SocialLive::changed, this, &ChatPoll::refresh);
    connect(m_timer.get(), &ClockTimer::timeout, this, &ChatPoll::refresh);
    // The timer keeps running while the bubble is hidden; refresh() decides at each tick whether
    // to read.
    m_timer->start(kRefreshInterval);
    // The placeholder is drawn first, so the bubble has content and a height before the first
    // answer.
    redraw();
    startDetached(load());
}

// Defined here because ClockTimer is only forward-declared in the header, and the unique_ptr needs
// the complete type to delete it.
ChatPoll::~ChatPoll() = default;

bool ChatPoll::voting() const
{
    return m_vote->isRunning();
}

// Rows already destroyed have a null QPointer and are left out.
QList<PollOptionRow *> ChatPoll::optionRows() const
{
    QList<PollOptionRow *> rows;
    for (const QPointer<PollOptionRow> &row : m_rows)
        if (row)
            rows << row;
    return rows;
}

QString ChatPoll::votersText(int voters)
{
    return QStringLiteral("%1 %2").arg(voters).arg(voters == 1 ? QStringLiteral("voter") : QStringLiteral("voters"));
}

// Gives the full set of choices to send, not just the change. With 0 and 2 marked and several
// answers allowed, a tap on 2 gives {0} and a tap on 1 gives {0, 2, 1}. With a single answer and 0
// marked, a tap on 1 gives {1}, and a tap on 0 gives an empty list, which withdraws the vote.
QList<int> ChatPoll::choicesAfterTap(const QJsonObject &poll, int position)
{
    QList<int> choices;
    for (const QJsonValue &value : poll.value(QStringLiteral("options")).toArray()) {
        const QJsonObject option = value.toObject();
        if (option.value(QStringLiteral("selected")).toBool())
            choices << option.value(QStringLiteral("position")).toInt();
    }
    if (choices.contains(position)) {
        choices.removeAll(position);
        return choices;
    }
    // Only the value true allows several choices.
    if (poll.value(QStringLiteral("multipleAnswers")) != QJsonValue(true))
        choices.clear();
    choices << position;
    return choices;
}

QCoro::Task<> ChatPoll::load()
{
    if (voting())
        co_return;
    QPointer self(this);
    // Taking a ticket makes earlier ones stale: if reads 5 and 6 are both out, the answer to 5 is
    // dropped even when it lands last.
    const quint64 ticket = m_generation.next();
    ++m_pendingLoads;
    // This frame holds its own reference, so the service outlives the wait even if the bubble and
    // its reference go.
    auto api = m_api;
    std::optional<QJsonObject> answer;
    std::exception_ptr failure;
    try {
        answer = co_await api->chatPoll(m_pollId);
    } catch (...) {
        // The failure is only kept here; handling it needs the bubble, which must first be known
        // to exist.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Counted down before the ticket is checked, so an overtaken read also stops counting as
    // loading.
    --m_pendingLoads;
    if (m_generation.isCurrent(ticket)) {
        if (answer) {
            m_poll = answer->value(QStringLiteral("poll")).toObject();
            m_error.reset();
            redraw();
        } else {
            // With no poll on screen any failure is shown. With one, only a refusal with status
            // 403 or 404 removes it; a 500 during a refresh, for example, is just logged and the
            // last counts stay.
            bool replaces = !m_poll.has_value();
            try {
                // Rethrown only to learn its type and read the status code.
                std::rethrow_exception(failure);
            } catch (const AccommodationException &refused) {
                const std::optional<int> status = refused.statusCode();
                replaces = replaces || status == 403 || status == 404;
            } catch (...) {
                // Any other failure keeps a poll that is shown.
            }
            if (replaces) {
                m_poll.reset();
                m_error = chatFailureDetails(failure);
                redraw();
            } else {
                qCInfo(lcUi).noquote() << "poll refresh failed, the last poll stays:" << chatFailureDetails(failure);
            }
        }
    }
}

void ChatPoll::refresh()
{
    // The timer and live changes both arrive here, so these checks keep a bubble nobody sees from
    // sending requests. If the lifecycle object is gone, its check is skipped.
    if (!isVisible() || !TickerMode::tickersEnabled(this))
        return;
    if (m_lifecycle && !m_lifecycle->isResumed())
        return;
    startDetached(load());
}

QCoro::Task<> ChatPoll::vote(int position)
{
    // sendVote() reads *m_poll without a check of its own, so a tap before the first answer must
    // stop here.
    if (!m_poll)
        co_return;
    auto running = m_vote->run([this, position] { return sendVote(position); });
    co_await std::move(running);
}

QCoro::Task<> ChatPoll::sendVote(int position)
{
    QPointer self(this);
    m_generation.next(); // a read under way answers from before the vote
    // Worked out before the wait, from the marks the user saw when tapping.
    const QList<int> choices = choicesAfterTap(*m_poll, position);
    auto api = m_api;
    std::optional<QJsonObject> answer;
    std::exception_ptr failure;
    try {
        answer = co_await api->chatPoll(m_pollId, choices);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // On failure m_poll is left alone, so the redraw at the end of the run brings back the marks
    // and counts from before the tap.
    if (answer)
        m_poll = answer->value(QStringLiteral("poll")).toObject();
    else
        showSnackBar(this, SnackBar{chatFailureDetails(failure), kVoteFailureDuration, {}, {}, {}});
}

// The pointers are cleared by hand, so whatever the next redraw() does not create reads as not
// shown.
void ChatPoll::clearContent()
{
    clearLayout(m_column);
    m_rows.clear();
    m_placeholder = nullptr;
    m_errorButton = nullptr;
    m_viewVotes = nullptr;
    m_question = nullptr;
    m_hint = nullptr;
    m_voters = nullptr;
    m_votingBar = nullptr;
}

void ChatPoll::redraw()
{
    clearContent();
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    if (!m_poll) {
        auto *states = new InlineLoadState(SkeletonLayout::list, 3, this);
        m_column->addWidget(states);
        if (!m_error) {
            states->setObjectName(QStringLiteral("pollPlaceholder"));
            m_placeholder = states;
        } else {
            states->setRetryText(*m_error);
            states->showFailed();
            m_errorButton = states->retryButton();
            m_errorButton->setObjectName(QStringLiteral("pollError"));
            m_errorButton->setToolTip(*m_error);
            m_errorButton->setCursor(Qt::PointingHandCursor);
            // load() keeps m_error and draws nothing until its answer arrives, so the bubble is
            // not rebuilt when the retry starts.
            connect(states, &InlineLoadState::retryRequested, this, [this] { startDetached(load()); });
        }
    } else {
        const QJsonObject &poll = *m_poll;
        auto *header = new QHBoxLayout;
        header->setSpacing(8);
        auto *mark = new QLabel(this);
        mark->setPixmap(AppFonts::icon(QStringLiteral("poll"), QColor::fromRgba(scheme.primary), 22).pixmap(22, 22));
        mark->setAlignment(Qt::AlignTop);
        header->addWidget(mark, 0, Qt::AlignTop);
        m_question = plainLabel(poll.value(QStringLiteral("question")).toString(), this);
        m_question->setObjectName(QStringLiteral("pollQuestion"));
        m_question->setTextFormat(Qt::PlainText);
        m_question->setWordWrap(true);
        m_question->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 600; background: transparent;")
                                      .arg(QColor::fromRgba(scheme.onSurface).name()));
        header->addWidget(m_question, 1);
        m_column->addLayout(header);
        // The same strict comparison as in choicesAfterTap(), so the hint agrees with what a tap
        // does; a missing value means a single answer.
        const bool multiple = poll.value(QStringLiteral("multipleAnswers")) == QJsonValue(true);
        m_hint = new QLabel(multiple ? QStringLiteral("Select one or more") : QStringLiteral("Select one"), this);
        m_hint->setObjectName(QStringLiteral("pollHint"));
        m_hint->setStyleSheet(pollMutedStyle(this, 12));
        m_column->addWidget(m_hint);

        const int voters = poll.value(QStringLiteral("voters")).toInt();
        for (const QJsonValue &value : poll.value(QStringLiteral("options")).toArray()) {
            auto *row = new PollOptionRow(value.toObject(), voters, this);
            // Rows built during a vote are disabled; the redraw at its end creates enabled ones.
            row->setEnabled(!voting());
            // The number is captured instead of the row, because starting the vote triggers a
            // redraw that replaces the row.
            const int position = row->position();
            connect(row, &QAbstractButton::clicked, this, [this, position] { startDetached(vote(position)); });
            m_rows << row;
            m_column->addWidget(row);
        }
        m_voters = new QLabel(votersText(voters), this);
        m_voters->setObjectName(QStringLiteral("pollVoters"));
        m_voters->setStyleSheet(pollMutedStyle(this, 12));
        m_column->addWidget(m_voters);
        if (voting()) {
            m_votingBar = new SkeletonLoadingBar(8, this);
            m_column->addWidget(m_votingBar);
        }
        // Hiding the voters removes only the way to the list of votes; the counts and the number
        // of voters still show.
        if (!m_hideVoters) {
            m_viewVotes = pollTextButton(QStringLiteral("View votes"), this);
            m_viewVotes->setObjectName(QStringLiteral("pollViewVotes"));
            connect(m_viewVotes, &QPushButton::clicked, this, &ChatPoll::openVotes);
            m_column->addWidget(m_viewVotes, 0, Qt::AlignHCenter);
        }
    }
    // Qt creates children of a visible parent hidden, and a layout leaves hidden widgets out of
    // its size, so they must be shown before the height is measured.
    if (isVisible())
        showLaidOutWidgets(m_column);
    const int height = contentHeight();
    // Only a real change is reported, so a refresh that brings the same layout does not make the
    // chat lay its row out again.
    if (height != m_reportedHeight) {
        m_reportedHeight = height;
        Q_EMIT contentHeightChanged(height);
    }
    update();
}

// A widget that was never resized still has Qt's default size, so kWidth stands in for its width
// until then. The question wraps, which makes the height depend on the width; the minimum height
// takes over when nothing in the column does, as the layout then has no useful height for a width.
int ChatPoll::contentHeight(int width) const
{
    if (width <= 0)
        width = this->width() > 0 && testAttribute(Qt::WA_Resized) ? this->width() : kWidth;
    return std::max(m_column->totalHeightForWidth(width), m_column->totalMinimumSize().height());
}

// A new width can wrap the question onto more or fewer lines, so the height is checked here as
// well as in redraw().
void ChatPoll::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int height = contentHeight();
    if (height != m_reportedHeight) {
        m_reportedHeight = height;
        Q_EMIT contentHeightChanged(height);
    }
}

void ChatPoll::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(ThemeScope::of(this).scheme.surface));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

void ChatPoll::openVotes()
{
    if (!m_poll)
        return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    auto *page = new PollVotesScreen(m_api, *m_poll);
    // The route is passed as a parameter so that it lives in the coroutine's frame; a capture
    // would die with the temporary lambda while the coroutine still waits.
    startDetached([](QCoro::Task<QVariant> route) -> QCoro::Task<> { co_await std::move(route); }(
        navigator->push(page, QStringLiteral("PollVotesScreen"))));
}

} // namespace nestova
