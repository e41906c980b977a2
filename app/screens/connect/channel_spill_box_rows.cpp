/*
 * Supplies and draws the rows of a recycled list: prompts, one selected prompt, answers and status
 * notices. SpillRowSource holds ids and row data and signals what changed; SpillRowKind picks a
 * row's data by type, gives its height and creates the widget, whose bind then loads one row's
 * data. Heights are computed apart from painting, so each measuring function and the matching
 * paintEvent and place must add up the same paddings, fonts and text widths. User actions go from
 * the widgets to the screen, which the row widgets hold through a guarded pointer. Widgets are
 * bound again for other rows, so bind has to reset all that depends on the data.
 */
#include "app/screens/connect/channel_spill_box_rows.h"

#include <QHBoxLayout>
#include <QKeyEvent>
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
#include "app/screens/connect/channel_spill_box_screen.h"
#include "app/utils/campus_date.h"
#include "app/widgets/campus_picture.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/icon_badge.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/spill_box_icon.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/toggle_switch.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kSpillCardGap = 8;     // between cards
constexpr int kSpillCardPadding = 16;
constexpr int kSpillHeaderHeight = 28;
constexpr int kSpillButtonHeight = 36;
constexpr int kSpillPromptIcon = 36;
constexpr int kSpillChevron = 24;
constexpr int kSpillSideMargin = 16;

// Lays `text` out in `width` with lines `factor` times the font's line spacing apart, at most
// `maxLines` lines (0: all). Returns the height and, when `painter` is given, draws it at `at`.
int spillText(const QString &text, const QFont &font, int width, qreal factor, int maxLines, QPainter *painter = nullptr,
              QPointF at = {})
{
    // Missing text takes no height, so a card without a question or body closes up. A width of
    // zero or less also ends here, before a layout is tried.
    if (text.isEmpty() || width <= 0)
        return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The step is rounded up to whole pixels, so the sum returned as an int loses nothing. With a
    // line spacing of 20 and a factor of 1.4 each line takes 28 px.
    const qreal step = std::ceil(QFontMetricsF(font).lineSpacing() * factor);
    qreal y = 0;
    int lines = 0;
    layout.beginLayout();
    QList<QTextLine> laid;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        laid << line;
        y += step;
        ++lines;
        if (maxLines > 0 && lines == maxLines)
            break;
    }
    layout.endLayout();
    if (painter) {
        // Text was cut if the last line laid out ends before the text does. For 100 characters
        // with three lines of 30 and maxLines 3, the last line ends at 90, so it is drawn with an
        // ellipsis.
        const bool cut = maxLines > 0 && !laid.isEmpty() && laid.last().textStart() + laid.last().textLength() < text.size();
        for (int k = 0; k < laid.size(); ++k) {
            const QTextLine &line = laid[k];
            if (cut && k == laid.size() - 1) {
                // Eliding needs the whole remainder from the last line's start, not just the part
                // that fitted, or there would be nothing to shorten. simplified() turns line
                // breaks into spaces so that the remainder stays on one line. This drawText takes
                // a baseline point, hence the added ascent.
                const QString rest = text.mid(line.textStart());
                painter->setFont(font);
                const QString elided = QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
                painter->drawText(QPointF(at.x(), at.y() + line.y() + line.ascent()), elided);
            } else {
                // The line adds its own position to `at`, so `at` is the top left of the whole
                // text. The colour comes from the pen the caller has set.
                line.draw(painter, at);
            }
        }
    }
    return int(y);
}

int spillNumber(const QJsonValue &value)
{
    // A missing count or one that is not a JSON number reads as 0.
    return value.isDouble() ? wholeNumber<int>(value.toDouble()) : 0;
}

bool spillQuestionAnswer(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("mode")).toString() == QLatin1String("question");
}

QRect spillCardRect(int width, int height)
{
    // The gap between cards belongs to the bottom of each row: a row 200 px high has a card of 192
    // px. The height functions add the same gap.
    return QRect(SpillRowMetrics::cardLeft(width), 0, SpillRowMetrics::cardWidth(width), height - kSpillCardGap);
}

void paintSpillCard(QWidget *row, QPainter &painter, const QRect &card, int radius = 16)
{
    const MaterialTheme theme = ThemeScope::of(row);
    // The whole row is filled first, including the side margins and the gap under the card. The
    // rows that call this are opaque widgets, for which Qt does not clear the background.
    painter.fillRect(row->rect(), QColor::fromRgba(theme.scaffoldBackground));
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards puts the 1 px border on pixel centres, so it stays sharp and inside the
    // card.
    path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, QColor::fromRgba(theme.scheme.surface));
    painter.setPen(QPen(QColor::fromRgba(CampusPalette::fromTheme(theme).border()), 1));
    painter.drawPath(path);
}

QString spillStatusWord(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("status")).toString();
}

// The row's data inside `data`, read in place (the list asks for every row whenever the rows
// change, so no copy is made); null for data of another type.
const SpillRowData *spillRowOf(const QVariant &data)
{
    // The cast is valid only because the meta type was compared first. The pointer leads into the
    // QVariant's own storage, so it must not be kept after that QVariant is changed or destroyed.
    return data.metaType() == QMetaType::fromType<SpillRowData>() ? static_cast<const SpillRowData *>(data.constData())
                                                                   : nullptr;
}

} // namespace

// ---- Source ----

QVariant SpillRowSource::rowData(int row) const
{
    // A row out of range gives an invalid QVariant, which spillRowOf turns into null.
    return row >= 0 && row < m_rows.size() ? QVariant::fromValue(m_rows.at(row)) : QVariant();
}

void SpillRowSource::setRows(QStringList ids, QList<SpillRowData> rows)
{
    const int oldCount = int(m_ids.size());
    const int newCount = int(ids.size());
    const int common = std::min(oldCount, newCount);
    int shared = 0;
    while (shared < common && m_ids.at(shared) == ids.at(shared))
        ++shared;
    // Past a shared start, the places both lists have change in place (a next page takes the
    // place of the loading row at the end): removing them first would shorten the list under the
    // user and pull what they read down. A list with nothing in common replaces the old one.
    if (shared == 0 && oldCount > 0) {
        // Lists whose first ids differ are replaced as a whole, even if they share ids further on.
        // The fields are emptied before the signal, so a listener already sees no rows. The nested
        // call then finds an old count of 0 and cannot come back into this branch.
        m_ids.clear();
        m_rows.clear();
        m_index.clear();
        emit rowsRemoved(0, oldCount);
        setRows(std::move(ids), std::move(rows));
        return;
    }
    // The comparison needs the old rows, so it runs before they are moved out. Going from a, b,
    // loading to a, b, c, d, loading gives shared 2 and common 3: row 2 is listed as changed, and
    // two rows are announced as added. A shared row is listed only if its data differs.
    QList<int> changed;
    for (int row = 0; row < common; ++row)
        if (row >= shared || !(m_rows.at(row) == rows.at(row)))
            changed << row;
    // Old ids leave the index before the new ones enter it. An id that only moved to another row,
    // such as the loading row, would otherwise lose its new entry.
    for (int row = shared; row < oldCount; ++row)
        m_index.remove(m_ids.at(row));
    m_ids = std::move(ids);
    m_rows = std::move(rows);
    // The shared rows keep their places; only the others are indexed again.
    m_index.reserve(m_ids.size());
    for (int row = shared; row < newCount; ++row)
        m_index.insert(m_ids.at(row), row);
    // Signals go out only after the ids, rows and index all hold the new list, so a listener may
    // read any of them. The change in length comes first, then the changed rows; their numbers lie
    // below both the old and the new count.
    if (oldCount > newCount)
        emit rowsRemoved(newCount, oldCount - newCount);
    else if (newCount > oldCount)
        emit newerInserted(newCount - oldCount);
    for (int row : changed)
        emit rowChanged(row);
}

// ---- Metrics ----

SpillRowMetrics SpillRowMetrics::standard(const QFont &base)
{
    // Each font starts as a copy of `base`, so family and other traits carry over while size and
    // weight are set here. Sizes are in pixels, like the fixed distances they are added to.
    SpillRowMetrics metrics;
    metrics.name = base;
    metrics.name.setPixelSize(14);
    metrics.name.setWeight(QFont::Bold);
    metrics.small = base;
    metrics.small.setPixelSize(12);
    metrics.body = base;
    metrics.body.setPixelSize(16);
    metrics.question = base;
    metrics.question.setPixelSize(17);
    metrics.question.setWeight(QFont::Bold);
    return metrics;
}

int SpillRowMetrics::cardWidth(int width)
{
    // A row 400 px wide gives a card of 368 px, provided the screen's maximum width is at least
    // 400. The floor of 120 keeps text widths positive in very narrow rows, where the card may
    // then be wider than the row.
    return std::max(120, std::min(width - 2 * kSpillSideMargin, ChannelSpillBoxScreen::kMaxWidth - 2 * kSpillSideMargin));
}

int SpillRowMetrics::cardLeft(int width)
{
    // Centres the card: 400 px with a card of 368 gives 16. For a row of 100 px the card is 120
    // wide and the difference negative, so the left edge is held at 0.
    return std::max(0, (width - cardWidth(width)) / 2);
}

int spillAnswerHeight(const SpillRowMetrics &metrics, const SpillRowData &data, int width)
{
    // Adds up the same steps as SpillAnswerRow::paintEvent, so a change to a distance, font or
    // factor there has to be made here too. With both texts empty and a small line of 15 px, the
    // sum is 16 + 28 + 8 + 4 + 6 + 15 + 16 + 8 = 101, or 149 for a pending answer.
    const int inner = SpillRowMetrics::cardWidth(width) - 2 * kSpillCardPadding;
    const QJsonObject &answer = data.record;
    int height = kSpillCardPadding + kSpillHeaderHeight + 8;
    height += spillText(answer.value(QStringLiteral("question")).toString(), metrics.small, inner, 1.0, 0);
    height += 4;
    height += spillText(answer.value(QStringLiteral("body")).toString(), metrics.body, inner, 1.4, 0);
    height += 6 + QFontMetrics(metrics.small).lineSpacing();
    // Room for the buttons is kept under the same condition that SpillAnswerRow::bind uses to show
    // them. If the two differed, the buttons would cover the text or leave a blank strip.
    if (spillStatusWord(answer) == QLatin1String("pending"))
        height += 12 + kSpillButtonHeight;
    return height + kSpillCardPadding + kSpillCardGap;
}

int spillPromptHeight(const SpillRowMetrics &metrics, const SpillRowData &data, int width)
{
    // This width must equal the one in SpillPromptRow::paintEvent, or the question would wrap
    // differently from how it was measured. The last 24 is the space beside the text, 12 px of it
    // after the icon. A card of 368 px leaves 368 - 28 - 36 - 24 - 24 = 256.
    const int inner = SpillRowMetrics::cardWidth(width) - 2 * 14 - kSpillPromptIcon - kSpillChevron - 24;
    // The question takes at most three lines here and in the painting, and two status lines are
    // reserved whatever the status text holds.
    const int text = spillText(data.record.value(QStringLiteral("question")).toString(), metrics.name, inner, 1.0, 3) + 4
        + 2 * QFontMetrics(metrics.small).lineSpacing();
    // A short text cannot make the card lower than its icon.
    return 14 + std::max(kSpillPromptIcon, text) + 14 + kSpillCardGap;
}

int spillSelectedHeight(const SpillRowMetrics &metrics, const SpillRowData &data, int width)
{
    const int inner = SpillRowMetrics::cardWidth(width) - 2 * kSpillCardPadding;
    // The sum follows SpillSelectedRow::paintEvent: question, 8 px, the switch's band, 6 px, then
    // one small line. The question has no line limit, so the height depends on the width.
    return kSpillCardPadding + spillText(data.record.value(QStringLiteral("question")).toString(), metrics.question, inner, 1.0, 0)
        + 8 + ToggleSwitch::kHeight + 6 + QFontMetrics(metrics.small).lineSpacing() + kSpillCardPadding + kSpillCardGap;
}

int spillStatusHeight(const SpillRowData &data)
{
    // These heights are fixed and do not depend on the width or on how long the text is. A change
    // to the content built in SpillStatusRow::bind may need a new number here. Types without a
    // case give 0.
    switch (data.type) {
    case SpillRowData::Type::Failure:
        return 96;
    case SpillRowData::Type::Empty:
        return data.withCreate ? 200 : 150;
    case SpillRowData::Type::CreateFirst:
        return 72;
    default:
        return 0;
    }
}

// ---- Placeholders ----

std::shared_ptr<ListStatusKind> spillPlaceholderKind()
{
    // Only the two loading types are reported to the list's shared status rows. Other types, and
    // data that is not a SpillRowData, give default facts.
    const ListRowReader placeholders = [](const QVariant &data) {
        const SpillRowData *row = spillRowOf(data);
        if (row && row->type == SpillRowData::Type::Skeleton)
            return ListRowFacts{true, ListRowType::Skeleton, row->text};
        if (row && row->type == SpillRowData::Type::LoadingMore)
            return ListRowFacts{true, ListRowType::LoadingMore, row->text};
        return ListRowFacts();
    };
    ListStatusKind::Config config;
    // The placeholder's cards stand 16 px in from the cards' sides.
    config.maxWidth = ChannelSpillBoxScreen::kMaxWidth;
    config.wholePlaceholder = true;
    config.placeholderSide = kSpillSideMargin;
    return std::make_shared<ListStatusKind>(placeholders, std::move(config));
}

// ---- Kind ----

bool SpillRowKind::handles(const QVariant &data) const
{
    const SpillRowData *row = spillRowOf(data);
    if (!row)
        return false;
    const SpillRowData::Type type = row->type;
    switch (m_type) {
    // A kind made with Skeleton does not take Skeleton rows themselves; those go to the kind from
    // spillPlaceholderKind, so the two do not compete for a row.
    case SpillRowData::Type::Skeleton:
        return type == SpillRowData::Type::Failure || type == SpillRowData::Type::Empty
            || type == SpillRowData::Type::CreateFirst;
    default:
        return type == m_type;
    }
}

int SpillRowKind::measure(const QVariant &data, int width) const
{
    const SpillRowData *row = spillRowOf(data);
    if (!row)
        return 0;
    // The row's own type decides, not m_type, because one kind serves three status types of
    // different heights.
    switch (row->type) {
    case SpillRowData::Type::Answer:
        return spillAnswerHeight(m_metrics, *row, width);
    case SpillRowData::Type::Prompt:
        return spillPromptHeight(m_metrics, *row, width);
    case SpillRowData::Type::Selected:
        return spillSelectedHeight(m_metrics, *row, width);
    default:
        return spillStatusHeight(*row);
    }
}

int SpillRowKind::estimate(const QVariant &data, int width) const
{
    const SpillRowData *row = spillRowOf(data);
    if (!row)
        return 0;
    switch (row->type) {
    // Answers and prompts get a constant, which spares laying out their text until the exact
    // height is needed. The other types are measured at once, so for them the estimate equals the
    // real height.
    case SpillRowData::Type::Answer:
        return 190;
    case SpillRowData::Type::Prompt:
        return 96;
    default:
        return measure(data, width);
    }
}

QString SpillRowKind::accessibleName(const QVariant &data) const
{
    const SpillRowData *row = spillRowOf(data);
    if (!row)
        return {};
    if (row->type == SpillRowData::Type::Answer || row->type == SpillRowData::Type::Prompt)
        return row->record.value(row->type == SpillRowData::Type::Answer ? QStringLiteral("body") : QStringLiteral("question")).toString();
    return row->text;
}

TimelineRow *SpillRowKind::create(QWidget *parent) const
{
    // Here m_type decides, since no data is at hand yet; the widget gets its content later through
    // bind. The cases must agree with handles, or bind would receive data of a type the widget
    // does not draw.
    switch (m_type) {
    case SpillRowData::Type::Answer:
        return new SpillAnswerRow(m_screen, m_metrics, parent);
    case SpillRowData::Type::Prompt:
        return new SpillPromptRow(m_screen, m_metrics, parent);
    case SpillRowData::Type::Selected:
        return new SpillSelectedRow(m_screen, m_metrics, parent);
    default:
        return new SpillStatusRow(m_screen, parent);
    }
}

// ---- Answer ----

SpillAnswerRow::SpillAnswerRow(ChannelSpillBoxScreen *screen, SpillRowMetrics metrics, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_metrics(std::move(metrics)), m_menu(new QToolButton(this)),
      m_publish(new QPushButton(this)), m_dismiss(new QPushButton(QStringLiteral("Dismiss"), this))
{
    // With this attribute Qt does not erase the widget before painting, so paintEvent has to cover
    // every pixel. paintSpillCard does so by filling the whole row first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_menu->setAutoRaise(true);
    m_menu->setFixedSize(32, 32);
    m_menu->setPopupMode(QToolButton::InstantPopup);
    m_menu->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(m_menu);
    // The actions start without text because the wording depends on the mode and is set in bind.
    // bind finds them by position, so report must stay first and block second.
    QAction *reportAction = menu->addAction(QString());
    QAction *blockAction = menu->addAction(QString());
    reportAction->setObjectName(QStringLiteral("report"));
    blockAction->setObjectName(QStringLiteral("block"));
    m_menu->setMenu(menu);
    // Connected once for the widget's life: m_data is read when the action fires, so a recycled
    // row acts on the answer it shows at that moment. The guarded pointer turns null when the
    // screen is destroyed, and the click then does nothing. The other handlers work the same way.
    connect(reportAction, &QAction::triggered, this, [this] {
        if (m_screen)
            startDetached(m_screen->report(m_data.record));
    });
    connect(blockAction, &QAction::triggered, this, [this] {
        if (m_screen)
            startDetached(m_screen->review(m_data.record, QStringLiteral("block")));
    });
    m_publish->setProperty("variant", "filled");
    m_publish->setFixedHeight(kSpillButtonHeight);
    // A pill of the row's button height (the house radius is for taller buttons).
    m_publish->setStyleSheet(QStringLiteral("QPushButton { border-radius: %1px; padding: 0 16px; }").arg(kSpillButtonHeight / 2));
    m_dismiss->setProperty("variant", "text");
    m_dismiss->setFixedHeight(kSpillButtonHeight);
    connect(m_publish, &QPushButton::clicked, this, [this] {
        if (m_screen)
            startDetached(m_screen->review(m_data.record, QStringLiteral("publish")));
    });
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        if (m_screen)
            startDetached(m_screen->review(m_data.record, QStringLiteral("dismiss")));
    });
    // These icons are made with a fixed colour, so they are set anew from the theme handed to this
    // callback. Painted text needs no such step, as paintEvent looks the theme up each time.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        m_menu->setIcon(AppFonts::icon(QStringLiteral("more_vert"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 20));
        m_publish->setIcon(AppFonts::icon(QStringLiteral("campaign"), QColor::fromRgba(theme.scheme.onPrimary), 18));
        m_dismiss->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.scheme.primary), 18));
    });
}

QString SpillAnswerRow::authorText() const
{
    if (!spillQuestionAnswer(m_data.record))
        return QStringLiteral("Anonymous spill");
    // A missing or malformed responder reads as an empty object and then as an empty name, which
    // gives "@Member".
    const QString username = m_data.record.value(QStringLiteral("responder")).toObject().value(QStringLiteral("username")).toString();
    return QStringLiteral("@") + (username.isEmpty() ? QStringLiteral("Member") : username);
}

void SpillAnswerRow::bind(const QString &id, const QVariant &data, RowStateStore &)
{
    m_data = data.value<SpillRowData>();
    setObjectName(QStringLiteral("spill-") + id);
    const bool pending = spillStatusWord(m_data.record) == QLatin1String("pending");
    const bool questionMode = m_data.questionMode;
    m_menu->setToolTip(questionMode ? QStringLiteral("Response options") : QStringLiteral("Spill options"));
    const QList<QAction *> actions = m_menu->menu()->actions();
    actions[0]->setText(questionMode ? QStringLiteral("Report response") : QStringLiteral("Report spill"));
    actions[1]->setText(questionMode ? QStringLiteral("Block responder") : QStringLiteral("Block anonymous sender"));
    // Visibility follows the status and matches the measured height. A busy row only disables its
    // controls, so its layout does not shift while an action runs.
    m_menu->setVisible(pending);
    m_menu->setEnabled(!m_data.busy);
    // The button's wording follows the mode stored in the answer itself, while the menu texts
    // above follow the screen's mode.
    m_publish->setText(spillQuestionAnswer(m_data.record) ? QStringLiteral("Reply and share") : QStringLiteral("Publish"));
    m_publish->setVisible(pending);
    m_dismiss->setVisible(pending);
    m_publish->setEnabled(!m_data.busy);
    m_dismiss->setEnabled(!m_data.busy);

    const QString photo = m_data.record.value(QStringLiteral("responder")).toObject().value(QStringLiteral("photoUrl")).toString();
    // A photo is used only for an answer in question mode. An anonymous spill shows the painted
    // outline instead, even if its record holds a photo address.
    const QString wanted = spillQuestionAnswer(m_data.record) ? photo : QString();
    // A recycled row keeps its picture while the next answer shows the same one.
    if (!m_picture || m_pictureUrl != wanted) {
        delete m_picture;
        m_picture = nullptr;
        m_pictureUrl = wanted;
        if (!wanted.isEmpty()) {
            m_picture = new CampusPicture(wanted, 28, true, this);
            // A child created after its parent is on screen stays hidden until it is shown
            // explicitly.
            m_picture->show();
        }
    }
    // A rebind can change the button texts and the picture without changing the row's size, in
    // which case no resize event would place them.
    place();
    update();
}

void SpillAnswerRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    place();
}

void SpillAnswerRow::place()
{
    const QRect card = spillCardRect(width(), height());
    const int left = card.left() + kSpillCardPadding;
    const int top = kSpillCardPadding;
    if (m_picture)
        m_picture->move(left, top);
    m_menu->move(card.right() - kSpillCardPadding - m_menu->width() + 6, top - 2);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. For a row of 200 px the
    // card's bottom is 191, so the buttons start at 140 and end at 176, which leaves 16 px to the
    // card's edge at 192.
    const int buttonsTop = card.bottom() - kSpillCardPadding - kSpillButtonHeight + 1;
    // The width must fit the current label first, because the dismiss button is placed from it.
    m_publish->adjustSize();
    m_publish->setFixedHeight(kSpillButtonHeight);
    m_publish->move(left, buttonsTop);
    m_dismiss->adjustSize();
    m_dismiss->setFixedHeight(kSpillButtonHeight);
    m_dismiss->move(left + m_publish->width() + 8, buttonsTop);
}

void SpillAnswerRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect card = spillCardRect(width(), height());
    paintSpillCard(this, painter, card);
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    const int left = card.left() + kSpillCardPadding;
    const int inner = card.width() - 2 * kSpillCardPadding;
    // From here `y` takes the same steps as spillAnswerHeight. The buttons are not part of this
    // walk; place sets them from the card's bottom.
    int y = kSpillCardPadding;
    if (!m_picture) {
        painter.setFont(AppFonts::iconFont(24));
        painter.setPen(QColor::fromRgba(palette.muted()));
        painter.drawText(QRect(left, y, 28, 28), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("person_outline")));
    }
    painter.setFont(m_metrics.name);
    painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
    // The name starts 36 px in, past the 28 px picture, and its area ends 44 px before the inner
    // edge, so it stays clear of the menu button.
    painter.drawText(QRect(left + 36, y, inner - 80, kSpillHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft, authorText());
    y += kSpillHeaderHeight + 8;
    painter.setPen(QColor::fromRgba(palette.muted()));
    y += spillText(m_data.record.value(QStringLiteral("question")).toString(), m_metrics.small, inner, 1.0, 0, &painter,
                   QPointF(left, y));
    y += 4;
    painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
    y += spillText(m_data.record.value(QStringLiteral("body")).toString(), m_metrics.body, inner, 1.4, 0, &painter,
                   QPointF(left, y));
    y += 6;
    painter.setFont(m_metrics.small);
    painter.setPen(QColor::fromRgba(palette.muted()));
    painter.drawText(QRect(left, y, inner, QFontMetrics(m_metrics.small).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                     formatCampusDate(m_data.record.value(QStringLiteral("createdAt"))));
}

// ---- Prompt ----

SpillPromptRow::SpillPromptRow(ChannelSpillBoxScreen *screen, SpillRowMetrics metrics, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_metrics(std::move(metrics))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The row takes focus by Tab and by click, which lets keyPressEvent open the prompt without a
    // mouse.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QString SpillPromptRow::statusText() const
{
    return ChannelSpillBoxScreen::questionCard(m_data.record);
}

void SpillPromptRow::bind(const QString &id, const QVariant &data, RowStateStore &)
{
    m_data = data.value<SpillRowData>();
    setObjectName(QStringLiteral("prompt-") + id);
    // The icon depends only on the mode, so a recycled row keeps it for another prompt of the same
    // mode and just gets a new count below.
    if (!m_icon || m_iconQuestion != m_data.questionMode) {
        delete m_icon;
        m_iconQuestion = m_data.questionMode;
        QWidget *glyph;
        const QColor accent = QColor::fromRgba(ThemeScope::of(this).scheme.primary);
        if (m_iconQuestion) {
            auto *label = new QLabel;
            label->setFixedSize(24, 24);
            label->setPixmap(AppFonts::icon(QStringLiteral("help_outline"), accent, 24).pixmap(24, 24));
            glyph = label;
        } else {
            glyph = new SpillBoxIcon(24, accent);
        }
        m_icon = new IconBadge(glyph, this);
        // Clicks on the icon fall through to the row, whose mouseReleaseEvent then selects the
        // prompt.
        m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_icon->show();
    }
    const int pending = spillNumber(m_data.record.value(QStringLiteral("pendingCount")));
    // A count of zero or less is passed as an empty text. The badge is resized afterwards because
    // no layout does it here.
    m_icon->setCount(pending > 0 ? QString::number(pending) : QString());
    m_icon->resize(m_icon->sizeHint());
    const QRect card = spillCardRect(width(), height());
    m_icon->move(card.left() + 14, 14);
    update();
}

void SpillPromptRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect card = spillCardRect(width(), height());
    paintSpillCard(this, painter, card);
    // The row has no resizeEvent of its own, so the icon's place is corrected here when the width
    // has changed since bind. Moving it to the place it already has changes nothing.
    if (m_icon)
        m_icon->move(card.left() + 14, 14);
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    const int left = card.left() + 14 + kSpillPromptIcon + 12;
    const int inner = card.width() - 2 * 14 - kSpillPromptIcon - kSpillChevron - 24;
    int y = 14;
    painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
    y += spillText(m_data.record.value(QStringLiteral("question")).toString(), m_metrics.name, inner, 1.0, 3, &painter,
                   QPointF(left, y));
    y += 4;
    painter.setFont(m_metrics.small);
    painter.setPen(QColor::fromRgba(palette.muted()));
    const int line = QFontMetrics(m_metrics.small).lineSpacing();
    // Each part of the status takes one line. spillPromptHeight reserves two, so a status with
    // more lines would run into the card's lower padding.
    const QStringList lines = statusText().split(QLatin1Char('\n'));
    for (const QString &text : lines) {
        painter.drawText(QRect(left, y, inner, line), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += line;
    }
    painter.setFont(AppFonts::iconFont(kSpillChevron));
    painter.setPen(QColor::fromRgba(theme.scheme.onSurfaceVariant));
    painter.drawText(QRect(card.right() - 14 - kSpillChevron, card.top(), kSpillChevron, card.height()), Qt::AlignCenter,
                     AppFonts::iconGlyph(QStringLiteral("chevron_right")));
}

void SpillPromptRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a left release inside the card counts; the side margins and the gap below it belong to
    // the row but do not select anything.
    if (event->button() == Qt::LeftButton && m_screen && spillCardRect(width(), height()).contains(event->pos()))
        m_screen->selectPrompt(m_data.record.value(QStringLiteral("id")).toString());
    TimelineRow::mouseReleaseEvent(event);
}

void SpillPromptRow::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_screen) {
        m_screen->selectPrompt(m_data.record.value(QStringLiteral("id")).toString());
        // The key is used up here and does not reach the base class, while other keys go on to it
        // below.
        return;
    }
    TimelineRow::keyPressEvent(event);
}

// ---- Selected prompt ----

SpillSelectedRow::SpillSelectedRow(ChannelSpillBoxScreen *screen, SpillRowMetrics metrics, QWidget *parent)
    : TimelineRow(parent), m_screen(screen), m_metrics(std::move(metrics)), m_switch(new ToggleSwitch(false, this)),
      m_label(new QLabel(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_switch->setObjectName(QStringLiteral("acceptingSwitch"));
    connect(m_switch, &ToggleSwitch::clicked, this, [this] {
        if (m_screen)
            startDetached(m_screen->accepting());
    });
}

void SpillSelectedRow::bind(const QString &id, const QVariant &data, RowStateStore &)
{
    m_data = data.value<SpillRowData>();
    setObjectName(QStringLiteral("selected-") + id);
    // Only a JSON true counts as accepting. A missing value or one of another type shows the
    // prompt as closed.
    const bool accepting = m_data.record.value(QStringLiteral("accepting")) == QJsonValue(true);
    m_label->setText(accepting ? (m_data.questionMode ? QStringLiteral("Accepting responses") : QStringLiteral("Accepting spills"))
                               : QStringLiteral("Closed"));
    m_switch->setOn(accepting);
    // The switch has no text of its own, so it takes the label's words as its name for assistive
    // tools.
    m_switch->setAccessibleName(m_label->text());
    m_switch->setEnabled(!m_data.busy);
    // The question's height sets where the switch stands, so a rebind has to place it again even
    // at an unchanged row size.
    place();
    update();
}

void SpillSelectedRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    place();
}

void SpillSelectedRow::place()
{
    const QRect card = spillCardRect(width(), height());
    const int inner = card.width() - 2 * kSpillCardPadding;
    // The question is measured with the font, width and factor used in paintEvent, so the switch
    // starts 8 px under its last line.
    const int top = kSpillCardPadding
        + spillText(m_data.record.value(QStringLiteral("question")).toString(), m_metrics.question, inner, 1.0, 0) + 8;
    m_label->setGeometry(card.left() + kSpillCardPadding, top, inner - ToggleSwitch::kWidth - 8, ToggleSwitch::kHeight);
    // QRect::right() is the last column inside the card, so the + 1 makes the switch end exactly
    // at the padding. The label stops 8 px before it.
    m_switch->setGeometry(card.right() - kSpillCardPadding - ToggleSwitch::kWidth + 1, top, ToggleSwitch::kWidth,
                          ToggleSwitch::kHeight);
}

void SpillSelectedRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect card = spillCardRect(width(), height());
    paintSpillCard(this, painter, card);
    const MaterialTheme theme = ThemeScope::of(this);
    const int left = card.left() + kSpillCardPadding;
    const int inner = card.width() - 2 * kSpillCardPadding;
    int y = kSpillCardPadding;
    painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
    y += spillText(m_data.record.value(QStringLiteral("question")).toString(), m_metrics.question, inner, 1.0, 0, &painter,
                   QPointF(left, y));
    // Skips the band where the label and the switch stand; they are child widgets and paint
    // themselves.
    y += 8 + ToggleSwitch::kHeight + 6;
    painter.setFont(m_metrics.small);
    painter.setPen(QColor::fromRgba(CampusPalette::fromTheme(theme).muted()));
    painter.drawText(QRect(left, y, inner, QFontMetrics(m_metrics.small).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Newest first"));
}

// ---- Status ----

SpillStatusRow::SpillStatusRow(ChannelSpillBoxScreen *screen, QWidget *parent) : TimelineRow(parent), m_screen(screen)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void SpillStatusRow::bind(const QString &id, const QVariant &data, RowStateStore &)
{
    const SpillRowData next = data.value<SpillRowData>();
    // Equal data keeps the present widgets, so a repeated bind does not destroy a button that has
    // the focus. m_content is tested too, since before the first bind m_data holds only default
    // values.
    if (m_content && next == m_data)
        return;
    m_data = next;
    setObjectName(QStringLiteral("status-") + id);
    delete m_content;
    // The label and button were inside the deleted content, so the old pointers must not outlive
    // it. Cases that create neither leave them null, which textLabel and actionButton then return.
    m_text = nullptr;
    m_action = nullptr;
    m_content = new QWidget(this);
    layout()->addWidget(m_content);
    auto *column = new QVBoxLayout(m_content);
    // Has to follow the creation of the column, because it sets the margins on m_content's layout.
    alignContent();
    column->setSpacing(8);
    const bool question = m_data.questionMode;
    // Shared by the empty row and the create row. It captures locals by reference, which is sound
    // only because it is called before bind returns; the click handler inside captures just
    // `this`.
    const auto createButton = [&] {
        m_action = new QPushButton(question ? QStringLiteral("Ask your first question") : QStringLiteral("Create your first SpillBox"));
        m_action->setObjectName(QStringLiteral("createFirst"));
        m_action->setProperty("variant", "text");
        m_action->setIcon(AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(ThemeScope::of(this).scheme.primary), 18));
        connect(m_action, &QPushButton::clicked, this, [this] {
            if (m_screen)
                startDetached(m_screen->create());
        });
        column->addWidget(m_action, 0, Qt::AlignHCenter);
    };
    switch (m_data.type) {
    case SpillRowData::Type::Failure: {
        auto *failure = new FailureView(FailureView::Form::box, m_data.text);
        // The label and button belong to the failure view and are only borrowed here for the
        // accessors. They go away with m_content at the next rebuild.
        m_text = failure->messageLabel();
        m_text->setObjectName(QStringLiteral("loadError"));
        m_action = failure->retryButton();
        m_action->setObjectName(QStringLiteral("retry"));
        connect(failure, &FailureView::retryRequested, this, [this] {
            if (m_screen)
                startDetached(m_screen->load());
        });
        column->addWidget(failure);
        break;
    }
    case SpillRowData::Type::Empty: {
        const QColor muted = QColor::fromRgba(CampusPalette::of(this).muted());
        QWidget *icon;
        if (question) {
            auto *label = new QLabel;
            label->setPixmap(AppFonts::icon(QStringLiteral("help_outline"), muted, 48).pixmap(48, 48));
            icon = label;
        } else {
            icon = new SpillBoxIcon(48, muted);
        }
        column->addSpacing(16);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        m_text = plainLabel(m_data.text);
        m_text->setObjectName(QStringLiteral("emptyText"));
        m_text->setProperty("textStyle", "muted");
        m_text->setAlignment(Qt::AlignCenter);
        column->addWidget(m_text);
        // The same flag picks 200 px instead of 150 in spillStatusHeight, which makes room for
        // this button.
        if (m_data.withCreate)
            createButton();
        break;
    }
    case SpillRowData::Type::CreateFirst:
        column->addSpacing(8);
        createButton();
        break;
    default:
        break;
    }
    // The stretch takes up spare height at the bottom, so the content stays at the top of the row.
    column->addStretch(1);
    m_content->show();
}

void SpillStatusRow::alignContent()
{
    // A resize can arrive before the first bind, when there is no content to align yet.
    if (!m_content)
        return;
    const int side = SpillRowMetrics::cardLeft(width() > 0 ? width() : ChannelSpillBoxScreen::kMaxWidth);
    m_content->layout()->setContentsMargins(side, 8, side, 8);
}

void SpillStatusRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    alignContent();
}

void SpillStatusRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
}

} // namespace nestova
