/*
 * Draws and sizes the post cards of the community board's list. The row kind accepts card data,
 * gives the list a height before a row exists, and creates rows; a row then takes one post in
 * bind(), which fills texts, buttons and menus and ends in place(). Measuring and placing both go
 * through BoardCardLayout, so the height the list reserves and the rectangles a row paints come
 * from the same arithmetic. Texts are painted from QTextLayout objects the row keeps, while
 * photos, buttons and menus are child widgets. Taps and menu choices are handed to the board
 * screen as detached tasks, with the post the row holds at that moment.
 */
#include "app/screens/connect/community_board_rows.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/connect/community_board_screen.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// These sizes feed both the exact layout and the quick estimate, so a part that changes its height
// here changes in both. A part added to the layout has to be added to estimate() by hand.
constexpr int kBoardPadding = 16;     // inside a card
constexpr int kBoardGap = 12;         // between cards and between a card's parts
// The header is split when placed and painted: 20 px for the poster's line and the remaining 28 px
// for the campus.
constexpr int kBoardHeader = 48;
constexpr int kBoardPhotos = 210;
constexpr int kBoardBadge = 24;
constexpr int kBoardPhone = 52;
constexpr int kBoardBudget = 36;
constexpr int kBoardButton = 40;

const QString kBoardImages = QStringLiteral("images");

// Lays `layout` (its text and font set) out in `width`, lines a line spacing apart; returns the
// height of all of its lines. Measuring and painting both use it.
int boardLayOut(QTextLayout &layout, int width, qreal step)
{
    // An empty text takes no height. The early return matters because QTextLayout makes one line
    // even for an empty string, and clearing drops lines left from an earlier text.
    if (layout.text().isEmpty() || width <= 0) {
        layout.clearLayout();
        return 0;
    }
    QTextOption option;
    // Breaks at word boundaries where possible, but inside a word that is wider than the card, so
    // a long link cannot run out of it.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // Lines sit at multiples of `step`, not at their own heights, so a fallback font with
        // taller glyphs cannot make the drawn text disagree with the returned height.
        line.setPosition(QPointF(0, lines * step));
        ++lines;
    }
    layout.endLayout();
    // Rounded up so the last line is not cut: 3 lines with a step of 16.4 take 49.2, which gives
    // 50.
    return int(std::ceil(lines * step));
}

// The height `text` takes wrapped in `width` (all of its lines).
int boardTextHeight(const QString &text, const QFont &font, qreal step, int width)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    // A throwaway layout for measuring, when no row exists yet to own one. A bound row calls
    // boardLayOut() on its own layouts instead and keeps the lines for painting.
    QTextLayout layout(text, font);
    return boardLayOut(layout, width, step);
}

// Lays `layout` out as one line; returns its width.
qreal boardLayOutLine(QTextLayout &layout)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal width = 0;
    if (line.isValid()) {
        line.setLineWidth(1e6); // one line, however long
        line.setPosition(QPointF(0, 0));
        width = line.naturalTextWidth();
    }
    // The line's natural width stays readable after the layout ends; callers round it up and add
    // their own padding to size a pill around the text.
    layout.endLayout();
    return width;
}

// A resolved post shows that state whatever its kind. Among the others only "lost" gives Lost; a
// missing or unknown kind reads as Found.
QString boardBadgeText(const QJsonObject &post)
{
    if (post.value(QLatin1StringView("status")).toString() == QLatin1String("resolved"))
        return QStringLiteral("Resolved");
    return post.value(QLatin1StringView("kind")).toString() == QLatin1String("lost") ? QStringLiteral("Lost")
                                                                                      : QStringLiteral("Found");
}

// Entries that are not strings, or are empty, are dropped, so the pager's indexes count usable
// photos and can differ from positions in the post's raw array.
QStringList boardImages(const QJsonObject &post)
{
    QStringList images;
    for (const QJsonValue &value : post.value(kBoardImages).toArray())
        if (value.isString() && !value.toString().isEmpty())
            images << value.toString();
    return images;
}

// A number of blanks only counts as none, so the layout leaves out the phone part for it.
QString boardPhone(const QJsonObject &post)
{
    return post.value(QStringLiteral("contactPhone")).toString().trimmed();
}

// The exact type is checked before the cast, since the variant's raw pointer carries no type. The
// result points into `data` and lives only as long as that variant; bind() therefore copies the
// row.
const BoardRowData *boardRowOf(const QVariant &data)
{
    return data.metaType() == QMetaType::fromType<BoardRowData>() ? static_cast<const BoardRowData *>(data.constData())
                                                                   : nullptr;
}

// The one source of the card's horizontal frame, used for both the wrapping width and the painted
// rectangle. If the two came from different places, text would wrap for another width than it is
// drawn in.
QRect boardCardRect(int width)
{
    return listCardFrame(width, 0, CommunityBoardScreen::kMaxWidth);
}

} // namespace

// ---- Layout ----

BoardRowMetrics BoardRowMetrics::standard(const QFont &base)
{
    BoardRowMetrics metrics;
    metrics.title = base;
    metrics.title.setPixelSize(16);
    metrics.title.setBold(true);
    metrics.body = base;
    metrics.body.setPixelSize(14);
    metrics.poster = base;
    metrics.poster.setPixelSize(14);
    metrics.poster.setBold(true);
    metrics.campus = base;
    metrics.campus.setPixelSize(12);
    // Copied after the campus font has its size, so the badge is 12 px too and differs only in
    // weight.
    metrics.badge = metrics.campus;
    metrics.badge.setWeight(QFont::DemiBold);
    metrics.budget = base;
    metrics.budget.setPixelSize(14);
    metrics.budget.setWeight(QFont::DemiBold);
    // Only wrapping texts need a step. Poster, badge and budget are single lines, centred by their
    // font height when painted.
    metrics.titleStep = QFontMetricsF(metrics.title).lineSpacing();
    metrics.bodyStep = QFontMetricsF(metrics.body).lineSpacing();
    metrics.campusStep = QFontMetricsF(metrics.campus).lineSpacing();
    return metrics;
}

// Requires the status to be exactly "open", so a missing or unknown status offers no button.
// Layout and estimate both ask here, which keeps the button and its reserved space together.
bool boardOffersMessage(const BoardRowData &data)
{
    return !data.own && data.post.value(QLatin1StringView("status")).toString() == QLatin1String("open");
}

// Never below 1, even for a list that has no width yet. Rows rely on this: they use -1 as the
// width that matches no layout.
int BoardCardLayout::textWidth(int width)
{
    return std::max(boardCardRect(width).width() - 2 * kBoardPadding, 1);
}

// The list's path, for data without a row: measures both texts, then joins the overload that a
// bound row calls with the heights it already has.
BoardCardLayout BoardCardLayout::of(const BoardRowMetrics &metrics, const BoardRowData &data, int width)
{
    const int inner = textWidth(width);
    return of(data, width,
              boardTextHeight(data.post.value(QStringLiteral("title")).toString(), metrics.title, metrics.titleStep, inner),
              boardTextHeight(data.post.value(QStringLiteral("description")).toString(), metrics.body, metrics.bodyStep,
                              inner));
}

// Stacks the parts from top to bottom with `y` as the running edge. Parts the post lacks keep a
// null rectangle, which place() reads as hidden. With a 20 px title, a 40 px description and no
// optional part: header at 16, badge at 76, title at 112, description at 136 to 176, card 192
// high, row 204.
BoardCardLayout BoardCardLayout::of(const BoardRowData &data, int width, int titleHeight, int bodyHeight)
{
    BoardCardLayout layout;
    const QRect frame = boardCardRect(width);
    const int left = frame.left() + kBoardPadding;
    const int inner = textWidth(width);
    int y = kBoardPadding;
    layout.header = QRect(left, y, inner, kBoardHeader);
    y += kBoardHeader + kBoardGap;
    if (!boardImages(data.post).isEmpty()) {
        layout.photos = QRect(left, y, inner, kBoardPhotos);
        y += kBoardPhotos + kBoardGap;
    }
    layout.badge = QRect(left, y, inner, kBoardBadge);
    y += kBoardBadge + kBoardGap;
    layout.title = QRect(left, y, inner, titleHeight);
    // Title and description belong together, so 4 px stand between them instead of the usual gap.
    y += titleHeight + 4;
    layout.description = QRect(left, y, inner, bodyHeight);
    y += bodyHeight;
    if (!boardPhone(data.post).isEmpty()) {
        // Each optional part below the description adds its gap before itself, so a card without
        // them ends in the bottom padding alone. In the example above, a message button starts at
        // 188 and makes the row 256.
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
    // The row is taller than its card by one gap, which separates it from the next card;
    // paintEvent() fills that strip with the page's background.
    layout.height = y + kBoardGap;
    return layout;
}

// ---- Kind ----

bool BoardRowKind::handles(const QVariant &data) const
{
    const BoardRowData *row = boardRowOf(data);
    // Only card rows belong to this kind; data of the same C++ type but another row type is left
    // to others.
    return row && row->type == BoardRowData::Type::Card;
}

int BoardRowKind::measure(const QVariant &data, int width) const
{
    const BoardRowData *row = boardRowOf(data);
    return row ? BoardCardLayout::of(m_metrics, *row, width).height : 0;
}

// A cheap guess: 24 for the title with its gap and 40 for the description give 204 for a plain
// card, 222 more with photos and 52 more with the message button. Phone and budget are not
// counted, and measure() gives the exact height.
int BoardRowKind::estimate(const QVariant &data, int width) const
{
    Q_UNUSED(width);
    const BoardRowData *row = boardRowOf(data);
    if (!row)
        return 0;
    // Without laying the texts out: two lines of description.
    int height = 2 * kBoardPadding + kBoardHeader + kBoardGap + kBoardBadge + kBoardGap + 24 + 40 + kBoardGap;
    if (!row->post.value(QLatin1StringView("images")).toArray().isEmpty())
        height += kBoardPhotos + kBoardGap;
    if (boardOffersMessage(*row))
        height += kBoardButton + kBoardGap;
    return height;
}

// A card is named by its title, other rows by their text. bind() puts the card's remaining texts
// in the accessible description.
QString BoardRowKind::accessibleName(const QVariant &data) const
{
    const BoardRowData *row = boardRowOf(data);
    if (!row)
        return {};
    return row->type == BoardRowData::Type::Card ? row->post.value(QStringLiteral("title")).toString() : row->text;
}

TimelineRow *BoardRowKind::create(QWidget *parent) const
{
    return new BoardCardRow(m_screen, m_metrics, parent);
}

// ---- Photo pager ----

BoardPhotoPager::BoardPhotoPager(QWidget *fallback, QWidget *parent)
    : QWidget(parent), m_photo(new CachedProfilePhoto(QString(), CachedProfilePhoto::Fit::Cover, fallback, nullptr, this)),
      m_previous(new QToolButton(this)), m_next(new QToolButton(this))
{
    // The photo covers the whole pager, so without this it would take the clicks that
    // mouseReleaseEvent() turns into tapped().
    m_photo->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    // Drawn over the photo: the media roles, as on the photo pages.
    const CampusPalette media;
    QColor veil = QColor::fromRgba(media.mediaBackdrop());
    // A translucent disc behind each arrow keeps it visible on bright and dark photos alike. The
    // 16 px radius is half the 32 px button, which makes it round.
    veil.setAlpha(110);
    for (auto [button, icon, step] : {std::tuple{m_previous, "chevron_left", -1}, std::tuple{m_next, "chevron_right", 1}}) {
        button->setAutoRaise(true);
        button->setIcon(AppFonts::icon(QString::fromLatin1(icon), QColor::fromRgba(media.onMedia()), 24));
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(32, 32);
        button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 16px; }").arg(ThemeStyle::css(veil.rgba())));
        connect(button, &QToolButton::clicked, this, [this, step] { setIndex(m_index + step); });
    }
    m_previous->setToolTip(QStringLiteral("Previous photo"));
    m_next->setToolTip(QStringLiteral("Next photo"));
}

// Binding the same photos again returns early, so a refreshed post keeps the page the user had
// turned to.
void BoardPhotoPager::setImages(QStringList images)
{
    if (images == m_images)
        return;
    m_images = std::move(images);
    // -1 equals no valid page, so setIndex(0) cannot take its early return and the new first photo
    // is loaded even if page 0 was showing before.
    m_index = -1;
    setIndex(0);
}

void BoardPhotoPager::setIndex(int index)
{
    // Clamped, so stepping past an end stays there: with 3 photos, 5 becomes 2. The inner max
    // keeps the upper bound at 0 for an empty list, as std::clamp must not get a bound below its
    // lower one.
    index = std::clamp(index, 0, std::max(int(m_images.size()) - 1, 0));
    if (index == m_index)
        return;
    m_index = index;
    // value() gives an empty string for an empty list, where indexing would be out of range.
    m_photo->setSource(m_images.value(index));
    place();
    update();
}

void BoardPhotoPager::place()
{
    m_photo->setGeometry(rect());
    const int middle = (height() - 32) / 2;
    m_previous->move(8, middle);
    // 40 is the 32 px button plus the same 8 px margin as on the left.
    m_next->move(width() - 40, middle);
    // Each arrow hides at its own end, so a single photo shows neither. This depends on the page,
    // which is why setIndex() comes here as well as resizeEvent().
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
    // The release must still be inside, so a press dragged off the photo does not open it. The
    // index sent is the page showing.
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
      m_ownerMenu(new QToolButton(this)), m_phone(new QPushButton(this)),
      m_message(new QPushButton(QStringLiteral("Message in app"), this))
{
    // Qt then skips erasing the background before a paint, so paintEvent() has to cover its whole
    // dirty area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_avatar->setCircular(true);
    m_poster.setFont(m_metrics.poster);
    m_campus.setFont(m_metrics.campus);
    m_badge.setFont(m_metrics.badge);
    m_titleLayout.setFont(m_metrics.title);
    m_descriptionLayout.setFont(m_metrics.body);
    m_budget.setFont(m_metrics.budget);
    m_ownerMenu->setAutoRaise(true);
    m_ownerMenu->setToolTip(QStringLiteral("Post options"));
    m_ownerMenu->setPopupMode(QToolButton::InstantPopup);
    m_ownerMenu->setFixedSize(36, 36);
    m_ownerMenu->setIconSize(QSize(20, 20));
    m_phone->setCursor(Qt::PointingHandCursor);
    m_phone->setFlat(true);
    m_message->setCursor(Qt::PointingHandCursor);
    m_message->setIconSize(QSize(18, 18));
    // Connected once for the row's lifetime. The handlers read m_data when clicked, so a row bound
    // to another post acts on that one and needs no reconnecting.
    connect(m_phone, &QPushButton::clicked, this, [this] {
        if (m_screen)
            startDetached(m_screen->call(m_data.post.value(QStringLiteral("contactPhone")).toString()));
    });
    connect(m_message, &QPushButton::clicked, this, [this] {
        if (m_screen)
            startDetached(m_screen->contact(m_data.post));
    });
    ThemeFollower::follow(this, [this](const MaterialTheme &) {
        restyle();
        update();
    });
}

QStringList BoardCardRow::ownerEntries() const
{
    QStringList entries;
    if (QMenu *menu = m_ownerMenu->menu())
        for (QAction *action : menu->actions())
            entries << action->text();
    return entries;
}

// Order matters: the post is copied first because everything after reads it, texts are set before
// place() measures them, and buttons and menus exist before restyle() and place() reach them.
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
    m_poster.setText(QLatin1Char('@') + post.value(QStringLiteral("username")).toString());
    m_campus.setText(m_data.campus);
    const QStringList images = boardImages(post);
    // The pager is created at the first post that has photos and then kept. A later post without
    // photos gives it an empty list and place() hides it.
    if (!images.isEmpty() && !m_pager) {
        m_pager = new BoardPhotoPager(nullptr, this);
        connect(m_pager, &BoardPhotoPager::tapped, this, [this](int index) {
            if (m_screen)
                startDetached(m_screen->openPhotos(m_pager->images(), index));
        });
    }
    if (m_pager)
        m_pager->setImages(images);
    m_resolved = post.value(QStringLiteral("status")).toString() == QLatin1String("resolved");
    m_badge.setText(boardBadgeText(post));
    m_titleLayout.setText(post.value(QStringLiteral("title")).toString());
    m_descriptionLayout.setText(post.value(QStringLiteral("description")).toString());
    // The new texts have no lines yet. Without this reset, a bind at an unchanged width would keep
    // the previous post's heights and boxes.
    m_laidOutFor = -1;
    const QString phone = post.value(QStringLiteral("contactPhone")).toString();
    m_phone->setText(phone + QStringLiteral("\nCall poster"));
    m_budget.setText(CommunityBoardScreen::budgetText(post));
    // The painted texts, for screen readers (the row's name is the title).
    QStringList described{m_badge.text(), m_descriptionLayout.text(), m_poster.text(), m_data.campus, m_budget.text()};
    described.removeAll(QString());
    setAccessibleDescription(described.join(QStringLiteral(". ")));

    // The owner's menu, or the safety menu for everybody else's post.
    m_ownerMenu->setVisible(m_data.own);
    if (m_data.own) {
        auto *menu = new QMenu(m_ownerMenu);
        // Only "open" offers Mark resolved; other statuses offer Reopen. Both send the same
        // "status" action along with the post.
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
        // Deleted later, not at once: the old menu may still be delivering the choice that led to
        // this bind. QToolButton does not own the menu set on it, so nothing else would free the
        // old one before the button goes.
        if (QMenu *old = m_ownerMenu->menu())
            old->deleteLater();
        m_ownerMenu->setMenu(menu);
    }
    // A card showing the same poster's post again keeps its safety menu.
    SafetyActions::Inputs inputs;
    if (!m_data.own && m_screen) {
        inputs.api = m_screen->board()->sharedSocial();
        inputs.targetType = QStringLiteral("board");
        inputs.targetId = post.value(QStringLiteral("id")).toString();
        inputs.ownerUserId = post.value(QStringLiteral("userId")).toString();
        // Left at its default while the viewer is unknown. Once the id is known, the comparison
        // below differs and the next bind builds the menu anew.
        if (!m_screen->viewerId().isEmpty())
            inputs.currentUserId = m_screen->viewerId();
    }
    // Kept only if post, owner and viewer all match. For an own post this is false, so a menu left
    // from somebody else's post is removed.
    const bool keep = m_safety && !m_data.own && m_screen && m_safety->inputs().targetId == inputs.targetId
        && m_safety->inputs().ownerUserId == inputs.ownerUserId && m_safety->inputs().currentUserId == inputs.currentUserId;
    if (!keep) {
        delete m_safety;
        m_safety = nullptr;
        if (!m_data.own && m_screen) {
            m_safety = new SafetyActions(std::move(inputs), this);
            // A child widget added to a parent that is already visible stays hidden until it is
            // shown.
            m_safety->show();
        }
    }
    restyle();
    place();
    update();
}

// Style sheets and icons cost a re-polish each: a card sets them once per theme.
static void setBoardStyle(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}

void BoardCardRow::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const QRgb themeKey = theme.scheme.primary ^ (theme.scheme.surface << 1) ^ theme.scheme.onSurface;
    // m_styledFor is empty at first, so the first call sets the styles. Later binds under an
    // unchanged key stop here, which keeps scrolling free of style sheet work.
    if (m_styledFor == std::optional<QRgb>(themeKey))
        return;
    m_styledFor = themeKey;
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor onSurface = QColor::fromRgba(theme.scheme.onSurface);
    const QColor variant = QColor::fromRgba(theme.scheme.onSurfaceVariant);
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

// Runs after a bind, for the new texts, and after a resize, for the new width. Line breaking is
// the costly part and is skipped while the text width stays the same; the layout and the child
// widgets are set each time.
void BoardCardRow::place()
{
    // The texts are laid out once for a width; the card's layout takes their heights.
    const int inner = BoardCardLayout::textWidth(width());
    const bool layOut = m_laidOutFor != inner;
    if (layOut) {
        m_laidOutFor = inner;
        m_titleHeight = boardLayOut(m_titleLayout, inner, m_metrics.titleStep);
        m_descriptionHeight = boardLayOut(m_descriptionLayout, inner, m_metrics.bodyStep);
    }
    m_layout = BoardCardLayout::of(m_data, width(), m_titleHeight, m_descriptionHeight);
    const BoardCardLayout &layout = m_layout;
    const QRect header = layout.header;
    if (layOut) {
        // The poster and the campus beside the photo, left of the menu; the campus wraps and
        // stands in the middle of its box.
        const int textWidth = std::max(header.width() - 52 - 44, 10);
        boardLayOutLine(m_poster);
        const int campusHeight = boardLayOut(m_campus, textWidth, m_metrics.campusStep);
        m_campusBox = QRect(header.left() + 52, header.top() + 20, textWidth, header.height() - 20);
        // Centres the campus in its 28 px: a 15 px line moves down by 6. A text taller than the
        // box gives a negative shift and sticks out at both ends; paintEvent() clips it.
        m_campusBox.setTop(m_campusBox.top() + (m_campusBox.height() - campusHeight) / 2);
        // 12 px of padding on each side of the badge's text, matching the offset at which it is
        // painted.
        const int badgeWidth = int(std::ceil(boardLayOutLine(m_badge))) + 24;
        m_badgeBox = QRect(layout.badge.left(), layout.badge.top(), badgeWidth, layout.badge.height());
        const int budgetWidth = int(std::ceil(boardLayOutLine(m_budget))) + 32;
        // A long budget is capped at the card's inner width, and painting clips its text inside
        // the pill.
        m_budgetBox = QRect(layout.budget.left(), layout.budget.top(), std::min(budgetWidth, layout.budget.width()),
                            layout.budget.height());
    }
    m_avatar->setGeometry(header.left(), header.top() + (header.height() - 40) / 2, 40, 40);
    const QRect menuRect(header.right() - 36, header.top() + (header.height() - 36) / 2, 36, 36);
    m_ownerMenu->setGeometry(menuRect);
    if (m_safety) {
        const QSize hint = m_safety->sizeHint();
        // Takes the same corner as the owner's button. bind() shows one or the other, so they do
        // not overlap.
        m_safety->setGeometry(header.right() - hint.width(), header.top() + (header.height() - hint.height()) / 2,
                              hint.width(), hint.height());
    }
    if (m_pager) {
        m_pager->setVisible(!layout.photos.isEmpty());
        if (!layout.photos.isEmpty())
            m_pager->setGeometry(layout.photos);
    }
    m_phone->setVisible(!layout.phone.isEmpty());
    if (!layout.phone.isEmpty())
        m_phone->setGeometry(layout.phone);
    m_message->setVisible(!layout.message.isEmpty());
    if (!layout.message.isEmpty())
        m_message->setGeometry(layout.message);
}

void BoardCardRow::resizeEvent(QResizeEvent *event)
{
    // A change of height alone repeats only the placing, not the line breaking.
    TimelineRow::resizeEvent(event);
    place();
}

void BoardCardRow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    // Filled first and over the whole dirty area, including the space around the card and outside
    // its rounded corners, since Qt has not erased it.
    painter.fillRect(dirty, QColor::fromRgba(theme.scaffoldBackground));
    painter.setRenderHint(QPainter::Antialiasing);
    const BoardCardLayout &layout = m_layout;
    // The border is the card's frame filled, and the surface filled 1 px inside it: cheaper to
    // draw than a stroke.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(palette.border()));
    painter.drawRoundedRect(QRectF(layout.card), 18, 18);
    painter.setBrush(QColor::fromRgba(theme.scheme.surface));
    // The inner radius is 1 px smaller, as the inner shape is inset by 1 px, so the border keeps
    // its width around the corners.
    painter.drawRoundedRect(QRectF(layout.card).adjusted(1, 1, -1, -1), 17, 17);

    // Only the texts the paint reaches are drawn.
    const auto draw = [&](const QTextLayout &text, const QRect &box, QPointF at) {
        // The box decides whether the text needs drawing, while `at` is where it starts.
        // QTextLayout draws in the painter's current pen, so each caller sets the colour first.
        if (box.intersects(dirty) && !text.text().isEmpty())
            text.draw(&painter, at);
    };
    const QColor onSurface = QColor::fromRgba(theme.scheme.onSurface);
    const QRect header = layout.header;
    const QRect posterBox(header.left() + 52, header.top(), header.width() - 96, 20);
    painter.setPen(onSurface);
    draw(m_poster, posterBox, QPointF(posterBox.left(), posterBox.top() + (20 - QFontMetricsF(m_metrics.poster).height()) / 2));
    painter.setPen(QColor::fromRgba(theme.scheme.onSurfaceVariant));
    painter.save();
    // Clipped to the campus's own 28 px, not to m_campusBox, which grows with the text. Otherwise
    // a campus of many lines would run over the poster's name and out of the header.
    painter.setClipRect(QRect(header.left() + 52, header.top() + 20, m_campusBox.width(), header.height() - 20), Qt::IntersectClip);
    draw(m_campus, m_campusBox, m_campusBox.topLeft());
    painter.restore();

    if (m_badgeBox.intersects(dirty)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(m_resolved ? palette.chrome() : palette.selected()));
        painter.drawRoundedRect(QRectF(m_badgeBox), 12, 12);
        painter.setPen(m_resolved ? QColor::fromRgba(palette.muted()) : QColor::fromRgba(theme.scheme.primary));
        draw(m_badge, m_badgeBox,
             QPointF(m_badgeBox.left() + 12, m_badgeBox.top() + (m_badgeBox.height() - QFontMetricsF(m_metrics.badge).height()) / 2));
    }

    painter.setPen(onSurface);
    draw(m_titleLayout, layout.title, layout.title.topLeft());
    draw(m_descriptionLayout, layout.description, layout.description.topLeft());

    if (!layout.budget.isEmpty() && m_budgetBox.intersects(dirty)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(palette.selected()));
        painter.drawRoundedRect(QRectF(m_budgetBox), 10, 10);
        painter.setPen(onSurface);
        painter.save();
        // Keeps a capped budget's text 12 px away from both ends of the pill; save and restore
        // lift the clip again.
        painter.setClipRect(m_budgetBox.adjusted(12, 0, -12, 0), Qt::IntersectClip);
        draw(m_budget, m_budgetBox,
             QPointF(m_budgetBox.left() + 12, m_budgetBox.top() + (m_budgetBox.height() - QFontMetricsF(m_metrics.budget).height()) / 2));
        painter.restore();
    }
}

} // namespace nestova
