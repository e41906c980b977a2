/*
 * Searches people and reels from one text field, and lists reels without a search while the field
 * is empty. Typing empties both lists and starts a debounce; when that ends, runDebounced() sends
 * the people search and the first reels page under one request ticket. A reply is checked before
 * use, people by ticket and reels by the loader's `current`, so that an older query's answer
 * cannot fill the lists. As the end of the grid comes near, scrolled() asks for the next page,
 * which mergeReels() joins by id, and redraw() works out texts and placeholders from the state.
 */
#include "app/screens/user/user_search_screen.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHash>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/user/user_reel_tiles.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/account_verification.h"
#include "app/utils/failure_details.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/network_image.h"
#include "app/widgets/post_view_count.h"
#include "app/widgets/row_state_store.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcUserSearch, "nestova.ui.usersearch")

constexpr int kSearchAvatar = 40;
constexpr int kSearchPad = 16;
constexpr int kReelSpacing = 2;
constexpr int kReelIcon = 18;
constexpr int kReelInset = 6;

// A value that is missing or not text reads as empty; numbers are not converted.
QString searchText(const QJsonObject &map, const QString &key)
{
    const QJsonValue value = map.value(key);
    return value.isString() ? value.toString() : QString();
}

// The id that merges reels: a text id as it is, a numeric one as its number; none when null.
QString reelKey(const QJsonValue &id)
{
    if (id.isString())
        return id.toString();
    // 17 significant digits keep different doubles apart. A numeric 42 becomes "42", the same key
    // as the text "42", so the two forms of one id merge.
    if (id.isDouble())
        return QString::number(id.toDouble(), 'g', 17);
    if (id.isNull() || id.isUndefined())
        return {};
    // Other kinds of value are keyed by their JSON inside an array, as a QJsonDocument holds only
    // an array or object at its top: true becomes "[true]".
    return QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
}

QString reelKey(const PostRef &post)
{
    return reelKey(post->value(QStringLiteral("id")));
}

// The picture of a reel cell: the first of `imageUrls` when that is a non-empty list, else
// `imageUrl`; only a non-empty text counts.
QString reelPicture(const QJsonObject &post)
{
    const QJsonValue urls = post.value(QStringLiteral("imageUrls"));
    // The choice falls on the list as soon as it has an entry: if its first entry is not text, the
    // result is empty and `imageUrl` is not tried.
    const QJsonValue first = urls.isArray() && !urls.toArray().isEmpty() ? urls.toArray().first() : post.value(QStringLiteral("imageUrl"));
    return first.isString() ? first.toString() : QString();
}

QLabel *searchHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The icon is drawn in fixed white rather than a theme colour, since it lies over pictures. The
// label lets the mouse through, so a click on it reaches the cell.
QLabel *searchIconLabel(const QString &icon, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setPixmap(AppFonts::icon(icon, Qt::white, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

// One cell of the reels grid (0.68 wide to high): the picture, or the caption without one; a
// shade from the middle down under the author and the view count; a play mark, and a collection
// mark for a post of several pictures.
class SearchReelCell : public GridCard {
public:
    SearchReelCell(std::function<void(const QString &)> open, QWidget *parent) : GridCard(parent), m_open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
        // Qt does not clear the background of an opaque widget, so paintEvent() has to fill the
        // whole rectangle; otherwise stale pixels could show around the picture or caption.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::TabFocus);
        m_image = new NetworkImage(this);
        m_image->setFit(NetworkImage::Fit::Cover);
        m_image->setFailureIcon(QStringLiteral("image"));
        m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_caption = new ElidedLabel(QString(), 5, this);
        m_caption->setAlignment(Qt::AlignCenter);
        m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_play = searchIconLabel(QStringLiteral("play_arrow"), kReelIcon, this);
        m_collection = searchIconLabel(QStringLiteral("collections"), kReelIcon, this);
    }

    // Cells are reused for other posts, so each part is set or hidden here, whatever the last post
    // left behind. A null post binds as an empty map: no picture, no caption, no name.
    void bind(const QString &id, const QVariant &data, RowStateStore &) override
    {
        const PostRef post = data.value<PostRef>();
        const QJsonObject map = post ? post->map() : QJsonObject();
        setObjectName(QStringLiteral("search-reel-") + id);
        const QString picture = reelPicture(map);
        m_hasPicture = !picture.isEmpty();
        m_image->setVisible(m_hasPicture);
        // Set even when empty, so that the reused cell does not hold on to the address of its last
        // post.
        m_image->setUrl(picture);
        m_caption->setVisible(!m_hasPicture);
        m_caption->setText(m_hasPicture ? QString() : searchText(map, QStringLiteral("caption")));
        const QJsonValue urls = map.value(QStringLiteral("imageUrls"));
        // Two entries or more bring the mark; a list of one looks like a plain single picture.
        m_collection->setVisible(urls.isArray() && urls.toArray().size() > 1);
        const QString username = searchText(map, QStringLiteral("username"));
        setAccessibleName(username.isEmpty() ? QStringLiteral("Open reel") : QStringLiteral("Open reel by @") + username);
        // Recycled cells keep their name and count views while these say the same.
        const bool verified = accountIsVerified(map);
        // Deleting the view also nulls its QPointer, and that is what makes the next check build a
        // new one. A post without a username ends up with no name view at all.
        if (m_name && (username.isEmpty() || m_name->name() != QStringLiteral("@") + username || m_name->isVerified() != verified))
            delete m_name;
        if (!username.isEmpty() && !m_name) {
            QFont font = this->font();
            font.setPixelSize(12);
            font.setBold(true);
            m_name = new VerifiedAccountName(QStringLiteral("@") + username, verified, font, std::nullopt, 1, this);
            QPalette palette = m_name->palette();
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Text, Qt::white);
            m_name->setPalette(palette);
            // The inner label gets the white palette as well, so that the text itself is white on
            // the shade and not in the theme's colour.
            m_name->label()->setPalette(palette);
            m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
            // A child made after its parent is on screen stays hidden until it is shown
            // explicitly; the same holds for the count below.
            m_name->show();
        }
        const double views = UserReelTileKind::viewCountOf(map.value(QStringLiteral("viewCount")));
        if (!m_count || m_count->count() != views) {
            delete m_count;
            m_count = new PostViewCount(views, this);
            m_count->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_count->show();
        }
        // Needed here as well as on resize: a reused cell may keep its size, and then no resize
        // event would place the new name and count.
        place();
    }

    // isVisible() is also false while the cell or one of its parents is hidden, so the result is
    // empty then even if a caption is set.
    QString caption() const { return m_caption->isVisible() ? m_caption->text() : QString(); }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Fills the whole cell, as the opaque attribute demands, and is the ground on which a
        // caption stands when there is no picture.
        painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scheme.surfaceContainerHighest));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must fall inside the cell, so dragging off it before letting go cancels the
        // click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
            m_open(cardId());
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_open) {
            m_open(cardId());
            // Returning without the base call leaves the key event accepted, so a parent does not
            // act on the same key.
            return;
        }
        GridCard::keyPressEvent(event);
    }

private:
    // The shade lies over the picture and under the marks and texts.
    class Shade : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            // The gradient runs in pixels from top to bottom. In a cell 200 high it is clear down
            // to 100, has alpha 100 at 150 and reaches 200 at the lower edge.
            QLinearGradient gradient(0, 0, 0, height());
            gradient.setColorAt(0.5, QColor(0, 0, 0, 0));
            gradient.setColorAt(1.0, QColor(0, 0, 0, 200));
            painter.fillRect(rect(), gradient);
        }
    };

    // Lays out the children by hand and fixes their stacking: each raise() puts a widget on top,
    // so the shade must be raised before the marks, the count and the name. It runs on each bind
    // and resize and has to cope with a missing name or count.
    void place()
    {
        m_image->setGeometry(rect());
        m_caption->setGeometry(rect().adjusted(8, 8, -8, -8));
        // Made on the first layout and kept from then on; later calls only move and raise it.
        if (!m_shade) {
            m_shade = new Shade(this);
            m_shade->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        // Under a caption as well: the white name and count need the dark ground.
        m_shade->setGeometry(rect());
        m_shade->raise();
        m_play->move(width() - kReelInset - kReelIcon, kReelInset);
        m_play->raise();
        m_collection->move(kReelInset, kReelInset);
        m_collection->raise();
        // The texts are stacked upwards from the lower edge. In a cell 200 high, bottom starts at
        // 194; a count 16 high sits at 178 and moves bottom to 176, so a name 18 high starts at
        // 158. Without a count the name takes the lowest place.
        int bottom = height() - kReelInset;
        if (m_count) {
            // Scaled down to fit: a count wider than the cell is cut at its edge.
            const QSize size = m_count->sizeHint();
            const int width = std::min(size.width(), std::max(0, this->width() - 2 * kReelInset));
            m_count->setGeometry(kReelInset, bottom - size.height(), width, size.height());
            m_count->raise();
            bottom -= size.height() + 2;
        }
        if (m_name) {
            const int width = std::max(0, this->width() - 2 * kReelInset);
            const int height = m_name->heightForWidth(width);
            m_name->setGeometry(kReelInset, bottom - height, width, height);
            m_name->raise();
        }
    }

    std::function<void(const QString &)> m_open;
    NetworkImage *m_image;
    ElidedLabel *m_caption;
    QLabel *m_play;
    QLabel *m_collection;
    QPointer<Shade> m_shade;
    // Null while the post has no username. A QPointer, because bind() deletes the view and tests
    // the pointer right afterwards.
    QPointer<VerifiedAccountName> m_name;
    QPointer<PostViewCount> m_count;
    bool m_hasPicture = false;
};

// Tells the grid how high a reel cell is and makes the cells, all with the same open callback. The
// callback gets the id of the card, not its position, as a cell can be bound to another post
// later.
class SearchReelKind : public CardKind {
public:
    explicit SearchReelKind(std::function<void(const QString &)> open) : m_open(std::move(open)) {}

    // The height depends on the width alone, so the post is ignored: at 0.68 wide to high, a width
    // of 136 gives 200.
    int measure(const QVariant &, int width) const override { return int(std::lround(width / UserSearchScreen::kCellAspect)); }
    QString accessibleName(const QVariant &data) const override
    {
        const PostRef post = data.value<PostRef>();
        const QString username = post ? searchText(post->map(), QStringLiteral("username")) : QString();
        // The same wording as bind() gives the cell itself, so both must be changed together.
        return username.isEmpty() ? QStringLiteral("Open reel") : QStringLiteral("Open reel by @") + username;
    }
    GridCard *create(QWidget *parent) const override { return new SearchReelCell(m_open, parent); }

private:
    std::function<void(const QString &)> m_open;
};

// One person of the results: photo (or the person outline), "@username" with the verified mark,
// the display name and a chevron.
class SearchPersonRow : public QWidget {
public:
    // Made for one user and not bound again, unlike the reel cells: redrawPeople() throws the rows
    // away and builds new ones. The children let the mouse through, so that the entire row is one
    // click target.
    SearchPersonRow(const QJsonObject &user, std::function<void()> open, QWidget *parent) : QWidget(parent), m_open(std::move(open))
    {
        setObjectName(QStringLiteral("searchPerson-") + searchText(user, QStringLiteral("id")));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setMinimumHeight(UserSearchScreen::kPersonRowHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(kSearchPad);
        auto *photo = new CachedProfilePhoto(searchText(user, QStringLiteral("photoUrl")), CachedProfilePhoto::Fit::Cover, nullptr, nullptr, this);
        photo->setCircular(true);
        photo->setFixedSize(kSearchAvatar, kSearchAvatar);
        photo->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(photo);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QFont bold = font();
        bold.setBold(true);
        auto *title = new VerifiedAccountName(QStringLiteral("@") + searchText(user, QStringLiteral("username")), accountIsVerified(user), bold,
                                              std::nullopt, 1, this);
        title->setObjectName(QStringLiteral("searchPersonTitle"));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(title);
        auto *subtitle = new ElidedLabel(searchText(user, QStringLiteral("displayName")), 1, this);
        subtitle->setObjectName(QStringLiteral("searchPersonSubtitle"));
        subtitle->setProperty("textStyle", "muted");
        subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(subtitle);
        // The stretch gives the texts all spare width, which keeps the chevron at the far edge.
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(this);
        chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        ThemeFollower::follow(chevron, [chevron](const MaterialTheme &theme) {
            chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24).pixmap(24, 24));
        });
        row->addWidget(chevron);
        setAccessibleName(QStringLiteral("@") + searchText(user, QStringLiteral("username")));
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
            m_open();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_open) {
            m_open();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void()> m_open;
};

// A random text sent with each reels request. It is drawn at construction and on refresh(), and
// stays the same between pages and when the query changes.
QString newSeed()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// Builds the widgets, then the loader and the debouncer, and only then draws and loads, because
// redraw() reads both of them. Without an api passed in, the screen makes its own.
UserSearchScreen::UserSearchScreen(std::shared_ptr<SocialApi> api, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()), m_seed(newSeed())
{
    setObjectName(QStringLiteral("userSearchScreen"));
    auto *bar = new AppBar(kTitle);
    bar->setCenterTitle(true);
    setAppBar(bar);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_field = new QLineEdit(body);
    m_field->setObjectName(QStringLiteral("userSearchField"));
    m_field->setPlaceholderText(kHint);
    m_field->setMaxLength(kMaxQueryLength);
    m_field->setClearButtonEnabled(false);
    auto *searchIcon = new QAction(m_field);
    m_field->addAction(searchIcon, QLineEdit::LeadingPosition);
    m_clear = new QAction(m_field);
    m_clear->setToolTip(kClearText);
    m_clear->setText(kClearText);
    m_clear->setVisible(false);
    m_field->addAction(m_clear, QLineEdit::TrailingPosition);
    ThemeFollower::follow(m_field, [searchIcon, this](const MaterialTheme &theme) {
        const QColor colour = QColor::fromRgba(theme.scheme.onSurfaceVariant);
        searchIcon->setIcon(AppFonts::icon(QStringLiteral("search"), colour, 20));
        m_clear->setIcon(AppFonts::icon(QStringLiteral("close"), colour, 20));
    });
    connect(m_clear, &QAction::triggered, this, [this] {
        m_field->clear(); // runs `changed` with the empty text
        m_field->clearFocus();
    });
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_clear->setVisible(!text.isEmpty());
        changed(text);
    });
    // Enter does not wait for the debounce. The query is already up to date, as changed() ran on
    // the last edit, and refresh() cancels the pending timer.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { startDetached(refresh()); });
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setContentsMargins(kSearchPad, 8, kSearchPad, 8);
    fieldRow->addWidget(m_field);
    column->addLayout(fieldRow);

    m_bar = new SkeletonLoadingBar(2, body);
    m_bar->setObjectName(QStringLiteral("userSearchLoading"));
    column->addWidget(m_bar);

    QPointer<UserSearchScreen> self(this);
    // The cells hold copies of this callback, so it guards the screen with a QPointer instead of a
    // bare `this`. The id is looked up at the moment of the click because a reload may have moved
    // the post or removed it, in which case nothing opens.
    m_tiles = std::make_shared<SearchReelKind>([self](const QString &id) {
        if (!self)
            return;
        for (int i = 0; i < self->m_reels.size(); ++i)
            if (reelKey(self->m_reels[i]) == id) {
                startDetached(self->tile(i));
                return;
            }
    });
    m_grid = new CardGridView(m_tiles);
    m_grid->setObjectName(QStringLiteral("userSearchGrid"));
    m_grid->setSpacing(kReelSpacing);
    m_grid->setSideMargin(0);
    m_grid->setBackgroundMeasuring(false); // cells take their height from their width
    m_grid->setColumnRule([](int width) { return columnsFor(width); });

    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("userSearchHeader"));
    auto *header = new QVBoxLayout(m_header);
    header->setContentsMargins(kSearchPad, 8, kSearchPad, 8);
    header->setSpacing(8);
    m_accountsHeading = searchHeading(kAccountsHeading, m_header);
    header->addWidget(m_accountsHeading);
    m_peopleText = new QLabel(m_header);
    m_peopleText->setObjectName(QStringLiteral("userSearchPeopleText"));
    // The text can carry failure details; plain format keeps Qt from taking markup in them for
    // rich text.
    m_peopleText->setTextFormat(Qt::PlainText);
    m_peopleText->setWordWrap(true);
    header->addWidget(m_peopleText);
    m_peopleList = new QWidget(m_header);
    m_peopleList->setObjectName(QStringLiteral("userSearchPeople"));
    m_peopleLayout = new QVBoxLayout(m_peopleList);
    m_peopleLayout->setContentsMargins(0, 0, 0, 0);
    m_peopleLayout->setSpacing(0);
    header->addWidget(m_peopleList);
    m_reelsHeading = searchHeading(kExploreHeading, m_header);
    m_reelsHeading->setObjectName(QStringLiteral("userSearchReelsHeading"));
    header->addWidget(m_reelsHeading);
    m_reelsText = new QLabel(m_header);
    m_reelsText->setObjectName(QStringLiteral("userSearchReelsText"));
    m_reelsText->setTextFormat(Qt::PlainText);
    m_reelsText->setWordWrap(true);
    header->addWidget(m_reelsText);
    m_grid->setHeader(m_header);

    m_more = new ScreenBase;
    m_more->setObjectName(QStringLiteral("userSearchMore"));
    m_more->setSkeleton(SkeletonLayout::grid, 2);
    // Starts on an empty content widget and hidden; redraw() switches it to the skeleton while a
    // next page loads.
    m_more->showContent(new QWidget);
    m_more->hide();
    m_grid->setFooter(m_more);

    m_loader = new PagedLoader([this](QString cursor) { return fetchReels(std::move(cursor)); }, this);
    // Any new load, first page or next, wipes the last reels failure, so its text goes as soon as
    // the loader starts.
    connect(m_loader, &PagedLoader::started, this, [this] {
        m_reelsError.reset();
        redraw();
    });
    connect(m_loader, &PagedLoader::runningChanged, this, &UserSearchScreen::redraw);

    m_refresh = new SkeletonRefreshIndicator(m_grid, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->refresh();
    });
    column->addWidget(m_refresh, 1);
    setBody(body);

    // The timer must exist before the scroll signal is connected and before the first redraw(),
    // since scrolled() and reelsLoading() both ask whether it is pending.
    m_debounce = new Debouncer(std::chrono::milliseconds(kDebounceMs), [this] { runDebounced(); }, this);
    connect(m_grid, &CardGridView::distanceFromEndChanged, this, [this](int) { scrolled(); });

    redrawPeople();
    redraw();
    // The first listing is loaded straight away under the starting ticket, without the debounce
    // that typing goes through.
    startDetached(loadReels(m_requests.current(), QString(), false));
}

UserSearchScreen::~UserSearchScreen()
{
    // Every reply still on its way is dropped.
    m_requests.next();
    // The timer's callback holds a bare `this`, so it must not fire any more.
    m_debounce->cancel();
}

// Trims first and then takes off a single leading "@": "  @ann " gives "ann", "@@ann" gives
// "@ann". A lone "@" gives the empty query, which counts as no search.
QString UserSearchScreen::queryOf(const QString &text)
{
    QString query = text.trimmed();
    if (query.startsWith(QLatin1Char('@')))
        query.remove(0, 1);
    return query;
}

int UserSearchScreen::columnsFor(int width)
{
    // Whole division: three and a half cell widths give 3 columns before clamping. A width under
    // one cell gives 0, and the lower bound then decides.
    return std::clamp(width / kCellWidth, kMinColumns, kMaxColumns);
}

// Joins a page to the held reels by id. Held posts keep their index and new ones go to the end,
// which showReels() relies on. Held ids 1, 2 and a page of 2, 3 give 1, 2, 3, with 2 in its newer
// form. Entries that are no objects or have no id are skipped.
QList<PostRef> UserSearchScreen::mergeReels(const QList<PostRef> &held, const QJsonArray &page)
{
    QList<PostRef> reels = held;
    reels.reserve(held.size() + page.size());
    QHash<QString, int> at;
    at.reserve(held.size() + page.size());
    for (int i = 0; i < reels.size(); ++i)
        at.insert(reelKey(reels[i]), i);
    for (const QJsonValue &entry : page) {
        if (!entry.isObject())
            continue;
        const QJsonObject post = entry.toObject();
        const QJsonValue id = post.value(QStringLiteral("id"));
        if (id.isNull() || id.isUndefined())
            continue;
        const QString key = reelKey(id);
        const auto found = at.constFind(key);
        if (found != at.constEnd()) {
            // A new record in the old place; showReels() finds it by comparing the records at the
            // same index. The later copy also wins when a page repeats an id.
            reels[*found] = PostRecord::make(post);
            continue;
        }
        // The current size is the index the post gets from the append below, so a repeat further
        // on in the page finds it.
        at.insert(key, int(reels.size()));
        reels.append(PostRecord::make(post));
    }
    return reels;
}

// Runs on each edit of the field. The new ticket outdates people replies on their way, and the
// lists are emptied at once, so results of the old text do not stand under the new one.
void UserSearchScreen::changed(const QString &text)
{
    m_debounce->cancel();
    m_requests.next();
    m_loader->clear(); // a page of the old query never joins the new list
    m_query = queryOf(text);
    m_people.clear();
    m_reels.clear();
    m_peopleError.reset();
    m_reelsError.reset();
    m_grid->setItems({}); // also back to the top
    // Triggered before the redraw: a pending debounce counts as loading, so the bar shows at once
    // and the text for an empty reels list stays away.
    m_debounce->trigger();
    redrawPeople();
    redraw();
}

void UserSearchScreen::runDebounced()
{
    // Takes the ticket that changed() has already drawn instead of a new one, so the people search
    // and the reels page belong to the same edit.
    const quint64 ticket = m_requests.current();
    const QString query = m_query;
    if (!query.isEmpty())
        startDetached(search(ticket, query));
    // Runs for an empty query too, which brings back the reels listed without a search.
    startDetached(loadReels(ticket, query, false));
}

// Loads both lists again under a new ticket and seed. Unlike changed(), it leaves the old people
// and reels on screen until the replies replace them.
QCoro::Task<> UserSearchScreen::refresh()
{
    m_debounce->cancel();
    const quint64 ticket = m_requests.next();
    m_seed = newSeed();
    m_peopleError.reset();
    m_reelsError.reset();
    redrawPeople();
    redraw();
    const QString query = m_query;
    QPointer<UserSearchScreen> self(this);
    std::optional<QCoro::Task<>> people;
    // QCoro tasks start when they are called, so the people search and the reels page run side by
    // side. The awaits below only hold refresh() open until both are done, and they touch no
    // member, as the screen may be gone by then.
    if (!query.isEmpty())
        people.emplace(search(ticket, query));
    auto reels = loadReels(ticket, query, false);
    if (people)
        co_await *people;
    co_await reels;
}

// The failure is kept in a local until it is known that the screen still exists and the ticket is
// current; an outdated failure is dropped like an outdated result. When a search fails, the people
// shown before stay in place under the error text.
QCoro::Task<> UserSearchScreen::search(quint64 ticket, QString query)
{
    QPointer<UserSearchScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    std::optional<QList<QJsonObject>> found;
    std::exception_ptr failure;
    try {
        found = co_await api->search(query);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_requests.isCurrent(ticket))
        co_return;
    if (failure) {
        m_peopleError = chatFailureDetails(failure);
        qCDebug(lcUserSearch) << "people search failed:" << *m_peopleError;
    } else {
        m_people = *found;
    }
    // Recorded after a failure as well as a success, as either one answers the ticket.
    m_peopleAnswered = ticket;
    redrawPeople();
    redraw();
}

std::optional<QString> UserSearchScreen::nextCursor() const
{
    return m_loader->hasMore() ? std::optional<QString>(m_loader->cursor()) : std::nullopt;
}

bool UserSearchScreen::reelsLoading() const
{
    // The wait for the debounce counts as loading, so the time between a keystroke and its request
    // does not look like an empty result. Next pages are reported by loadingMore() instead.
    return m_debounce->isPending() || m_loader->isReloading();
}

QWidget *UserSearchScreen::moreIndicator() const
{
    return m_more;
}

bool UserSearchScreen::loadingMore() const
{
    return m_loader->isLoadingNext();
}

// Fetches one page for the loader; an empty cursor means the first page and is sent as none. A
// failed call is not caught here: it reaches loadReels() as the answer's failure.
QCoro::Task<LoadedPage> UserSearchScreen::fetchReels(QString cursor)
{
    QPointer<UserSearchScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    const std::optional<QString> sent = cursor.isEmpty() ? std::nullopt : std::optional<QString>(cursor);
    const QJsonObject reply = co_await api->explorePosts(sent, m_reelsQuery, m_seed);
    LoadedPage page;
    const QJsonValue next = reply.value(QStringLiteral("nextCursor"));
    // A cursor that comes back as sent ends the paging.
    if (next.isString() && next.toString() != cursor)
        page.nextCursor = next.toString();
    // m_pages belongs to the screen, so it is used only if that outlived the request. The whole
    // posts array is filed as one row, which loadReels() reads back as value 0.
    if (self)
        page.items = m_pages.file({reply.value(QStringLiteral("posts")).toArray()});
    co_return page;
}

QCoro::Task<> UserSearchScreen::loadReels(quint64 ticket, QString query, bool next)
{
    // After a failed page no next one is asked for, or scrolling would repeat the failing request.
    // A new query or a refresh resets the error and lets paging go on.
    if (!m_requests.isCurrent(ticket) || (next && m_reelsError))
        co_return;
    QPointer<UserSearchScreen> self(this);
    m_reelsQuery = std::move(query); // read by the fetch, which the loader starts at once
    auto pending = next ? m_loader->next() : m_loader->reload();
    const PagedLoader::Answer answer = co_await std::move(pending);
    if (!self || !answer.current)
        co_return; // nothing to ask, or a newer load runs
    if (answer.failure) {
        m_reelsError = chatFailureDetails(answer.failure);
        qCDebug(lcUserSearch) << "reels page failed:" << *m_reelsError;
    } else {
        // The list from before the merge lets showReels() tell replaced posts from added ones.
        const QList<PostRef> before = m_reels;
        // A first page is merged into an empty list instead of being taken as it is, so that
        // repeats and entries without an id are dropped there too.
        m_reels = mergeReels(next ? m_reels : QList<PostRef>(), m_pages.read(answer.page->items).value(0));
        showReels(!next, before);
    }
    redraw();
    // A page that leaves the grid short of the window asks for the next at once.
    scrolled();
}

// On a reset the grid gets all items anew. For a next page it is told only the differences, so the
// cards already there stay: indexes below `before` hold the same ids and are updated if their
// record changed, and the rest is appended in one go.
void UserSearchScreen::showReels(bool reset, const QList<PostRef> &before)
{
    QList<GridItem> items;
    items.reserve(m_reels.size());
    if (reset) {
        for (const PostRef &post : std::as_const(m_reels))
            items.append(GridItem{reelKey(post), QVariant::fromValue(post)});
        m_grid->setItems(items);
        return;
    }
    for (int i = 0; i < m_reels.size(); ++i) {
        if (i < before.size()) {
            if (m_reels[i] != before[i])
                m_grid->updateItem(reelKey(m_reels[i]), QVariant::fromValue(m_reels[i]));
        } else {
            items.append(GridItem{reelKey(m_reels[i]), QVariant::fromValue(m_reels[i])});
        }
    }
    if (!items.isEmpty())
        m_grid->appendItems(items);
}

void UserSearchScreen::scrolled()
{
    const int remaining = std::max(0, m_grid->distanceFromEnd());
    // Each condition blocks a wasted or repeated request: enough reels still below, no further
    // page, a load already running, a query about to change, or an earlier failure.
    if (remaining < kLoadMoreExtent && m_loader->hasMore() && !m_loader->isRunning() && !m_debounce->isPending() && !m_reelsError)
        startDetached(loadReels(m_requests.current(), m_query, true));
}

// Opens the full-screen viewer on the reels loaded so far. Cursor, query and seed go along, so
// that the viewer has what it needs to ask for the pages that follow.
QCoro::Task<> UserSearchScreen::tile(int index)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || index < 0 || index >= m_reels.size())
        co_return;
    m_field->clearFocus();
    FullScreenReelsOptions options;
    options.nextCursor = nextCursor();
    options.query = m_query;
    options.seed = m_seed;
    QPointer<UserSearchScreen> self(this);
    co_await navigator->push(new FullScreenReelsView(m_api, m_reels, index, options), QStringLiteral("FullScreenReelsView"));
    // The screen can be destroyed during the await, hence the check before the grid is touched.
    if (self)
        m_grid->remeasure();
}

void UserSearchScreen::profile(const QJsonObject &user)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    const QJsonValue id = user.value(QStringLiteral("id"));
    // A numeric id is written the same way as in reelKey(), so 42 becomes "42"; an id that is
    // neither number nor text gives an empty user id.
    const QString userId = id.isDouble() ? QString::number(id.toDouble(), 'g', 17) : id.toString();
    auto *page = new UserReelsScreen(m_api, userId, user.value(QStringLiteral("username")).toString());
    // The navigator and the page are passed as parameters because a coroutine copies those into
    // its frame. Captures would live in the temporary lambda, which is gone before the coroutine
    // ends.
    startDetached([](Navigator *nav, QWidget *page) -> QCoro::Task<> { co_await nav->push(page, QStringLiteral("UserReelsScreen")); }(
        navigator, page));
}

void UserSearchScreen::redrawPeople()
{
    clearLayout(m_peopleLayout);
    QPointer<UserSearchScreen> self(this);
    for (const QJsonObject &user : std::as_const(m_people)) {
        // The row keeps its own copy of the user, so it does not depend on m_people, which a new
        // search replaces.
        m_peopleLayout->addWidget(new SearchPersonRow(user, [self, user] {
            if (self)
                self->profile(user);
        }, m_peopleList));
    }
}

// Sets all texts and visibilities from the current state, so it can be called after any change and
// in any state. A failure's text comes before the one for an empty list, and that one waits until
// loading is over.
void UserSearchScreen::redraw()
{
    const bool searching = !m_query.isEmpty();
    m_bar->setVisible(peopleLoading() || reelsLoading());
    m_accountsHeading->setVisible(searching);
    QString peopleText;
    if (searching && m_peopleError)
        peopleText = *m_peopleError + kPullText;
    else if (searching && !peopleLoading() && m_people.isEmpty())
        peopleText = kNoAccountsText;
    m_peopleText->setText(peopleText);
    m_peopleText->setVisible(!peopleText.isEmpty());
    m_peopleList->setVisible(searching && !m_people.isEmpty());
    m_reelsHeading->setText(searching ? kReelsHeading : kExploreHeading);
    QString reelsText;
    if (m_reelsError)
        reelsText = *m_reelsError + kPullText;
    else if (!reelsLoading() && m_reels.isEmpty())
        reelsText = searching ? kNoMatchingReelsText : kNoReelsText;
    m_reelsText->setText(reelsText);
    m_reelsText->setAlignment(m_reelsError ? Qt::AlignLeft : Qt::AlignCenter);
    m_reelsText->setVisible(!reelsText.isEmpty());
    const bool more = loadingMore();
    // The skeleton is replaced by an empty widget only when it was showing, so that other redraws
    // do not make a new widget each time.
    if (more)
        m_more->showLoading();
    else if (m_more->state() == ScreenBase::State::loading)
        m_more->showContent(new QWidget);
    m_more->setVisible(more);
}

} // namespace nestova
