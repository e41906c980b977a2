#include "app/screens/chat/messages_screen_rows.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include "app/config/campus_palette.h"
#include "app/screens/chat/messages_screen.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/user_avatar.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kInboxCardMarginX = 8;
constexpr int kInboxCardMarginY = 4;
constexpr int kInboxAvatarLeft = 24;
constexpr int kInboxBadgeSize = 18;
constexpr int kInboxOptionsSize = 40;

QString inboxRowTitle(const QJsonObject &record)
{
    const QJsonValue username = record.value(QStringLiteral("otherUser")).toObject().value(QStringLiteral("username"));
    return username.isString() ? username.toString() : QStringLiteral("User");
}

} // namespace

// ---- Source ----

QString InboxRowSource::idAt(int row) const
{
    return row >= 0 && row < m_visible.size() ? m_ids.value(m_visible[row]) : QString();
}

int InboxRowSource::rowOf(const QString &id) const
{
    const int position = m_position.value(id, -1);
    return position < 0 ? -1 : m_rowOfPosition[size_t(position)];
}

QVariant InboxRowSource::rowData(int row) const
{
    return QVariant::fromValue(
        InboxRowData{row >= 0 && row < m_visible.size() ? m_all.value(m_visible[row]) : QJsonObject()});
}

bool InboxRowSource::sameIdsAs(const QStringList &ids, const QList<int> &visible) const
{
    if (visible.size() != m_visible.size())
        return false;
    // The same loaded list (shared, not copied) needs only the positions compared.
    if (ids.constData() == m_ids.constData() && ids.size() == m_ids.size())
        return visible == m_visible;
    for (int row = 0; row < visible.size(); ++row)
        if (ids[visible[row]] != m_ids[m_visible[row]])
            return false;
    return true;
}

void InboxRowSource::setRows(QList<QJsonObject> all, QStringList ids, QList<int> visible,
                             const std::function<bool(const QString &)> &isLive)
{
    const bool same = sameIdsAs(ids, visible);
    const bool newList = ids.constData() != m_ids.constData() || ids.size() != m_ids.size();
    m_all = std::move(all);
    if (newList) {
        m_ids = std::move(ids);
        m_position.clear();
        m_position.reserve(m_ids.size());
        for (int k = 0; k < m_ids.size(); ++k)
            m_position.insert(m_ids.at(k), k);
    }
    m_visible = std::move(visible);
    // Positions move with a new list even when the visible ids stay.
    if (newList || !same) {
        m_rowOfPosition.assign(size_t(m_ids.size()), -1);
        for (int row = 0; row < m_visible.size(); ++row)
            m_rowOfPosition[size_t(m_visible[row])] = row;
    }
    if (same) {
        for (int row = 0; row < m_visible.size(); ++row)
            if (isLive(m_ids.at(m_visible.at(row))))
                emit rowChanged(row);
        return;
    }
    emit reset();
}

// ---- Kind ----

bool InboxRowKind::handles(const QVariant &data) const
{
    return data.canConvert<InboxRowData>();
}

int InboxRowKind::measure(const QVariant &, int) const
{
    return MessagesScreen::kRowHeight;
}

QString InboxRowKind::accessibleName(const QVariant &data) const
{
    return QStringLiteral("Chat with %1").arg(inboxRowTitle(data.value<InboxRowData>().record));
}

TimelineRow *InboxRowKind::create(QWidget *parent) const
{
    return new InboxRow(m_screen, parent);
}

// ---- Row ----

InboxRow::InboxRow(MessagesScreen *screen, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_avatarHolder(new QWidget(this)), m_badge(new QLabel(this)),
      m_preview(new ElidedLabel(QString(), 1, this)), m_options(new QToolButton(this)), m_menu(new QMenu(this)),
      m_hold(Clock::current().createTimer())
{
    m_hold->setSingleShot(true);
    connect(m_hold.get(), &ClockTimer::timeout, this, [this] {
        m_held = true;
        if (m_screen && !m_record.isEmpty())
            startDetached(m_screen->chatOptions(m_record));
    });
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_avatarHolder->setFixedSize(UserAvatar::kDiameter, UserAvatar::kDiameter);
    m_avatarHolder->installEventFilter(this);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setMinimumSize(kInboxBadgeSize, kInboxBadgeSize);
    m_badge->hide();
    m_options->setToolTip(QStringLiteral("Chat options"));
    m_options->setAccessibleName(QStringLiteral("Chat options"));
    m_options->setAutoRaise(true);
    m_options->setFixedSize(kInboxOptionsSize, kInboxOptionsSize);
    m_options->setIconSize(QSize(22, 22));
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_options->setMenu(m_menu);
    m_options->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));

    QFont previewFont = font();
    previewFont.setPixelSize(14);
    m_preview->setFont(previewFont);

    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        QFont previewFont = m_preview->font();
        previewFont.setWeight(m_unread ? QFont::DemiBold : QFont::Normal);
        m_preview->setFont(previewFont);
        m_preview->setTextColor(m_unread ? theme.scheme.onSurface : palette.muted());
        QColor badge = QColor::fromRgba(theme.scheme.primary);
        badge.setAlphaF(0.9);
        m_badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; font-size: 9px;"
                                              " font-weight: bold; padding: 0 4px; }")
                                   .arg(badge.name(QColor::HexArgb),
                                        ThemeStyle::css(theme.scheme.onPrimary)));
        if (m_avatar) {
            // Not deleted at once: a theme switch restyles every widget while this runs.
            const QJsonObject user = m_avatarUser;
            m_avatar->hide();
            m_avatar->deleteLater();
            m_avatar = new UserAvatar(user, QColor::fromRgba(theme.scheme.primary), QColor::fromRgba(theme.scheme.onPrimary),
                                      m_avatarHolder);
            m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_avatar->show();
        }
        const bool pinned = m_screen && !m_record.isEmpty() && m_screen->chatCard(m_record).pinned;
        setOptionsIcon(pinned, theme.scheme.onSurfaceVariant);
        update();
    });
}

void InboxRow::bind(const QString &id, const QVariant &data, RowStateStore &)
{
    m_record = data.value<InboxRowData>().record;
    if (!m_screen)
        return;
    const MessagesScreen::ChatCard card = m_screen->chatCard(m_record);
    setObjectName(QStringLiteral("dm-") + id);
    m_unread = card.unread > 0;
    m_photoUrl = card.photoUrl;

    const MaterialTheme theme = ThemeScope::of(this);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor onPrimary = QColor::fromRgba(theme.scheme.onPrimary);
    const QJsonValue username = card.otherUser.value(QStringLiteral("username"));
    const QJsonValue photo = card.otherUser.value(QStringLiteral("photoUrl"));
    // A row bound again to the same person keeps its avatar (and the photo it has loaded).
    if (!m_avatar || m_avatarUsername != username || m_avatarPhoto != photo || m_avatar->background() != primary ||
        m_avatar->foreground() != onPrimary) {
        delete m_avatar;
        m_avatar = new UserAvatar(card.otherUser, primary, onPrimary, m_avatarHolder);
        m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_avatar->show();
        m_avatarUsername = username;
        m_avatarPhoto = photo;
        m_avatarUser = card.otherUser;
    }
    m_avatarHolder->setCursor(m_photoUrl.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);

    m_badge->setObjectName(QStringLiteral("dm-unread-") + id);
    m_badge->setText(card.badge);
    m_badge->setVisible(!card.badge.isEmpty());
    m_badge->adjustSize();

    if (!m_title || m_title->name() != card.title || m_title->isVerified() != card.verified) {
        delete m_title;
        QFont titleFont = font();
        titleFont.setPixelSize(15);
        titleFont.setWeight(QFont::DemiBold);
        m_title = new VerifiedAccountName(card.title, card.verified, titleFont, std::nullopt, 1, this);
        m_title->show();
    }

    m_preview->setText(card.preview);
    QFont previewFont = m_preview->font();
    previewFont.setWeight(m_unread ? QFont::DemiBold : QFont::Normal);
    m_preview->setFont(previewFont);
    m_preview->setTextColor(m_unread ? theme.scheme.onSurface : CampusPalette::fromTheme(theme).muted());
    setOptionsIcon(card.pinned, theme.scheme.onSurfaceVariant);

    m_menu->clear();
    const QJsonObject record = m_record;
    QPointer<MessagesScreen> screen = m_screen;
    m_menu->addAction(card.pinned ? QStringLiteral("Unpin chat") : QStringLiteral("Pin chat"), this, [screen, record] {
        if (screen)
            startDetached(screen->preference(record, QStringLiteral("pin")));
    })->setData(QStringLiteral("pin"));
    m_menu->addAction(card.archived ? QStringLiteral("Unarchive chat") : QStringLiteral("Archive chat"), this, [screen, record] {
        if (screen)
            startDetached(screen->preference(record, QStringLiteral("archive")));
    })->setData(QStringLiteral("archive"));
    place();
    update();
}

InboxRow::~InboxRow() = default;

void InboxRow::setOptionsIcon(bool pinned, QRgb colour)
{
    const std::pair<bool, QRgb> wanted(pinned, colour);
    if (m_optionsIcon == wanted)
        return;
    m_optionsIcon = wanted;
    m_options->setIcon(AppFonts::icon(pinned ? QStringLiteral("push_pin") : QStringLiteral("more_vert"),
                                      QColor::fromRgba(colour), 22));
}

void InboxRow::unbind()
{
    m_hold->stop();
    m_record = QJsonObject();
    m_menu->clear();
}

QRect InboxRow::cardRect() const
{
    return rect().adjusted(kInboxCardMarginX, kInboxCardMarginY, -kInboxCardMarginX, -kInboxCardMarginY);
}

void InboxRow::place()
{
    const QRect card = cardRect();
    const int avatarTop = card.top() + (card.height() - UserAvatar::kDiameter) / 2;
    m_avatarHolder->move(kInboxAvatarLeft, avatarTop);
    const QSize badgeSize(std::max(kInboxBadgeSize, m_badge->sizeHint().width()), kInboxBadgeSize);
    m_badge->setGeometry(kInboxAvatarLeft + UserAvatar::kDiameter - badgeSize.width() + 6, avatarTop - 4,
                         badgeSize.width(), badgeSize.height());
    m_badge->raise();
    const int textLeft = kInboxAvatarLeft + UserAvatar::kDiameter + 16;
    const int optionsLeft = card.right() - 8 - kInboxOptionsSize;
    m_options->move(optionsLeft, card.top() + (card.height() - kInboxOptionsSize) / 2);
    const int textWidth = std::max(0, optionsLeft - 8 - textLeft);
    if (m_title)
        m_title->setGeometry(textLeft, card.top() + 12, textWidth, 22);
    m_preview->setGeometry(textLeft, card.top() + 36, textWidth, 20);
}

void InboxRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    place();
}

void InboxRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const MaterialTheme theme = ThemeScope::of(this);
    painter.fillRect(rect(), QColor::fromRgba(m_screen && m_screen->pageColor() ? m_screen->pageColor() : theme.scheme.surface));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(card, QColor::fromRgba(theme.scheme.surfaceContainerLow));
    painter.setPen(QPen(QColor::fromRgba(hasFocus() ? theme.scheme.primary : theme.scheme.outlineVariant), hasFocus() ? 2 : 1));
    painter.drawPath(card);
}

void InboxRow::mousePressEvent(QMouseEvent *event)
{
    m_held = false;
    if (event->button() == Qt::LeftButton)
        m_hold->start(std::chrono::milliseconds(kLongPressMs));
    TimelineRow::mousePressEvent(event);
}

void InboxRow::mouseReleaseEvent(QMouseEvent *event)
{
    const bool held = m_held || !m_hold->isActive();
    m_hold->stop();
    m_held = false;
    if (!held && event->button() == Qt::LeftButton && cardRect().contains(event->position().toPoint()) && m_screen &&
        !m_record.isEmpty())
        startDetached(m_screen->openConversation(m_record));
    TimelineRow::mouseReleaseEvent(event);
}

void InboxRow::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_screen &&
        !m_record.isEmpty()) {
        startDetached(m_screen->openConversation(m_record));
        return;
    }
    TimelineRow::keyPressEvent(event);
}

void InboxRow::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_screen && !m_record.isEmpty())
        startDetached(m_screen->chatOptions(m_record));
    event->accept();
}

bool InboxRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_avatarHolder && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && !m_photoUrl.isEmpty() && m_screen) {
            startDetached(m_screen->openPhoto(m_photoUrl));
            return true;
        }
    }
    return TimelineRow::eventFilter(watched, event);
}

} // namespace nestova
