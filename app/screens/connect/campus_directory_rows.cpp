/*
 * Turns the directory's row data into row widgets and heights for a scrolling list. One row kind
 * serves two families: cards, which are measured with a throwaway card widget, and status rows
 * (failure, empty, end space), which have fixed heights. Skeleton and loading-more rows are left
 * to a separate placeholder kind. A created row gets its content in bind(), which rebuilds the
 * child widget when the data differs from what it holds. Clicks travel back to the directory
 * through guarded pointers, so a row may outlive it.
 */
#include "app/screens/connect/campus_directory_rows.h"

#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/screens/connect/campus_directory.h"
#include "app/widgets/campus_directory_card.h"
#include "app/widgets/failure_view.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kDirectoryFailureHeight = 112;
constexpr int kDirectoryEmptyHeight = 120;

// Call this only from the widget's own paintEvent, since a QPainter may open a widget only there.
// The colour is looked up at each paint, so a repaint picks up the theme in force.
void fillPage(QWidget *row)
{
    QPainter painter(row);
    painter.fillRect(row->rect(), QColor::fromRgba(ThemeScope::of(row).scaffoldBackground));
}

} // namespace

// ---- Source ----

QList<QJsonObject> DirectoryRowSource::cardItems() const
{
    QList<QJsonObject> items;
    for (const DirectoryRowData &row : rows())
        if (row.type == DirectoryRowData::Type::Card)
            items << row.item;
    return items;
}

// ---- Heights ----

int directoryCardHeight(CampusDirectoryCard *card, int width)
{
    // Polishing comes first so that style sheet fonts and paddings are applied before the layout
    // is asked for its height.
    card->ensurePolished();
    QLayout *layout = card->layout();
    // Wrapped text makes the height depend on the width, and the minimum hint keeps a wide card
    // from being squeezed below it. Without such a layout the width plays no part.
    if (layout && layout->hasHeightForWidth())
        return std::max(layout->totalHeightForWidth(width), card->minimumSizeHint().height());
    return card->sizeHint().height();
}

// These heights include the 8 px inset that the status row puts above and below its content: a
// failure row of 112 px leaves 96 px for the failure view.
int directoryStatusHeight(const DirectoryRowData &data)
{
    switch (data.type) {
    case DirectoryRowData::Type::Failure:
        return kDirectoryFailureHeight;
    case DirectoryRowData::Type::Empty:
        return kDirectoryEmptyHeight;
    case DirectoryRowData::Type::End:
        return CampusDirectory::kEndSpace;
    default:
        return 0;
    }
}

// ---- Placeholders ----

std::shared_ptr<ListStatusKind> directoryPlaceholderKind()
{
    const ListRowReader all = listRowReader<DirectoryRowData>();
    // Rows other than the two placeholder types read as default facts, which keeps this kind apart
    // from the card and status rows that DirectoryRowKind handles.
    const ListRowReader placeholders = [all](const QVariant &data) {
        const ListRowFacts facts = all(data);
        const bool placeholder = facts.type == ListRowType::Skeleton || facts.type == ListRowType::LoadingMore;
        return placeholder ? facts : ListRowFacts();
    };
    ListStatusKind::Config config;
    // The cards span the row; the placeholder's cards stand 16 px in from theirs, 8 px down.
    config.maxWidth = QWIDGETSIZE_MAX;
    config.wholePlaceholder = true;
    config.placeholderSide = 16;
    config.placeholderTop = 8;
    return std::make_shared<ListStatusKind>(placeholders, std::move(config));
}

// ---- Kind ----

bool DirectoryRowKind::handles(const QVariant &data) const
{
    // A failed conversion would yield a default-constructed row, whose type could then be mistaken
    // for a real one.
    if (!data.canConvert<DirectoryRowData>())
        return false;
    const DirectoryRowData row = data.value<DirectoryRowData>();
    switch (m_family) {
    case Family::Card:
        return row.type == DirectoryRowData::Type::Card;
    case Family::Status:
        return row.type == DirectoryRowData::Type::Failure || row.type == DirectoryRowData::Type::Empty
            || row.type == DirectoryRowData::Type::End;
    }
    return false;
}

int DirectoryRowKind::measure(const QVariant &data, int width) const
{
    const DirectoryRowData row = data.value<DirectoryRowData>();
    switch (m_family) {
    case Family::Card: {
        // Channel cards share one height, taken from the first one measured, so a long channel
        // list builds a single probe. Event cards are measured one by one.
        if (!row.events && m_channelHeight > 0)
            return m_channelHeight;
        QJsonObject probe = row.item;
        // The picture does not change the height; a probe never loads it.
        probe.remove(QStringLiteral("pictureUrl"));
        probe.remove(QStringLiteral("coverUrl"));
        // The probe has no parent and no actions, is never shown, and is destroyed on return.
        CampusDirectoryCard card(probe, row.events, row.manage, row.busy, {});
        const int height = directoryCardHeight(&card, width);
        if (!row.events)
            m_channelHeight = height;
        return height;
    }
    case Family::Status:
        return directoryStatusHeight(row);
    }
    return 0;
}

// Builds no widget. A channel card counts as 76 px until one has been measured, then as that
// measured height; status rows give their exact height at once.
int DirectoryRowKind::estimate(const QVariant &data, int width) const
{
    const DirectoryRowData row = data.value<DirectoryRowData>();
    if (m_family == Family::Card)
        return row.events ? 420 : (m_channelHeight > 0 ? m_channelHeight : 76);
    if (m_family == Family::Status)
        return directoryStatusHeight(row);
    return RowKind::estimate(data, width);
}

QString DirectoryRowKind::accessibleName(const QVariant &data) const
{
    const DirectoryRowData row = data.value<DirectoryRowData>();
    if (row.type == DirectoryRowData::Type::Card)
        return row.item.value(row.events ? QStringLiteral("title") : QStringLiteral("name")).toString();
    return row.text;
}

TimelineRow *DirectoryRowKind::create(QWidget *parent) const
{
    switch (m_family) {
    case Family::Card:
        return new DirectoryCardRow(m_directory, parent);
    case Family::Status:
        return new DirectoryStatusRow(m_directory, parent);
    }
    return nullptr;
}

// ---- Card ----

DirectoryCardRow::DirectoryCardRow(CampusDirectory *directory, QWidget *parent)
    : TimelineRow(parent), m_directory(directory)
{
}

void DirectoryCardRow::bind(const QString &, const QVariant &data, RowStateStore &)
{
    const DirectoryRowData row = data.value<DirectoryRowData>();
    // An equal row keeps its card, so rebinding unchanged data does not rebuild the widget. A row
    // bound without a directory has no card and passes this check again next time.
    if (m_card && row == m_data)
        return;
    m_data = row;
    delete m_card;
    m_card = nullptr;
    if (!m_directory)
        return;
    // The callbacks hold a guarded pointer and their own copy of the item: they do nothing once
    // the directory is gone, and they act on the item as it was when bound.
    QPointer<CampusDirectory> directory = m_directory;
    const QJsonObject item = row.item;
    CampusDirectoryCard::Actions actions;
    actions.open = [directory, item] {
        if (directory)
            startDetached(directory->open(item));
    };
    actions.edit = [directory, item] {
        if (directory)
            startDetached(directory->edit(item));
    };
    actions.remove = [directory, item] {
        if (directory)
            startDetached(directory->remove(item));
    };
    actions.attend = [directory, item] {
        if (directory)
            startDetached(directory->action(item));
    };
    actions.pin = [directory, item] {
        if (directory)
            startDetached(directory->pin(item));
    };
    if (row.events)
        actions.creator = [directory, item] {
            if (directory)
                startDetached(directory->openCreator(item));
        };
    m_card = new CampusDirectoryCard(item, row.events, row.manage, row.busy, std::move(actions), this);
    m_card->setObjectName(QStringLiteral("directoryCard-") + item.value(QStringLiteral("id")).toString());
    // The row may already have its final size, in which case no resize event follows to place the
    // card. A child added to a visible parent also stays hidden until shown.
    m_card->setGeometry(rect());
    m_card->show();
}

void DirectoryCardRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    if (m_card)
        m_card->setGeometry(rect());
}

void DirectoryCardRow::paintEvent(QPaintEvent *)
{
    fillPage(this);
}

// ---- Status ----

DirectoryStatusRow::DirectoryStatusRow(CampusDirectory *directory, QWidget *parent)
    : TimelineRow(parent), m_directory(directory)
{
}

// Content is replaced as a whole when the row changes. An end row has no child widget, just
// painted background.
void DirectoryStatusRow::bind(const QString &, const QVariant &data, RowStateStore &)
{
    const DirectoryRowData row = data.value<DirectoryRowData>();
    if (m_content && row == m_data)
        return;
    m_data = row;
    delete m_content;
    // The text and failure pointers alias the content just deleted, so all three are cleared
    // together.
    m_content = nullptr;
    m_text = nullptr;
    m_failure = nullptr;
    switch (row.type) {
    case DirectoryRowData::Type::Failure: {
        m_failure = new FailureView(FailureView::Form::plain, row.text, this);
        m_failure->setObjectName(QStringLiteral("directoryFailure"));
        QPointer<CampusDirectory> directory = m_directory;
        connect(m_failure, &FailureView::retryRequested, this, [directory] {
            if (directory)
                directory->retry();
        });
        m_content = m_failure;
        break;
    }
    case DirectoryRowData::Type::Empty:
        m_text = plainLabel(row.text, this);
        m_text->setObjectName(QStringLiteral("directoryEmpty"));
        m_text->setAlignment(Qt::AlignCenter);
        m_text->setWordWrap(true);
        m_text->setProperty("textStyle", "muted");
        m_content = m_text;
        break;
    default:
        break;
    }
    if (m_content) {
        // The same inset is applied again in resizeEvent, and the two must agree. A row of 400 by
        // 112 gives content of 368 by 96.
        m_content->setGeometry(rect().adjusted(16, 8, -16, -8));
        m_content->show();
    }
}

void DirectoryStatusRow::resizeEvent(QResizeEvent *event)
{
    TimelineRow::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect().adjusted(16, 8, -16, -8));
}

void DirectoryStatusRow::paintEvent(QPaintEvent *)
{
    fillPage(this);
}

} // namespace nestova
