/*
 * Turns a fixed catalogue into a page of tappable cards. The constructor builds a header and calls
 * section(), which makes a tile for each requested key the catalogue knows and hands the tiles to
 * a grid. A click or key press on a tile ends in tap(), whose callback leads to open(), and that
 * pushes the page for the key. The grid has no QLayout: it measures and places its tiles itself
 * and reports a height for each width, so the layout around it can give it enough room. Theme
 * colours and icons are applied only inside ThemeFollower callbacks.
 */
#include "app/screens/expansion/explore_screen.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/expansion/creator_studio_screen.h"
#include "app/screens/expansion/feature_page.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

QLabel *wrapped(const QString &text, const QString &name = QString())
{
    auto *label = new QLabel(text);
    // Plain text stops QLabel from detecting markup, so a text such as "<b>" is shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

void makeBold(QLabel *label)
{
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // Appended to the label's present sheet, which must therefore be empty or end in a semicolon.
    // A later setStyleSheet() on the label replaces the weight set here.
    label->setStyleSheet(label->styleSheet() + QStringLiteral("font-weight: 700;"));
}

} // namespace

const QList<ExploreEntry> &exploreCatalogue()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The key ties an entry to section() and open(): an entry whose key open() does not
    // handle gives a tile that does nothing.
    static const QList<ExploreEntry> catalogue{
        {QStringLiteral("studio"), QStringLiteral("Creator Studio"), QStringLiteral("Coming soon · Video editing tools"),
         QStringLiteral("movie_creation")},
    };
    return catalogue;
}

// ---- ExploreTile ----

ExploreTile::ExploreTile(ExploreEntry entry, std::function<void()> onTap, QWidget *parent)
    : QFrame(parent), m_entry(std::move(entry)), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("exploreTile"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    // Without a focus policy the tile could not be reached with Tab and keyPressEvent() would get
    // no keys.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(m_entry.title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 12, 14);
    row->setSpacing(14);
    auto *box = new QLabel(this);
    box->setObjectName(QStringLiteral("exploreTileIcon"));
    box->setFixedSize(44, 44);
    box->setAlignment(Qt::AlignCenter);
    row->addWidget(box, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = wrapped(m_entry.title, QStringLiteral("exploreTileTitle"));
    makeBold(title);
    texts->addWidget(title);
    QLabel *subtitle = wrapped(m_entry.subtitle, QStringLiteral("exploreTileSubtitle"));
    texts->addWidget(subtitle);
    // Stretch 1 gives the texts all the width that the icon box and the arrow leave, which keeps
    // the arrow at the right edge.
    row->addLayout(texts, 1);
    auto *arrow = new QLabel(this);
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    // The captured labels are children of the tile, so the raw pointers are valid as long as the
    // tile is.
    ThemeFollower::follow(this, [this, box, subtitle, arrow](const MaterialTheme &theme) {
        const QRgb muted = CampusPalette::fromTheme(theme).muted();
        // QLabel derives from QFrame, so a selector without the object name would draw the border
        // round the tile's labels too.
        setStyleSheet(QStringLiteral("QFrame#exploreTile { border: 1px solid %1; border-radius: 16px; background: %2; }")
                          .arg(ThemeStyle::css(theme.scheme.outlineVariant), ThemeStyle::css(theme.scheme.surfaceContainerLow)));
        QColor tint = QColor::fromRgba(theme.scheme.primary);
        tint.setAlphaF(0.12);
        // rgba() carries the 12 % alpha into the style sheet; rgb() would give the opaque primary
        // colour.
        box->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;").arg(ThemeStyle::css(tint.rgba())));
        box->setPixmap(AppFonts::icon(m_entry.icon, QColor::fromRgba(theme.scheme.primary), 24).pixmap(24, 24));
        subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(muted)));
        arrow->setPixmap(AppFonts::icon(QStringLiteral("arrow_forward"), QColor::fromRgba(muted), 20).pixmap(20, 20));
    });
}

void ExploreTile::tap()
{
    // Calling an empty std::function throws, so a tile without an action ignores the tap.
    if (m_onTap)
        m_onTap();
}

void ExploreTile::mouseReleaseEvent(QMouseEvent *event)
{
    // The release goes to the tile where the button went down even if the pointer has left it. The
    // rect() test lets the user cancel by dragging off the card.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        tap();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ExploreTile::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        event->accept();
        tap();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- ExploreGrid ----

ExploreGrid::ExploreGrid(QList<QWidget *> tiles, QWidget *parent) : QWidget(parent), m_tiles(std::move(tiles))
{
    // Makes the grid the owner of the tiles; place() then sets their geometry relative to it.
    for (QWidget *tile : std::as_const(m_tiles))
        tile->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measuring and placing share this one routine, so the height reported to the parent layout and
// the real positions follow the same arithmetic.
int ExploreGrid::place(int width, bool apply) const
{
    const int columns = columnsFor(width);
    // With two columns at 700 px a tile is (700 - 12) / 2 = 344 px wide and the second starts at
    // 344 + 12 = 356. At 701 px the division rounds down and one pixel stays free at the right.
    const int tileWidth = std::max(0, (width - kGap * (columns - 1)) / columns);
    int y = 0;
    for (int start = 0; start < m_tiles.size(); start += columns) {
        int rowHeight = 0;
        for (int i = start; i < std::min<int>(start + columns, m_tiles.size()); ++i) {
            QWidget *tile = m_tiles[i];
            int height = tile->hasHeightForWidth() ? tile->heightForWidth(tileWidth) : tile->sizeHint().height();
            // Applies the height limits set on the tile itself.
            height = std::clamp(height, tile->minimumHeight(), tile->maximumHeight());
            rowHeight = std::max(rowHeight, height);
        }
        // A second pass, because the row height is known only after every tile of the row was
        // measured. Each tile gets the full row height, so neighbours end level.
        for (int i = start; i < std::min<int>(start + columns, m_tiles.size()); ++i) {
            if (apply)
                m_tiles[i]->setGeometry((i - start) * (tileWidth + kGap), y, tileWidth, rowHeight);
        }
        y += rowHeight + kGap;
    }
    // Each row adds a gap below it, so the last one is taken off: rows of 80 and 60 px give y =
    // 92, then 164, and a result of 152. An empty grid takes 0 rather than -12.
    return m_tiles.isEmpty() ? 0 : y - kGap;
}

int ExploreGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize ExploreGrid::sizeHint() const
{
    // Measuring at 320 px or more keeps a very narrow grid from asking for the great height of
    // heavily wrapped text.
    const int width = std::max(this->width(), 320);
    return QSize(width, heightForWidth(width));
}

QSize ExploreGrid::minimumSizeHint() const
{
    // A minimum width of 0 lets the grid shrink freely, while the height still follows the current
    // width.
    return QSize(0, heightForWidth(std::max(width(), 1)));
}

void ExploreGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int height = place(width(), true);
    // Asks the parent layout for a new height only on a mismatch; asking on every resize could
    // keep the layout running without end.
    if (height != this->height())
        updateGeometry();
}

// ---- ExploreScreen ----

ExploreScreen::ExploreScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent) : QWidget(parent), m_api(std::move(api))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *header = new QFrame;
    header->setObjectName(QStringLiteral("exploreHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 20, 20, 20);
    headerLayout->setSpacing(8);
    auto *icon = new QLabel;
    ThemeFollower::follow(header, [header, icon](const MaterialTheme &theme) {
        // The QLabel rule reaches the header's child labels, so the lead and the text below need
        // no theme callback of their own.
        header->setStyleSheet(QStringLiteral("QFrame#exploreHeader { background: %1; border-radius: 20px; } QLabel { color: %2; }")
                                  .arg(ThemeStyle::css(theme.scheme.primaryContainer), ThemeStyle::css(theme.scheme.onPrimaryContainer)));
        icon->setPixmap(AppFonts::icon(QStringLiteral("explore"), QColor::fromRgba(theme.scheme.onPrimaryContainer), 32).pixmap(32, 32));
    });
    headerLayout->addWidget(icon);
    QLabel *lead = wrapped(QStringLiteral("More to campus life."), QStringLiteral("exploreLead"));
    makeBold(lead);
    headerLayout->addWidget(lead);
    headerLayout->addWidget(wrapped(QStringLiteral("Creator Studio is being redesigned for video editing."),
                                    QStringLiteral("exploreText")));

    m_page = new FeaturePage(kTitle, {header, section({QStringLiteral("studio")})}, this);
    layout->addWidget(m_page);
}

QWidget *ExploreScreen::section(const QStringList &keys)
{
    auto *holder = new QWidget;
    auto *list = new QVBoxLayout(holder);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    list->addWidget(new SectionTitle(QStringLiteral("Create & grow")));
    QList<QWidget *> tiles;
    QPointer self(this);
    for (const QString &key : keys) {
        // Tiles follow the order of `keys`, not of the catalogue. A key the catalogue lacks gives
        // no tile, and a repeated key gives a repeated tile.
        for (const ExploreEntry &entry : exploreCatalogue()) {
            if (entry.key == key)
                tiles.append(new ExploreTile(entry, [self, key] {
                    if (self)
                        self->open(key);
                }));
        }
    }
    // Overwritten by every call, so grid() returns the grid of the section built last.
    m_grid = new ExploreGrid(tiles);
    list->addWidget(m_grid);
    return holder;
}

void ExploreScreen::open(const QString &key)
{
    // Other keys are ignored.
    if (key == QLatin1String("studio"))
        startDetached([](QPointer<ExploreScreen> self) -> QCoro::Task<> {
            if (self)
                co_await pushPage(self, new CreatorStudioScreen);
        }(QPointer<ExploreScreen>(this)));
}

} // namespace nestova
