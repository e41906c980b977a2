#include "app/screens/connect/community_board_rows.h"

#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/connect/community_board_screen.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kBoardSide = 16;        // the list's margin on each side
constexpr int kBoardPadding = 16;     // inside a card
constexpr int kBoardGap = 12;         // between cards and between a card's parts
constexpr int kBoardHeader = 48;
constexpr int kBoardPhotos = 210;
constexpr int kBoardBadge = 24;
constexpr int kBoardPhone = 52;
constexpr int kBoardBudget = 36;
constexpr int kBoardButton = 40;
constexpr int kBoardSkeletonCard = 132;
constexpr int kBoardStatusText = 64;

const QString kBoardImages = QStringLiteral("images");

// The height `text` takes wrapped in `width` (all of its lines).
int boardTextHeight(const QString &text, const QFont &font, int width)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const qreal step = QFontMetricsF(font).lineSpacing();
    int lines = 0;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return int(std::ceil(lines * step));
}

QStringList boardImages(const QJsonObject &post)
{
    QStringList images;
    for (const QJsonValue &value : post.value(kBoardImages).toArray())
        if (value.isString() && !value.toString().isEmpty())
            images << value.toString();
    return images;
}

QString boardPhone(const QJsonObject &post)
{
    return post.value(QStringLiteral("contactPhone")).toString().trimmed();
}

const BoardRowData *boardRowOf(const QVariant &data)
{
    return data.metaType() == QMetaType::fromType<BoardRowData>() ? static_cast<const BoardRowData *>(data.constData())
                                                                   : nullptr;
}

QRect boardCardRect(int width, int height)
{
    const int cardWidth = std::min(width, CommunityBoardScreen::kMaxWidth) - 2 * kBoardSide;
    return QRect((width - cardWidth) / 2, 0, std::max(cardWidth, 0), height - kBoardGap);
}

} // namespace

// ---- Source ----

QVariant BoardRowSource::rowData(int row) const
{
    return row >= 0 && row < m_rows.size() ? QVariant::fromValue(m_rows.at(row)) : QVariant();
}

void BoardRowSource::setRows(QStringList ids, QList<BoardRowData> rows)
{
    int shared = 0;
    const int common = int(std::min(m_ids.size(), ids.size()));
    while (shared < common && m_ids.at(shared) == ids.at(shared))
        ++shared;
    QList<int> changed;
    for (int row = 0; row < shared; ++row)
        if (!(m_rows.at(row) == rows.at(row)))
            changed << row;
    const int removed = int(m_ids.size()) - shared;
    if (removed > 0) {
        for (int row = shared; row < m_ids.size(); ++row)
            m_index.remove(m_ids.at(row));
        m_ids.resize(shared);
        m_rows.resize(shared);
        emit rowsRemoved(shared, removed);
    }
    const int added = int(ids.size()) - shared;
    m_ids = std::move(ids);
    m_rows = std::move(rows);
    m_index.reserve(m_ids.size());
    for (int row = shared; row < m_ids.size(); ++row)
        m_index.insert(m_ids.at(row), row);
    for (int row : changed)
        emit rowChanged(row);
    if (added > 0)
        emit newerInserted(added);
}

void BoardRowSource::headChanged()
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).type == BoardRowData::Type::Head)
            emit rowChanged(row);
}

// ---- Layout ----

BoardRowMetrics BoardRowMetrics::standard(const QFont &base)
{
    BoardRowMetrics metrics;
    metrics.title = base;
    metrics.title.setPixelSize(16);
    metrics.title.setBold(true);
    metrics.body = base;
    metrics.body.setPixelSize(14);
    return metrics;
}

bool boardOffersMessage(const BoardRowData &data)
{
    return !data.own && data.post.value(QLatin1StringView("status")).toString() == QLatin1String("open");
}

BoardCardLayout BoardCardLayout::of(const BoardRowMetrics &metrics, const BoardRowData &data, int width)
{
    BoardCardLayout layout;
    const QRect frame = boardCardRect(width, 0);
    const int left = frame.left() + kBoardPadding;
    const int inner = std::max(frame.width() - 2 * kBoardPadding, 1);
    int y = kBoardPadding;
    layout.header = QRect(left, y, inner, kBoardHeader);
    y += kBoardHeader + kBoardGap;
    if (!boardImages(data.post).isEmpty()) {
        layout.photos = QRect(left, y, inner, kBoardPhotos);
        y += kBoardPhotos + kBoardGap;
    }
    layout.badge = QRect(left, y, inner, kBoardBadge);
    y += kBoardBadge + kBoardGap;
    const int titleHeight = boardTextHeight(data.post.value(QStringLiteral("title")).toString(), metrics.title, inner);
    layout.title = QRect(left, y, inner, titleHeight);
    y += titleHeight + 4;
    const int bodyHeight =
        boardTextHeight(data.post.value(QStringLiteral("description")).toString(), metrics.body, inner);
    layout.description = QRect(left, y, inner, bodyHeight);
    y += bodyHeight;
    if (!boardPhone(data.post).isEmpty()) {
        y += kBoardGap;
        layout.phone = QRect(left, y, inner, kBoardPhone);
        y += kBoardPhone;
    }
    if (!CommunityBoardScreen::budgetText(data.post).isEmpty()) {
        y += kBoardGap;
        layout.budget = QRect(left, y, inner, kBoardBudget);
        y += kBoardBudget;
    }
    if (boardOffersMessage(data)) {
        y += kBoardGap;
        layout.message = QRect(left, y, inner, kBoardButton);
        y += kBoardButton;
    }
    y += kBoardPadding;
    layout.card = QRect(frame.left(), 0, frame.width(), y);
    layout.height = y + kBoardGap;
    return layout;
}

int boardStatusHeight(const BoardRowData &data)
{
    switch (data.type) {
    case BoardRowData::Type::Skeleton:
        return 3 * kBoardSkeletonCard;
    case BoardRowData::Type::LoadingMore:
        return kBoardSkeletonCard;
    case BoardRowData::Type::End:
        return CommunityBoardScreen::kEndSpace;
    default:
        return kBoardStatusText;
    }
}

// ---- Kind ----

bool BoardRowKind::handles(const QVariant &data) const
{
    const BoardRowData *row = boardRowOf(data);
    if (!row)
        return false;
    switch (m_family) {
    case Family::Head:
        return row->type == BoardRowData::Type::Head;
    case Family::Card:
        return row->type == BoardRowData::Type::Card;
    case Family::Status:
        return row->type != BoardRowData::Type::Head && row->type != BoardRowData::Type::Card;
    }
    return false;
}

// The head's height at a row width: its layout's, or its size hint's.
static int boardHeadHeight(CommunityBoardScreen *screen, int width)
{
    QWidget *head = screen ? screen->head() : nullptr;
    if (!head)
        return 0;
    head->ensurePolished();
    QLayout *layout = head->layout();
    // A part whose style asks for more than its fixed size (a chip under the app's style sheet)
    // is laid out at its minimum: the head is never lower than that.
    const int wanted = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : head->sizeHint().height();
    return std::max(wanted, head->minimumSizeHint().height());
}

int BoardRowKind::measure(const QVariant &data, int width) const
{
    const BoardRowData *row = boardRowOf(data);
    if (!row)
        return 0;
    switch (m_family) {
    case Family::Head:
        return boardHeadHeight(m_screen, width);
    case Family::Card:
        return BoardCardLayout::of(m_metrics, *row, width).height;
    case Family::Status:
        return boardStatusHeight(*row);
    }
    return 0;
}

int BoardRowKind::estimate(const QVariant &data, int width) const
{
    const BoardRowData *row = boardRowOf(data);
    if (!row)
        return 0;
    if (m_family == Family::Head)
        return boardHeadHeight(m_screen, width);
    if (m_family == Family::Status)
        return boardStatusHeight(*row);
    // Without laying the texts out: two lines of description.
    int height = 2 * kBoardPadding + kBoardHeader + kBoardGap + kBoardBadge + kBoardGap + 24 + 40 + kBoardGap;
    if (!row->post.value(QLatin1StringView("images")).toArray().isEmpty())
        height += kBoardPhotos + kBoardGap;
    if (boardOffersMessage(*row))
        height += kBoardButton + kBoardGap;
    Q_UNUSED(width);
    return height;
}

QString BoardRowKind::accessibleName(const QVariant &data) const
{
    const BoardRowData *row = boardRowOf(data);
    if (!row)
        return {};
    return row->type == BoardRowData::Type::Card ? row->post.value(QStringLiteral("title")).toString() : row->text;
}

TimelineRow *BoardRowKind::create(QWidget *parent) const
{
    switch (m_family) {
    case Family::Head:
        return new BoardHeadRow(m_screen, parent);
    case Family::Card:
        return new BoardCardRow(m_screen, m_metrics, parent);
    case Family::Status:
        break;
    }
    return new BoardStatusRow(m_screen, parent);
}

// ---- Head ----

BoardHeadRow::BoardHeadRow(CommunityBoardScreen *screen, QWidget *parent) : TimelineRow(parent), m_screen(screen) {}

void BoardHeadRow::bind(const QString &, const QVariant &, RowStateStore &)
{
    QWidget *head = m_screen ? m_screen->head() : nullptr;
    if (!head)
        return;
    if (head->parentWidget() != this)
        head->setParent(this);
    head->setGeometry(rect());
    head->show();
}

void BoardHeadRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    if (QWidget *head = m_screen ? m_screen->head() : nullptr; head && head->parentWidget() == this)
        head->setGeometry(rect());
}

void BoardHeadRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

// ---- Photo pager ----

BoardPhotoPager::BoardPhotoPager(QWidget *fallback, QWidget *parent)
    : QWidget(parent), m_photo(new CachedProfilePhoto(QString(), CachedProfilePhoto::Fit::Cover, fallback, nullptr, this)),
      m_previous(new QToolButton(this)), m_next(new QToolButton(this))
{
    m_photo->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    for (auto [button, icon, step] : {std::tuple{m_previous, "chevron_left", -1}, std::tuple{m_next, "chevron_right", 1}}) {
        button->setAutoRaise(true);
        button->setIcon(AppFonts::icon(QString::fromLatin1(icon), Qt::white, 24));
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(32, 32);
        button->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,110); border-radius: 16px; }"));
        connect(button, &QToolButton::clicked, this, [this, step] { setIndex(m_index + step); });
    }
    m_previous->setToolTip(QStringLiteral("Previous photo"));
    m_next->setToolTip(QStringLiteral("Next photo"));
}

void BoardPhotoPager::setImages(QStringList images)
{
    if (images == m_images)
        return;
    m_images = std::move(images);
    m_index = -1;
    setIndex(0);
}

void BoardPhotoPager::setIndex(int index)
{
    index = std::clamp(index, 0, std::max(int(m_images.size()) - 1, 0));
    if (index == m_index)
        return;
    m_index = index;
    m_photo->setSource(m_images.value(index));
    place();
    update();
}

void BoardPhotoPager::place()
{
    m_photo->setGeometry(rect());
    const int middle = (height() - 32) / 2;
    m_previous->move(8, middle);
    m_next->move(width() - 40, middle);
    m_previous->setVisible(m_index > 0);
    m_next->setVisible(m_index + 1 < m_images.size());
}

void BoardPhotoPager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void BoardPhotoPager::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !m_images.isEmpty())
        emit tapped(m_index);
}

void BoardPhotoPager::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (m_images.size() < 2)
        return;
    // The page dots over the photo's foot.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int count = int(m_images.size());
    const int span = count * 12;
    int x = (width() - span) / 2 + 3;
    for (int k = 0; k < count; ++k, x += 12) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(k == m_index ? QColor(255, 255, 255, 235) : QColor(255, 255, 255, 120));
        painter.drawEllipse(QRect(x, height() - 16, 7, 7));
    }
}

// ---- Card ----

BoardCardRow::BoardCardRow(CommunityBoardScreen *screen, BoardRowMetrics metrics, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_metrics(std::move(metrics)),
      m_avatar(new CachedProfilePhoto(QString(), CachedProfilePhoto::Fit::Cover, nullptr, nullptr, this)),
      m_poster(new QLabel(this)), m_campus(new QLabel(this)), m_ownerMenu(new QToolButton(this)),
      m_pager(new BoardPhotoPager(nullptr, this)), m_badge(new QLabel(this)), m_title(new QLabel(this)),
      m_description(new QLabel(this)), m_phone(new QPushButton(this)), m_budget(new QLabel(this)),
      m_message(new QPushButton(QStringLiteral("Message in app"), this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_avatar->setCircular(true);
    QFont bold = font();
    bold.setPixelSize(14);
    bold.setBold(true);
    m_poster->setFont(bold);
    QFont small = font();
    small.setPixelSize(12);
    m_campus->setFont(small);
    m_campus->setWordWrap(true);
    m_title->setFont(m_metrics.title);
    m_title->setWordWrap(true);
    m_description->setFont(m_metrics.body);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_badge->setAlignment(Qt::AlignCenter);
    QFont badgeFont = font();
    badgeFont.setPixelSize(12);
    badgeFont.setWeight(QFont::DemiBold);
    m_badge->setFont(badgeFont);
    m_ownerMenu->setAutoRaise(true);
    m_ownerMenu->setToolTip(QStringLiteral("Post options"));
    m_ownerMenu->setPopupMode(QToolButton::InstantPopup);
    m_ownerMenu->setFixedSize(36, 36);
    m_ownerMenu->setIconSize(QSize(20, 20));
    m_phone->setCursor(Qt::PointingHandCursor);
    m_phone->setFlat(true);
    m_message->setCursor(Qt::PointingHandCursor);
    m_message->setIconSize(QSize(18, 18));
    connect(m_phone, &QPushButton::clicked, this, [this] {
        if (m_screen)
            startDetached(m_screen->call(m_data.post.value(QStringLiteral("contactPhone")).toString()));
    });
    connect(m_message, &QPushButton::clicked, this, [this] {
        if (m_screen)
            startDetached(m_screen->contact(m_data.post));
    });
    connect(m_pager, &BoardPhotoPager::tapped, this, [this](int index) {
        if (m_screen)
            startDetached(m_screen->openPhotos(m_pager->images(), index));
    });
    ThemeFollower::follow(this, [this](const MaterialTheme &) { restyle(); });
}

QStringList BoardCardRow::ownerEntries() const
{
    QStringList entries;
    if (QMenu *menu = m_ownerMenu->menu())
        for (QAction *action : menu->actions())
            entries << action->text();
    return entries;
}

void BoardCardRow::bind(const QString &id, const QVariant &data, RowStateStore &state)
{
    Q_UNUSED(id);
    Q_UNUSED(state);
    const BoardRowData *row = boardRowOf(data);
    if (!row)
        return;
    m_data = *row;
    const QJsonObject &post = m_data.post;
    m_avatar->setSource(post.value(QStringLiteral("photoUrl")).toString());
    m_poster->setText(QLatin1Char('@') + post.value(QStringLiteral("username")).toString());
    m_campus->setText(m_data.campus);
    m_pager->setImages(boardImages(post));
    const bool resolved = post.value(QStringLiteral("status")).toString() == QLatin1String("resolved");
    m_badge->setText(resolved ? QStringLiteral("Resolved")
                              : post.value(QStringLiteral("kind")).toString() == QLatin1String("lost")
                                  ? QStringLiteral("Lost")
                                  : QStringLiteral("Found"));
    m_title->setText(post.value(QStringLiteral("title")).toString());
    m_description->setText(post.value(QStringLiteral("description")).toString());
    const QString phone = post.value(QStringLiteral("contactPhone")).toString();
    m_phone->setText(phone + QStringLiteral("\nCall poster"));
    m_budget->setText(CommunityBoardScreen::budgetText(post));

    // The owner's menu, or the safety menu for everybody else's post.
    m_ownerMenu->setVisible(m_data.own);
    if (m_data.own) {
        auto *menu = new QMenu(m_ownerMenu);
        const bool open = post.value(QStringLiteral("status")).toString() == QLatin1String("open");
        const QList<QPair<QString, QString>> entries{{QStringLiteral("Edit post"), QStringLiteral("edit")},
                                                     {open ? QStringLiteral("Mark resolved") : QStringLiteral("Reopen"),
                                                      QStringLiteral("status")},
                                                     {QStringLiteral("Delete"), QStringLiteral("delete")}};
        for (const auto &[label, action] : entries) {
            QAction *entry = menu->addAction(label);
            connect(entry, &QAction::triggered, this, [this, action] {
                if (m_screen)
                    startDetached(m_screen->change(m_data.post, action));
            });
        }
        if (QMenu *old = m_ownerMenu->menu())
            old->deleteLater();
        m_ownerMenu->setMenu(menu);
    }
    delete m_safety;
    m_safety = nullptr;
    if (!m_data.own && m_screen) {
        SafetyActions::Inputs inputs;
        inputs.api = m_screen->board()->sharedSocial();
        inputs.targetType = QStringLiteral("board");
        inputs.targetId = post.value(QStringLiteral("id")).toString();
        inputs.ownerUserId = post.value(QStringLiteral("userId")).toString();
        if (!m_screen->viewerId().isEmpty())
            inputs.currentUserId = m_screen->viewerId();
        m_safety = new SafetyActions(std::move(inputs), this);
        m_safety->show();
    }
    restyle();
    place();
    update();
}

// Style sheets and icons cost a re-polish each: a recycled card sets only what changed.
static void setBoardStyle(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

void BoardCardRow::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor onSurface = QColor::fromRgba(theme.scheme.onSurface);
    const QColor variant = QColor::fromRgba(theme.scheme.onSurfaceVariant);
    const bool resolved = m_data.post.value(QStringLiteral("status")).toString() == QLatin1String("resolved");
    const QColor badgeBack = QColor::fromRgba(resolved ? palette.chrome() : palette.selected());
    const QColor badgeText = resolved ? QColor::fromRgba(palette.muted()) : primary;
    setBoardStyle(m_badge, QStringLiteral("QLabel { background: %1; color: %2; border-radius: 12px; padding: 0 10px; }")
                               .arg(badgeBack.name(QColor::HexArgb), badgeText.name(QColor::HexArgb)));
    const QRgb themeKey = theme.scheme.primary ^ (theme.scheme.surface << 1) ^ theme.scheme.onSurface;
    if (m_styledFor == std::optional<QRgb>(themeKey))
        return;
    m_styledFor = themeKey;
    for (QLabel *label : {m_poster, m_title, m_description})
        setBoardStyle(label, QStringLiteral("QLabel { color: %1; }").arg(onSurface.name()));
    setBoardStyle(m_campus, QStringLiteral("QLabel { color: %1; }").arg(variant.name()));
    setBoardStyle(m_budget, QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 0 12px; "
                                           "font-weight: 600; }")
                                .arg(onSurface.name(), QColor::fromRgba(palette.selected()).name(QColor::HexArgb)));
    m_phone->setIcon(AppFonts::icon(QStringLiteral("phone"), primary, 20));
    m_phone->setIconSize(QSize(20, 20));
    setBoardStyle(m_phone, QStringLiteral("QPushButton { text-align: left; color: %1; background: transparent; border: 1px solid %2; "
                                          "border-radius: 12px; padding: 4px 12px; }")
                               .arg(onSurface.name(), QColor::fromRgba(palette.border()).name(QColor::HexArgb)));
    m_message->setIcon(AppFonts::icon(QStringLiteral("chat_bubble_outline"), QColor::fromRgba(theme.scheme.onPrimary), 18));
    setBoardStyle(m_message, QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px; "
                                            "font-weight: 600; }")
                                 .arg(primary.name(), QColor::fromRgba(theme.scheme.onPrimary).name()));
    m_ownerMenu->setIcon(AppFonts::icon(QStringLiteral("more_vert"), variant, 20));
}

void BoardCardRow::place()
{
    const BoardCardLayout layout = BoardCardLayout::of(m_metrics, m_data, width());
    const QRect header = layout.header;
    m_avatar->setGeometry(header.left(), header.top() + (header.height() - 40) / 2, 40, 40);
    const int textLeft = header.left() + 52;
    const int textWidth = std::max(header.width() - 52 - 44, 10);
    m_poster->setGeometry(textLeft, header.top(), textWidth, 20);
    m_campus->setGeometry(textLeft, header.top() + 20, textWidth, header.height() - 20);
    const QRect menuRect(header.right() - 36, header.top() + (header.height() - 36) / 2, 36, 36);
    m_ownerMenu->setGeometry(menuRect);
    if (m_safety) {
        const QSize hint = m_safety->sizeHint();
        m_safety->setGeometry(header.right() - hint.width(), header.top() + (header.height() - hint.height()) / 2,
                              hint.width(), hint.height());
    }
    m_pager->setVisible(!layout.photos.isEmpty());
    if (!layout.photos.isEmpty())
        m_pager->setGeometry(layout.photos);
    const int badgeWidth = QFontMetrics(m_badge->font()).horizontalAdvance(m_badge->text()) + 24;
    m_badge->setGeometry(layout.badge.left(), layout.badge.top(), badgeWidth, layout.badge.height());
    m_title->setGeometry(layout.title);
    m_description->setGeometry(layout.description);
    m_phone->setVisible(!layout.phone.isEmpty());
    if (!layout.phone.isEmpty())
        m_phone->setGeometry(layout.phone);
    m_budget->setVisible(!layout.budget.isEmpty());
    if (!layout.budget.isEmpty()) {
        const int budgetWidth = QFontMetrics(m_budget->font()).horizontalAdvance(m_budget->text()) + 32;
        m_budget->setGeometry(layout.budget.left(), layout.budget.top(), std::min(budgetWidth, layout.budget.width()),
                              layout.budget.height());
    }
    m_message->setVisible(!layout.message.isEmpty());
    if (!layout.message.isEmpty())
        m_message->setGeometry(layout.message);
}

void BoardCardRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    place();
}

void BoardCardRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const MaterialTheme theme = ThemeScope::of(this);
    painter.fillRect(rect(), QColor::fromRgba(theme.scaffoldBackground));
    painter.setRenderHint(QPainter::Antialiasing);
    const BoardCardLayout layout = BoardCardLayout::of(m_metrics, m_data, width());
    QPainterPath path;
    path.addRoundedRect(QRectF(layout.card).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(path, QColor::fromRgba(theme.scheme.surface));
    painter.setPen(QPen(QColor::fromRgba(CampusPalette::fromTheme(theme).border()), 1));
    painter.drawPath(path);
}

// ---- Status rows ----

BoardStatusRow::BoardStatusRow(CommunityBoardScreen *screen, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_text(new QLabel(this)),
      m_retry(new QPushButton(QStringLiteral("Retry"), this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_text->setWordWrap(true);
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_screen)
            m_screen->retry();
    });
}

void BoardStatusRow::bind(const QString &id, const QVariant &data, RowStateStore &state)
{
    Q_UNUSED(id);
    Q_UNUSED(state);
    const BoardRowData *row = boardRowOf(data);
    if (!row)
        return;
    const bool typeChanged = !(row->type == m_data.type) || !m_skeleton;
    m_data = *row;
    if (typeChanged) {
        delete m_skeleton;
        m_skeleton = nullptr;
        if (m_data.type == BoardRowData::Type::Skeleton || m_data.type == BoardRowData::Type::LoadingMore) {
            m_skeleton = new LoadingSkeleton(SkeletonLayout::cards, m_data.type == BoardRowData::Type::Skeleton ? 3 : 1, this);
            m_skeleton->show();
        } else {
            m_skeleton = new QWidget(this); // keeps the type check above cheap
            m_skeleton->hide();
        }
    }
    const MaterialTheme theme = ThemeScope::of(this);
    const bool failure = m_data.type == BoardRowData::Type::Failure;
    m_text->setVisible(failure || m_data.type == BoardRowData::Type::Empty);
    m_text->setText(m_data.text);
    m_text->setAlignment(failure ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    m_text->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                              .arg(QColor::fromRgba(failure ? theme.scheme.error : theme.scheme.onSurfaceVariant).name()));
    m_retry->setVisible(failure);
    resizeEvent(nullptr);
    update();
}

void BoardStatusRow::resizeEvent(QResizeEvent *event)
{
    if (event)
        TimelineRow::resizeEvent(event);
    const QRect frame = boardCardRect(width(), height() + kBoardGap);
    if (m_skeleton)
        m_skeleton->setGeometry(frame.left() - LoadingSkeleton::kPadding, 0, frame.width() + 2 * LoadingSkeleton::kPadding,
                                height());
    const int retryWidth = m_data.type == BoardRowData::Type::Failure ? 90 : 0;
    m_text->setGeometry(frame.left(), 0, frame.width() - retryWidth, height());
    m_retry->setGeometry(frame.right() - retryWidth + 1, (height() - 36) / 2, retryWidth, 36);
}

void BoardStatusRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

} // namespace nestova
