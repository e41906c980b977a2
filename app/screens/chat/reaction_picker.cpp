/*
 * Offers a sheet of emoji in category tabs with recents and search, and returns the one picked.
 * pickReactionEmoji() sizes the sheet, shows it and waits for its result. Inside, the tabs and the
 * search field both decide what the one EmojiGrid shows, through showTab() and setSearchText().
 * The grid paints and hit-tests its cells itself and emits chosen(); the sheet then records the
 * emoji as recent, passes it on and pops its route with it. Glyphs come from the shared
 * EmojiGlyphs, which also prepares them ahead of scrolling.
 */
#include "app/screens/chat/reaction_picker.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/screens/chat/emoji_glyphs.h"
#include "engine/app_fonts.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// A press held at least this many milliseconds offers the skin tones on release instead of
// choosing the emoji.
constexpr qint64 kEmojiLongPressMs = 500;
// The cells of the first screen, which the first paint draws itself.
constexpr qsizetype kFirstScreenCells = 10 * 9;

// The category bar's icons: recents, then the catalogue's categories.
const QStringList &categoryIcons()
{
    // The order is tied to showTab(): index 0 is the recents and index n shows category n - 1, so
    // "pets" at index 2 stands for category 1. An icon added or moved here has to match the
    // catalogue's categories.
    static const QStringList icons{QStringLiteral("schedule"),      QStringLiteral("emoji_emotions"),
                                   QStringLiteral("pets"),          QStringLiteral("fastfood"),
                                   QStringLiteral("directions_run"), QStringLiteral("location_city"),
                                   QStringLiteral("lightbulb"),     QStringLiteral("emoji_symbols"),
                                   QStringLiteral("flag")};
    return icons;
}

} // namespace

// ---- EmojiGrid ----

EmojiGrid::EmojiGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emojiGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth(), and the grid would not grow with
    // its number of rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Fills the grid either from catalogue entries or from plain texts; when there are plain texts,
// textAt() reads those. The entries are kept as bare pointers, so the catalogue they point into
// has to outlive the grid's use of them.
void EmojiGrid::setEmoji(QList<const EmojiCatalogue::Emoji *> emoji, QStringList plain)
{
    m_emoji = std::move(emoji);
    m_plain = std::move(plain);
    // The number of cells decides the height, so the layout has to ask for the size again, not
    // just repaint.
    updateGeometry();
    update();
}

void EmojiGrid::setColumns(int columns)
{
    // At least one column, because the cell arithmetic divides by this number.
    m_columns = std::max(1, columns);
    updateGeometry();
    update();
}

QString EmojiGrid::textAt(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_plain.isEmpty() ? m_emoji.at(index)->text : m_plain.at(index);
}

QRect EmojiGrid::cellRect(int index) const
{
    // Cells are squares with whole-pixel sides. A width of 365 with 8 columns gives 45, leaving 5
    // pixels unused at the right; index 10 is then row 1, column 2, at (90, 45). Painting and
    // hit-testing use the same formula and must stay in step with it.
    const int cell = std::max(1, width() / m_columns);
    return QRect((index % m_columns) * cell, (index / m_columns) * cell, cell, cell);
}

int EmojiGrid::heightForWidth(int width) const
{
    const int cell = std::max(1, width / m_columns);
    // Rounds the rows up: 17 emoji in 8 columns make (17 + 7) / 8 = 3 rows, the last holding a
    // single emoji.
    return ((count() + m_columns - 1) / m_columns) * cell;
}

QSize EmojiGrid::sizeHint() const
{
    return QSize(m_columns * 48, heightForWidth(m_columns * 48));
}

QFont EmojiGrid::emojiFont() const
{
    QFont font = this->font();
    font.setPixelSize(kEmojiSize);
    return font;
}

void EmojiGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scheme.surface));
    const int cell = std::max(1, width() / m_columns);
    // Only the rows in the exposed area are drawn; their new glyphs are rendered together.
    const int firstRow = std::max(0, event->rect().top() / cell);
    const int lastRow = event->rect().bottom() / cell;
    // With cells of 45 pixels, 8 columns and an exposed area from y 100 to 299, rows 2 to 6 are
    // drawn: indexes 16 up to, but not including, 56, or fewer when the list ends earlier.
    const int first = firstRow * m_columns;
    const int end = std::min(count(), (lastRow + 1) * m_columns);
    if (first >= end)
        return;
    QStringList texts;
    texts.reserve(end - first);
    for (int index = first; index < end; ++index)
        texts << textAt(index);
    const QList<QPixmap> glyphs = EmojiGlyphs::shared().draw(texts, emojiFont(), devicePixelRatioF());
    for (int index = first; index < end; ++index) {
        const QPixmap &glyph = glyphs[index - first];
        // On a dense screen a glyph holds more pixels than it covers, so the logical size is used
        // for centring: 56 pixels at a ratio of 2 count as 28.
        const QSizeF size = glyph.deviceIndependentSize();
        const QRect box = cellRect(index);
        // QRect::center() gives a whole pixel, hence the added half: a 45-pixel cell starting at 0
        // has its centre at 22, while its true middle is 22.5.
        painter.drawPixmap(QPointF(box.center().x() + 0.5 - size.width() / 2, box.center().y() + 0.5 - size.height() / 2),
                           glyph);
    }
}

int EmojiGrid::indexAt(QPoint point) const
{
    const int cell = std::max(1, width() / m_columns);
    const int column = point.x() / cell;
    // Negative points need their own test, because integer division rounds towards zero and x = -3
    // would land in column 0. The column test rejects the unused strip at the right: with cells of
    // 45 and 8 columns, x = 362 gives column 8.
    if (point.x() < 0 || point.y() < 0 || column >= m_columns)
        return -1;
    const int index = (point.y() / cell) * m_columns + column;
    return index < count() ? index : -1;
}

void EmojiGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The monotonic clock is used so that a change of the system time cannot turn a short
        // press into a long one.
        m_pressedAt = Clock::current().monotonicMs();
        m_pressedIndex = indexAt(event->position().toPoint());
    }
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int index = indexAt(event->position().toPoint());
    // The length of the press is judged only here, on release; no timer runs meanwhile. A value of
    // -1 in m_pressedAt means that no press is being timed.
    const bool longPress = m_pressedAt >= 0 && Clock::current().monotonicMs() - m_pressedAt >= kEmojiLongPressMs;
    m_pressedAt = -1;
    // Releasing over another cell, or outside them all, chooses nothing, so a press can be
    // cancelled by moving away.
    if (index < 0 || index != m_pressedIndex)
        return;
    // The test of m_plain must come before m_emoji.at(): when recents are shown m_emoji is empty
    // and the index would be out of range. Recents, and emoji without tones, are therefore chosen
    // directly even after a long press.
    if (longPress && m_plain.isEmpty() && !m_emoji.at(index)->skinTones.isEmpty()) {
        offerSkinTones(index, event->globalPosition().toPoint());
        return;
    }
    Q_EMIT chosen(textAt(index));
}

// Gives the context menu gesture, such as a right click, the same tones without a long press.
// Where there are none to offer, it does nothing.
void EmojiGrid::contextMenuEvent(QContextMenuEvent *event)
{
    const int index = indexAt(event->pos());
    if (index >= 0 && m_plain.isEmpty() && !m_emoji.at(index)->skinTones.isEmpty())
        offerSkinTones(index, event->globalPos());
}

void EmojiGrid::offerSkinTones(int index, QPoint at)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("skinTones"));
    // The menu is a child of the grid, so without this each closed menu would stay in memory until
    // the grid itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QFont font = menu->font();
    font.setPixelSize(22);
    menu->setFont(font);
    const EmojiCatalogue::Emoji *emoji = m_emoji.at(index);
    // The emoji's base form comes first, so it can still be picked from the menu. A pick emits the
    // same chosen() signal as a click on a cell.
    for (const QString &text : QStringList{emoji->text} + emoji->skinTones)
        menu->addAction(text, this, [this, text] { Q_EMIT chosen(text); });
    menu->popup(at);
}

// ---- ReactionPickerSheet ----

ReactionPickerSheet::ReactionPickerSheet(const EmojiCatalogue &catalogue, int windowWidth, int windowHeight,
                                         QWidget *parent)
    : QWidget(parent), m_catalogue(catalogue)
{
    setObjectName(QStringLiteral("reactionPicker"));
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    // Only stored here; pickReactionEmoji() reads it back to work out how much of the window the
    // sheet takes.
    m_sheetHeight = reactionPickerHeight(windowHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 8, 4);
    auto *title = new QLabel(kTitle);
    title->setProperty("textStyle", "title");
    header->addWidget(title, 1);
    m_close = new QToolButton;
    m_close->setObjectName(QStringLiteral("closeEmojiPicker"));
    m_close->setToolTip(kCloseTooltip);
    m_close->setAccessibleName(kCloseTooltip);
    m_close->setAutoRaise(true);
    m_close->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(scheme.onSurface), 22));
    connect(m_close, &QToolButton::clicked, this, [this] {
        // Closes the sheet without handing over an emoji, unlike the grid's handler below.
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    header->addWidget(m_close);
    column->addLayout(header);

    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("emojiCategories"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 0px; padding: 4px 0px; }"));
    m_tabs->setFixedHeight(kCategoryBarHeight);
    for (const QString &icon : categoryIcons())
        m_tabs->addTab(AppFonts::icon(icon, QColor::fromRgba(scheme.onSurfaceVariant), 22), QString());
    column->addWidget(m_tabs);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    auto *page = new QWidget;
    auto *pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    m_grid = new EmojiGrid;
    m_grid->setColumns(reactionPickerColumns(windowWidth));
    pageColumn->addWidget(m_grid);
    m_empty = new QLabel(EmojiRecents::kEmptyText);
    m_empty->setObjectName(QStringLiteral("noRecents"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setProperty("textStyle", "muted");
    pageColumn->addWidget(m_empty, 1);
    pageColumn->addStretch(0);
    m_scroll->setWidget(page);
    column->addWidget(m_scroll, 1);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 4, 8, 4);
    m_searchButton = new QToolButton;
    m_searchButton->setObjectName(QStringLiteral("searchEmoji"));
    m_searchButton->setToolTip(kSearchHint);
    m_searchButton->setAutoRaise(true);
    m_searchButton->setIcon(AppFonts::icon(QStringLiteral("search"), QColor::fromRgba(scheme.onSurfaceVariant), 22));
    bottom->addWidget(m_searchButton);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("emojiSearch"));
    m_search->setPlaceholderText(kSearchHint);
    m_search->setClearButtonEnabled(true);
    bottom->addWidget(m_search, 1);
    column->addLayout(bottom);
    connect(m_searchButton, &QToolButton::clicked, m_search, [this] { m_search->setFocus(); });
    connect(m_search, &QLineEdit::textChanged, this, &ReactionPickerSheet::setSearchText);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
        if (!m_search->text().isEmpty()) {
            // Clearing the field would otherwise call setSearchText(), which shows the current
            // tab, and showTab() below would then fill the grid a second time.
            const QSignalBlocker block(m_search);
            m_search->clear();
        }
        showTab(tab);
    });
    connect(m_grid, &EmojiGrid::chosen, this, [this](const QString &emoji) {
        const QString trimmed = emoji.trimmed();
        // The same trimmed text goes to the recents, the signal and the route's result. Popping
        // the route is the last step, so the other two are done before the sheet begins to close.
        EmojiRecents::add(trimmed);
        Q_EMIT chosen(trimmed);
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this, trimmed);
    });
    // Opens on the smileys.
    {
        // The tab handler is already connected, so without the blocker this change would run
        // showTab() once more than the explicit call below.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(1);
    }
    showTab(1);
    // Every emoji's glyph is rendered in the background meanwhile, the opening category first
    // (after the rows of its first screen) and then the catalogue in its order, which is the
    // order of search results too.
    QStringList ahead;
    const QList<const EmojiCatalogue::Emoji *> opening = m_catalogue.inCategory(EmojiCatalogue::Category(0));
    // Skips the 90 cells (10 * 9) left to the first paint. An opening category of 160 emoji is
    // queued from index 90 on; one of 60 adds nothing here.
    for (qsizetype i = std::min<qsizetype>(opening.size(), kFirstScreenCells); i < opening.size(); ++i)
        ahead << opening[i]->text;
    for (const EmojiCatalogue::Emoji &emoji : m_catalogue.all())
        ahead << emoji.text;
    // Font and pixel ratio are taken from the grid, the same sources paintEvent() uses, so that
    // the glyphs prepared here fit what it later asks for.
    EmojiGlyphs::shared().warmUp(m_grid->emojiFont(), m_grid->devicePixelRatioF());
    EmojiGlyphs::shared().prefetch(ahead, m_grid->emojiFont(), m_grid->devicePixelRatioF());
}

void ReactionPickerSheet::showTab(int tab)
{
    if (tab == 0) {
        // Recents are read on each visit to the tab rather than kept in the sheet, and the hint
        // text takes over when there are none.
        const QStringList recents = EmojiRecents::read();
        m_grid->setEmoji({}, recents);
        m_empty->setVisible(recents.isEmpty());
    } else {
        m_grid->setEmoji(m_catalogue.inCategory(EmojiCatalogue::Category(tab - 1)));
        m_empty->hide();
    }
    // The scroll area is shared by all tabs; without this a new list would open at the offset of
    // the previous one.
    m_scroll->verticalScrollBar()->setValue(0);
}

void ReactionPickerSheet::setSearchText(const QString &text)
{
    // The selected tab does not change during a search, so emptying the field, or leaving only
    // spaces in it, brings back the list that was there before.
    if (text.trimmed().isEmpty()) {
        showTab(m_tabs->currentIndex());
        return;
    }
    m_grid->setEmoji(m_catalogue.search(text));
    m_empty->hide();
    m_scroll->verticalScrollBar()->setValue(0);
}

QCoro::Task<std::optional<QString>> pickReactionEmoji(const QWidget *context)
{
    Navigator *root = Navigator::of(context, true);
    if (!root)
        co_return std::nullopt;
    // The root navigator's view is the app's window.
    const int width = root->width();
    // At least 1, because the height fraction below divides by it.
    const int height = std::max(1, root->height());
    auto *sheet = new ReactionPickerSheet(EmojiCatalogue::system(), width, height);
    ModalOptions options;
    // The sheet knows its height in pixels while the options want a share of the window: 400 of
    // 800 gives 0.5. The cap keeps a sheet taller than the window at full height.
    options.heightFraction = std::min(1.0, double(sheet->sheetHeight()) / height);
    const QVariant picked = co_await showBottomSheet(context, sheet, options);
    // Only a string with visible text counts as a pick. Any other result, as when the sheet is
    // closed by its button, gives nullopt.
    if (picked.typeId() != QMetaType::QString || picked.toString().trimmed().isEmpty())
        co_return std::nullopt;
    co_return picked.toString().trimmed();
}

} // namespace nestova
