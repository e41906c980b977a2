#include "app/screens/connect/campus_channel_rows.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QAbstractButton>
#include <cmath>

#include "app/screens/connect/campus_channel_screen.h"
#include "app/screens/connect/channel_row_gestures.h"
#include "engine/clock.h"
#include "app/utils/campus_date.h"
#include "app/utils/campus_links.h"
#include "app/utils/chat_days.h"
#include "app/utils/chat_location.h"
#include "engine/motion.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

QString channelRowIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return {};
}

QColor channelColour(QRgb themed, QRgb light, QRgb dark, bool isDark)
{
    if (themed != 0)
        return QColor::fromRgba(themed);
    return QColor::fromRgba(isDark ? dark : light);
}

} // namespace

// ---- Body kinds ----

std::optional<QString> channelPollId(const QString &body)
{
    // Anchored on the whole text: "$" alone would let a trailing line break through.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("\\[\\[nestova:poll:([0-9a-fA-F-]{36})\\]\\]")));
    const QRegularExpressionMatch match = pattern.match(body);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

ChannelBodyKind channelBodyKind(const QJsonObject &update)
{
    if (!channelRowIdText(update.value(QStringLiteral("spillboxPromptId"))).isEmpty())
        return ChannelBodyKind::spillBoxPrompt;
    const QString body = update.value(QStringLiteral("body")).toString();
    if (sharedChatLocation(body))
        return ChannelBodyKind::location;
    if (channelPollId(body))
        return ChannelBodyKind::poll;
    if (groupInviteToken(body))
        return ChannelBodyKind::groupInvite;
    if (sharedChannelId(body))
        return ChannelBodyKind::channel;
    return body.isEmpty() ? ChannelBodyKind::none : ChannelBodyKind::text;
}

const char *channelBodyKindName(ChannelBodyKind kind)
{
    switch (kind) {
    case ChannelBodyKind::spillBoxPrompt:
        return "spillBoxPrompt";
    case ChannelBodyKind::location:
        return "location";
    case ChannelBodyKind::poll:
        return "poll";
    case ChannelBodyKind::groupInvite:
        return "groupInvite";
    case ChannelBodyKind::channel:
        return "channel";
    case ChannelBodyKind::text:
        return "text";
    case ChannelBodyKind::none:
        return "none";
    }
    return "none";
}

QString answeredUpdateId(const QJsonObject &update)
{
    const QString direct = channelRowIdText(update.value(QStringLiteral("replyToId")));
    if (!direct.isEmpty())
        return direct;
    return channelRowIdText(update.value(QStringLiteral("replyTo")).toObject().value(QStringLiteral("id")));
}

// ---- Source ----

ChannelUpdateSource::ChannelUpdateSource(CampusChannelScreen *screen, QObject *parent)
    : TimelineSource(parent), m_screen(screen)
{
}

QVariant ChannelUpdateSource::rowData(int row) const
{
    return QVariant::fromValue(m_rows[size_t(row)]);
}

void ChannelUpdateSource::refresh()
{
    // The screen keeps the updates newest first; the list shows them oldest first.
    const QJsonArray &updates = m_screen->updates();
    QStringList ids;
    std::vector<ChannelRowData> rows;
    ids.reserve(updates.size() + 1);
    rows.reserve(size_t(updates.size()) + 1);
    std::optional<QDate> olderDay;
    bool first = true;
    const bool userKnown = m_screen->userId().has_value();
    const bool admin = m_screen->canAdmin();
    for (qsizetype k = updates.size() - 1; k >= 0; --k) {
        const QJsonObject update = updates[k].toObject();
        const QString createdAt = update.value(QStringLiteral("createdAt")).toString();
        auto known = m_days.constFind(createdAt);
        if (known == m_days.cend())
            known = m_days.insert(createdAt, chatDay(createdAt));
        const std::optional<QDate> day = *known;
        // A divider above the oldest loaded update and above the first update of each day.
        const bool divider = day && (first || !olderDay || *olderDay != *day);
        ids << QStringLiteral("u:") + channelRowIdText(update.value(QStringLiteral("id")));
        rows.push_back(ChannelRowData{ChannelRowData::Type::Update, update, divider, userKnown, admin});
        olderDay = day;
        first = false;
    }

    // The placeholder of an older page is taken away before the updates change and put back
    // after, so that an older page arriving under it is a plain insertion at the top.
    const bool placeholder = m_screen->loadingOlder();
    const bool hadPlaceholder = !m_ids.isEmpty() && m_ids.first() == kOlderId;
    const auto reindex = [this] {
        m_index.clear();
        m_index.reserve(m_ids.size());
        for (int k = 0; k < m_ids.size(); ++k)
            m_index.insert(m_ids[k], k);
    };
    const int added = int(ids.size()) - int(m_ids.size() - 1);
    if (hadPlaceholder && added > 0 && ids.mid(added) == m_ids.mid(1)) {
        // An older page under the placeholder: the page goes in above it, then the placeholder
        // goes, so that nothing below it moves even when the list rests at its top.
        const std::vector<ChannelRowData> before(m_rows.begin() + 1, m_rows.end());
        m_ids = ids.mid(0, added) + QStringList{kOlderId} + m_ids.mid(1);
        std::vector<ChannelRowData> withPlaceholder(rows.begin(), rows.begin() + added);
        withPlaceholder.push_back(m_rows.front());
        withPlaceholder.insert(withPlaceholder.end(), before.begin(), before.end());
        m_rows = std::move(withPlaceholder);
        reindex();
        Q_EMIT olderInserted(added);
        m_ids = std::move(ids);
        m_rows = std::move(rows);
        reindex();
        Q_EMIT rowsRemoved(added, 1);
        for (int k = added; k < int(m_rows.size()); ++k)
            if (!(before[size_t(k - added)] == m_rows[size_t(k)]))
                Q_EMIT rowChanged(k);
        if (placeholder) {
            m_ids.prepend(kOlderId);
            m_rows.insert(m_rows.begin(), ChannelRowData{ChannelRowData::Type::Older, {}, false});
            reindex();
            Q_EMIT olderInserted(1);
        }
        return;
    }
    if (hadPlaceholder && (!placeholder || ids != m_ids.mid(1))) {
        m_ids.removeFirst();
        m_rows.erase(m_rows.begin());
        m_index.clear();
        for (int k = 0; k < m_ids.size(); ++k)
            m_index.insert(m_ids[k], k);
        Q_EMIT rowsRemoved(0, 1);
    } else if (hadPlaceholder) {
        ids.prepend(kOlderId);
        rows.insert(rows.begin(), ChannelRowData{ChannelRowData::Type::Older, {}, false});
    }
    applyRows(std::move(ids), std::move(rows));
    if (placeholder && (m_ids.isEmpty() || m_ids.first() != kOlderId)) {
        m_ids.prepend(kOlderId);
        m_rows.insert(m_rows.begin(), ChannelRowData{ChannelRowData::Type::Older, {}, false});
        m_index.clear();
        for (int k = 0; k < m_ids.size(); ++k)
            m_index.insert(m_ids[k], k);
        Q_EMIT olderInserted(1);
    }
}

void ChannelUpdateSource::applyRows(QStringList ids, std::vector<ChannelRowData> rows)
{
    // Rows replaced at the top (an older page, the placeholder going) or at the bottom (new
    // updates) are told as removals and insertions there, so that the list keeps what the user
    // reads in place; a change in the middle that is not a plain removal resets the list.
    const int oldCount = int(m_ids.size());
    const int newCount = int(ids.size());
    if (oldCount == 0 && newCount == 0)
        return;
    int prefix = 0;
    while (prefix < oldCount && prefix < newCount && ids[prefix] == m_ids[prefix])
        ++prefix;
    int suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && ids[newCount - 1 - suffix] == m_ids[oldCount - 1 - suffix])
        ++suffix;
    const int oldMiddle = oldCount - prefix - suffix;
    const int newMiddle = newCount - prefix - suffix;
    const bool atTop = prefix == 0 && suffix > 0;
    const bool atBottom = suffix == 0 && prefix > 0;
    const bool removalOnly = newMiddle == 0;
    if (oldCount == 0 || newCount == 0 || !(oldMiddle == 0 && newMiddle == 0) && !(atTop || atBottom || removalOnly)) {
        m_ids = std::move(ids);
        m_rows = std::move(rows);
        m_index.clear();
        for (int k = 0; k < m_ids.size(); ++k)
            m_index.insert(m_ids[k], k);
        Q_EMIT reset();
        return;
    }
    const std::vector<ChannelRowData> before = m_rows;
    const auto assign = [this](QStringList newIds, std::vector<ChannelRowData> newRows) {
        m_ids = std::move(newIds);
        m_rows = std::move(newRows);
        m_index.clear();
        m_index.reserve(m_ids.size());
        for (int k = 0; k < m_ids.size(); ++k)
            m_index.insert(m_ids[k], k);
    };
    if (oldMiddle > 0) {
        // First the removal alone, then the insertion.
        QStringList keptIds = m_ids.mid(0, prefix) + m_ids.mid(prefix + oldMiddle);
        std::vector<ChannelRowData> keptRows(m_rows.begin(), m_rows.begin() + prefix);
        keptRows.insert(keptRows.end(), m_rows.begin() + prefix + oldMiddle, m_rows.end());
        assign(std::move(keptIds), std::move(keptRows));
        Q_EMIT rowsRemoved(prefix, oldMiddle);
    }
    assign(std::move(ids), std::move(rows));
    if (newMiddle > 0) {
        if (prefix == 0)
            Q_EMIT olderInserted(newMiddle);
        else
            Q_EMIT newerInserted(newMiddle);
    }
    // Kept rows whose data changed (a divider moved, an update changed).
    for (int k = 0; k < newCount; ++k) {
        if (k >= prefix && k < prefix + newMiddle)
            continue;
        const int old = k < prefix ? k : k - newMiddle + oldMiddle;
        if (!(before[size_t(old)] == m_rows[size_t(k)]))
            Q_EMIT rowChanged(k);
    }
}

// ---- Card ----

ChannelUpdateCard::ChannelUpdateCard(CampusChannelScreen *screen, QString updateId, QWidget *parent)
    : QFrame(parent), m_screen(screen), m_updateId(std::move(updateId))
{
    setObjectName(QStringLiteral("channel-highlight-") + m_updateId);
    setMaximumWidth(kMaxWidth);
    setAttribute(Qt::WA_TranslucentBackground);
}

ChannelUpdateCard::Emphasis ChannelUpdateCard::emphasis() const
{
    if (!m_screen)
        return Emphasis::none;
    const bool searchMatch = m_screen->searchOpen() && m_screen->selectedMatchId() == m_updateId;
    if (m_screen->highlightedUpdateId() == m_updateId || searchMatch)
        return Emphasis::highlighted;
    const std::optional<QJsonObject> &menu = m_screen->menuUpdate();
    if (menu && channelRowIdText(menu->value(QStringLiteral("id"))) == m_updateId)
        return Emphasis::menu;
    return Emphasis::none;
}

QColor ChannelUpdateCard::backgroundColor() const
{
    const MaterialTheme theme = ThemeScope::of(this);
    if (emphasis() == Emphasis::highlighted) {
        QColor primary = channelColour(theme.scheme.primary, 0xff6750a4, 0xffd0bcff, theme.isDark());
        primary.setAlphaF(0.2f);
        return primary;
    }
    return channelColour(theme.scheme.surface, 0xfffffbfe, 0xff1c1b1f, theme.isDark());
}

QColor ChannelUpdateCard::borderColor() const
{
    const MaterialTheme theme = ThemeScope::of(this);
    if (emphasis() != Emphasis::none)
        return channelColour(theme.scheme.primary, 0xff6750a4, 0xffd0bcff, theme.isDark());
    return channelColour(theme.scheme.outlineVariant, 0xffcac4d0, 0xff49454f, theme.isDark());
}

void ChannelUpdateCard::paintEvent(QPaintEvent *)
{
    const QColor background = backgroundColor();
    const QColor border = borderColor();
    if (!m_shownBackground.isValid() || Motion::reduced()) {
        m_shownBackground = m_toBackground = background;
        m_shownBorder = m_toBorder = border;
    } else if (background != m_toBackground || border != m_toBorder) {
        // A change of the colours eases in over 300 ms.
        m_fromBackground = m_shownBackground;
        m_fromBorder = m_shownBorder;
        m_toBackground = background;
        m_toBorder = border;
        if (!m_fade) {
            m_fade = new QVariantAnimation(this);
            m_fade->setStartValue(0.0);
            m_fade->setEndValue(1.0);
            m_fade->setDuration(kColourMs);
            connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
                const double t = value.toDouble();
                const auto mix = [t](const QColor &a, const QColor &b) {
                    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
                };
                m_shownBackground = mix(m_fromBackground, m_toBackground);
                m_shownBorder = mix(m_fromBorder, m_toBorder);
                update();
            });
        }
        m_fade->stop();
        m_fade->start();
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(path, m_shownBackground);
    painter.setPen(QPen(m_shownBorder, 1));
    painter.drawPath(path);
}

// ---- Content ----

ChannelUpdateContent::ChannelUpdateContent(CampusChannelScreen *screen, const ChannelRowData &data, QWidget *parent)
    : QWidget(parent), m_screen(screen), m_data(data), m_kind(channelBodyKind(data.update))
{
    const QString id = channelRowIdText(data.update.value(QStringLiteral("id")));
    setObjectName(QStringLiteral("channelUpdate-") + id);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 0);
    outer->setSpacing(0);
    auto *column = new QWidget;
    column->setMaximumWidth(kColumnWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);

    if (data.divider) {
        m_divider = new QLabel(chatDayLabel(data.update.value(QStringLiteral("createdAt")).toString(), chatToday()));
        m_divider->setObjectName(QStringLiteral("dayDivider"));
        m_divider->setAlignment(Qt::AlignCenter);
        m_divider->setProperty("textStyle", "muted");
        m_divider->setContentsMargins(0, 8, 0, 8);
        columnLayout->addWidget(m_divider);
    }

    m_card = new ChannelUpdateCard(screen, id);
    auto *cardLayout = new QVBoxLayout(m_card);
    const int pad = ChannelUpdateCard::kPadding;
    cardLayout->setContentsMargins(pad, pad, pad, pad);
    cardLayout->setSpacing(0);
    auto *cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->addWidget(m_card, 1);
    cardRow->addStretch(0);
    columnLayout->addLayout(cardRow);

    // The parts come from the screen, which keeps the ones with state of their own.
    m_reply = screen->replyPartFor(this);
    if (m_reply) {
        cardLayout->addWidget(m_reply);
        cardLayout->addSpacing(8);
    }
    m_attachment = screen->attachmentPartFor(this);
    if (m_attachment) {
        // A kept part was hidden while parked.
        m_attachment->setVisible(true);
        cardLayout->addWidget(m_attachment, 0, Qt::AlignLeft);
        if (m_kind != ChannelBodyKind::none)
            cardLayout->addSpacing(8);
    }
    m_body = screen->bodyPartFor(this);
    if (m_body)
        m_body->setVisible(true);
    if (m_body)
        cardLayout->addWidget(m_body, 0,
                              m_kind == ChannelBodyKind::text || m_kind == ChannelBodyKind::spillBoxPrompt ? Qt::Alignment()
                                                                                                          : Qt::AlignLeft);
    cardLayout->addSpacing(8);
    m_time = new QLabel(formatCampusDate(data.update.value(QStringLiteral("createdAt"))));
    m_time->setObjectName(QStringLiteral("updateTime"));
    m_time->setProperty("textStyle", "muted");
    QFont small = m_time->font();
    small.setPixelSize(11);
    m_time->setFont(small);
    cardLayout->addWidget(m_time);

    m_reactions = screen->reactionsPartFor(this);
    if (m_reactions) {
        columnLayout->addSpacing(4);
        columnLayout->addWidget(m_reactions, 0, Qt::AlignLeft);
        columnLayout->addSpacing(12);
    } else {
        columnLayout->addSpacing(12);
    }
    m_gestures = screen->updateInteractions(data.update);
    watchParts(m_card);
}

ChannelUpdateContent::~ChannelUpdateContent() = default;

void ChannelUpdateContent::watchParts(QWidget *widget)
{
    widget->installEventFilter(this);
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool ChannelUpdateContent::pointer(QEvent::Type type, QPointF at, Qt::MouseButton button)
{
    if (!m_gestures || !m_card)
        return false;
    const QRectF card(m_card->mapTo(this, QPoint(0, 0)), QSizeF(m_card->size()));
    switch (type) {
    case QEvent::MouseButtonPress:
        if (button == Qt::LeftButton)
            m_gestures->press(at, card, Clock::current().monotonicMs());
        return false;
    case QEvent::MouseMove:
        if (m_gestures->move(at)) {
            followSwipe();
            return true;
        }
        return false;
    case QEvent::MouseButtonRelease: {
        if (button != Qt::LeftButton)
            return false;
        const bool taken = m_gestures->release(at, Clock::current().monotonicMs());
        followSwipe();
        return taken;
    }
    default:
        return false;
    }
}

void ChannelUpdateContent::followSwipe()
{
    // The column follows the drag; its height does not change.
    const int dx = int(std::lround(m_gestures ? m_gestures->offset() : 0));
    layout()->setContentsMargins(16 + dx, 0, 16 - dx, 0);
}

bool ChannelUpdateContent::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget == this)
        return false;
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()); child && !child->isWindow())
            child->installEventFilter(this);
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const bool taken = pointer(event->type(), widget->mapTo(this, mouse->position().toPoint()), mouse->button());
        if (taken && event->type() == QEvent::MouseButtonRelease)
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                button->setDown(false);
        return taken;
    }
    case QEvent::ContextMenu: {
        auto *menu = static_cast<QContextMenuEvent *>(event);
        if (m_gestures && m_card)
            return m_gestures->contextMenu(widget->mapTo(this, menu->pos()),
                                           QRectF(m_card->mapTo(this, QPoint(0, 0)), QSizeF(m_card->size())));
        return false;
    }
    default:
        return false;
    }
}

void ChannelUpdateContent::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    pointer(QEvent::MouseButtonPress, event->position(), event->button());
}

void ChannelUpdateContent::mouseMoveEvent(QMouseEvent *event)
{
    QWidget::mouseMoveEvent(event);
    pointer(QEvent::MouseMove, event->position(), event->button());
}

int ChannelUpdateContent::rowHeight(int width)
{
    if (width != m_heightWidth) {
        m_heightWidth = width;
        layout()->activate();
        m_height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
    }
    return m_height;
}

bool ChannelUpdateContent::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest && m_heightWidth > 0) {
        const int width = m_heightWidth;
        const int before = m_height;
        m_heightWidth = -1;
        if (rowHeight(width) != before)
            Q_EMIT heightChanged();
    }
    return handled;
}

void ChannelUpdateContent::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    pointer(QEvent::MouseButtonRelease, event->position(), event->button());
}

void ChannelUpdateContent::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    if (m_gestures && m_card)
        m_gestures->contextMenu(event->pos(), QRectF(m_card->mapTo(this, QPoint(0, 0)), QSizeF(m_card->size())));
}

// ---- Kinds ----

bool ChannelRowKind::handles(const QVariant &data) const
{
    return data.canConvert<ChannelRowData>() && data.value<ChannelRowData>().type == m_type;
}

int ChannelRowKind::measure(const QVariant &data, int width) const
{
    if (m_type == ChannelRowData::Type::Older)
        return ChannelOlderRow::kHeight;
    ChannelUpdateContent *content = m_screen->contentFor(data.value<ChannelRowData>());
    return content ? content->rowHeight(width) : 0;
}

int ChannelRowKind::estimate(const QVariant &data, int width) const
{
    Q_UNUSED(width);
    if (m_type == ChannelRowData::Type::Older)
        return ChannelOlderRow::kHeight;
    // A guess without the parsers: a body that may be a card counts as one.
    const ChannelRowData row = data.value<ChannelRowData>();
    int height = 2 * ChannelUpdateCard::kPadding + 8 + 16 + 12 + (row.divider ? 36 : 0);
    const QString body = row.update.value(QStringLiteral("body")).toString();
    if (row.update.contains(QStringLiteral("spillboxPromptId")) || body.startsWith(QLatin1String("[[")))
        height += 156;
    else if (body.startsWith(QLatin1String("Shared location")))
        height += 250;
    else if (body.contains(QLatin1String("https://")) && !body.trimmed().contains(QLatin1Char(' ')))
        height += 156;
    else if (!body.isEmpty())
        height += 20 * (1 + int(body.size() / 70));
    if (row.update.contains(QStringLiteral("replyTo")))
        height += 56;
    if (row.update.contains(QStringLiteral("reactionCounts")))
        height += 28;
    return height;
}

QString ChannelRowKind::accessibleName(const QVariant &data) const
{
    const ChannelRowData row = data.value<ChannelRowData>();
    if (row.type == ChannelRowData::Type::Older)
        return QStringLiteral("Loading older updates");
    return row.update.value(QStringLiteral("body")).toString().left(200);
}

TimelineRow *ChannelRowKind::create(QWidget *parent) const
{
    if (m_type == ChannelRowData::Type::Older)
        return new ChannelOlderRow(parent);
    return new ChannelUpdateRow(m_screen, parent);
}

// ---- Rows ----

ChannelUpdateRow::ChannelUpdateRow(CampusChannelScreen *screen, QWidget *parent) : TimelineRow(parent), m_screen(screen)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChannelUpdateRow::bind(const QString &, const QVariant &data, RowStateStore &)
{
    if (!m_screen)
        return;
    ChannelUpdateContent *content = m_screen->contentFor(data.value<ChannelRowData>());
    if (m_content && m_content != content)
        m_screen->park(m_content);
    disconnect(m_heightWatch);
    m_content = content;
    if (!content)
        return;
    m_heightWatch = connect(content, &ChannelUpdateContent::heightChanged, this, [this] { requestRemeasure(); });
    content->setParent(this);
    content->setGeometry(rect());
    content->show();
}

void ChannelUpdateRow::unbind()
{
    disconnect(m_heightWatch);
    if (m_content && m_screen)
        m_screen->park(m_content);
    m_content = nullptr;
}

void ChannelUpdateRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

void ChannelUpdateRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    if (m_content && m_content->parentWidget() == this)
        m_content->setGeometry(rect());
}

ChannelOlderRow::ChannelOlderRow(QWidget *parent) : TimelineRow(parent)
{
    setObjectName(QStringLiteral("olderSkeleton"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChannelOlderRow::bind(const QString &, const QVariant &, RowStateStore &) {}

void ChannelOlderRow::paintEvent(QPaintEvent *)
{
    // One placeholder row of the conversation layout: a round picture and two bars.
    QPainter painter(this);
    const MaterialTheme theme = ThemeScope::of(this);
    painter.fillRect(rect(), QColor::fromRgba(theme.scaffoldBackground));
    painter.setRenderHint(QPainter::Antialiasing);
    QColor shape = channelColour(theme.scheme.surfaceVariant, 0xffe7e0ec, 0xff49454f, theme.isDark());
    const int left = std::max(16, (width() - ChannelUpdateContent::kColumnWidth) / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shape);
    painter.drawEllipse(QRect(left, 16, 40, 40));
    painter.drawRoundedRect(QRect(left + 52, 20, std::min(220, width() / 3), 12), 6, 6);
    painter.drawRoundedRect(QRect(left + 52, 40, std::min(140, width() / 4), 12), 6, 6);
}

} // namespace nestova
