/*
 * Measures, creates and fills the list rows that show one poll card each. The kind computes a
 * row's height from the data alone, and the row widget later places a card in the same frame, so
 * both go through pollCardFrame() and have to agree on the width. Whether a poll is open is worked
 * out at measuring and at binding, and also decides how its deadline is written.
 */
#include "app/screens/connect/campus_activity_rows.h"

#include <QPainter>

#include "app/screens/connect/campus_activity_screen.h"
#include "app/services/business/campus_activity_api.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kPollGap = 12;      // between cards

// Gives null when the variant holds another type, which the callers treat as "not ours". The
// pointer refers into the variant and must not outlive it.
const PollRowData *pollRowOf(const QVariant &data)
{
    return data.metaType() == QMetaType::fromType<PollRowData>() ? static_cast<const PollRowData *>(data.constData())
                                                                  : nullptr;
}

} // namespace

// The card's frame within a row `width` wide: centred, at most the list's width.
static QRect pollCardFrame(int width, int height)
{
    return listCardFrame(width, height, CampusActivityScreen::kMaxWidth);
}

// ---- Kind ----

PollRowKind::PollRowKind(CampusActivityScreen *screen)
    : m_screen(screen), m_fonts(PollCardFonts::standard(QFont(AppFonts::textFamily())))
{
}

bool PollRowKind::handles(const QVariant &data) const
{
    const PollRowData *row = pollRowOf(data);
    return row && row->type == PollRowData::Type::Card;
}

int PollRowKind::measure(const QVariant &data, int width) const
{
    const PollRowData *row = pollRowOf(data);
    if (!row)
        return 0;
    // Only the frame's width matters here, so the height is passed as 0.
    const QRect frame = pollCardFrame(width, 0);
    const bool open = activityOpen(row->poll);
    const QString deadline = activityDate(row->poll.value(QStringLiteral("endsAt")), open);
    // The gap belongs to the row's height: a card 180 high makes a row of 192.
    return PollCardLayout::of(m_fonts, row->poll, open, deadline, row->audience, frame.width()).height + kPollGap;
}

int PollRowKind::estimate(const QVariant &, int) const
{
    // Two lines of question, two of details, one run of the top row.
    return 232;
}

QString PollRowKind::accessibleName(const QVariant &data) const
{
    const PollRowData *row = pollRowOf(data);
    return row ? row->poll.value(QStringLiteral("title")).toString() : QString();
}

TimelineRow *PollRowKind::create(QWidget *parent) const
{
    return new PollCardRow(m_screen, parent);
}

// ---- Card rows ----

PollCardRow::PollCardRow(CampusActivityScreen *screen, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_card(new CampusPollCard(QJsonObject(), false, QString(), {}, {}, this))
{
    // Promises Qt that the row paints its whole area, which paintEvent() does by filling it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PollCardRow::bind(const QString &id, const QVariant &data, RowStateStore &state)
{
    Q_UNUSED(id);
    Q_UNUSED(state);
    const PollRowData *row = pollRowOf(data);
    if (!row)
        return;
    // Equal data keeps the present layout and callbacks. The card's own poll has to match as well,
    // so a card showing something else is set again.
    if (*row == m_data && m_card->poll() == row->poll)
        return;
    m_data = *row;
    // The card takes its width first, so that it lays the new poll out once, at that width.
    m_card->setGeometry(pollCardFrame(width(), height()));
    m_card->setAudienceHint(m_data.audience);
    const bool open = activityOpen(m_data.poll);
    m_card->setPoll(m_data.poll, open, activityDate(m_data.poll.value(QStringLiteral("endsAt")), open));
    const QString pollId = m_data.poll.value(QStringLiteral("id")).toString();
    const QString ownerId = m_data.poll.value(QStringLiteral("userId")).toString();
    // The callbacks hold a guarded pointer and copies of the ids, so a click after the screen has
    // gone does nothing. Each new poll bound here replaces them.
    QPointer<CampusActivityScreen> screen = m_screen;
    m_card->setCallbacks(
        [screen, pollId] {
            if (screen)
                startDetached(screen->open(pollId));
        },
        [screen, ownerId] {
            if (screen)
                screen->openOwner(ownerId);
        });
    resizeEvent(nullptr);
}

// bind() calls this with null to place the card again; the base class is told only about real
// resize events.
void PollCardRow::resizeEvent(QResizeEvent *event)
{
    if (event)
        TimelineRow::resizeEvent(event);
    m_card->setGeometry(pollCardFrame(width(), height()));
}

void PollCardRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

} // namespace nestova
