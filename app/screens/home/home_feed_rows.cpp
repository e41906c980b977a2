/*
 * Turns the Home screen's widgets and posts into rows of a recycled list and keeps that list in
 * step with the feed. Rows carry an id, a payload and a cheap identity; the source compares a
 * fresh list with the one it holds and signals the difference. Widget rows are measured from a
 * stored height and bind their widget into a reusable host. The top bar and the state line hold no
 * feed data and report clicks through callbacks given at construction. Changing the state line's
 * mode does not resize its row: a new list with the new height has to be applied as well.
 */
#include "app/screens/home/home_feed_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/config/campus_palette.h"
#include "app/screens/forum/post_card.h"
#include "app/widgets/circle_icon.h"
#include "app/widgets/icon_badge.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_row.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// Hosts one of the screen's widgets while the row is in the window. Opaque, like every row.
class HomeChromeRow : public TimelineRow {
public:
    using TimelineRow::TimelineRow;

    // May run many times on one row object, since rows are reused. A payload without a widget
    // leaves the row as plain background.
    void bind(const QString &, const QVariant &data, RowStateStore &) override
    {
        QWidget *content = data.value<HomeChromeData>().widget;
        // The previous widget may already have been adopted by another row. It is hidden only
        // while it is still a child here, otherwise this would blank the row that now shows it.
        if (m_content && m_content != content && m_content->parentWidget() == this)
            m_content->hide();
        m_content = content;
        if (!content)
            return;
        if (content->parentWidget() != this)
            content->setParent(this);
        content->setGeometry(rect());
        // Needed even for a visible widget, because QWidget::setParent hides the widget it moves.
        content->show();
    }

protected:
    // The hosted widget is in no layout, so its geometry has to follow the row by hand. The parent
    // check leaves a widget alone once another row has taken it.
    void resizeEvent(QResizeEvent *event) override
    {
        TimelineRow::resizeEvent(event);
        if (m_content && m_content->parentWidget() == this)
            m_content->setGeometry(rect());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scaffoldBackground));
    }

private:
    // A guarded pointer, because the widget belongs to the screen's side and may be destroyed
    // while a row still remembers it.
    QPointer<QWidget> m_content;
};

QToolButton *homeBarButton(const QString &icon, const QString &name, std::function<void()> action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    // Removes the spaces and keeps the case: "Search people" becomes "homeSearchpeople".
    button->setObjectName(QStringLiteral("home") + QString(name).remove(QLatin1Char(' ')));
    button->setToolTip(name);
    button->setAccessibleName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setIconSize(QSize(26, 26));
    button->setFixedSize(40, 40);
    QObject::connect(button, &QToolButton::clicked, button, [action = std::move(action)] {
        if (action)
            action();
    });
    // The icon is drawn in a theme colour, so it is rebuilt in the theme callback instead of being
    // set once.
    ThemeFollower::follow(button, [button, icon](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.onSurface), 26));
    });
    return button;
}

} // namespace

bool HomeChromeKind::handles(const QVariant &data) const
{
    // An exact type match, so the post rows built below are left to another row kind.
    return data.metaType() == QMetaType::fromType<HomeChromeData>();
}

// Ignores the width: hosted widgets have a fixed height, and no widget is touched here.
int HomeChromeKind::measure(const QVariant &data, int) const
{
    return data.value<HomeChromeData>().height;
}

TimelineRow *HomeChromeKind::create(QWidget *parent) const
{
    return new HomeChromeRow(parent);
}

// ---- Source ---------------------------------------------------------------------------------

HomeFeedSource::Row HomeFeedSource::chrome(const QString &id, QWidget *widget, int height)
{
    return Row{id, QVariant::fromValue(HomeChromeData{widget, height}), widget, height};
}

// The record's address serves as identity, so a new record object under the same id counts as
// changed content, while the same object counts as unchanged. The height stays 0 because posts are
// not measured from this field.
HomeFeedSource::Row HomeFeedSource::post(const PostRef &post)
{
    return Row{post->id(), QVariant::fromValue(PostRowData::of(post)), post.get(), 0};
}

int HomeFeedSource::rowOf(const QString &id) const
{
    return m_index.value(id, -1);
}

// Has to run after every change of row positions and before the matching signal, so that a
// listener calling `rowOf` gets current numbers. Ids should be unique: with a duplicate, the last
// row wins.
void HomeFeedSource::index()
{
    m_index.clear();
    m_index.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows[i].id, i);
}

// Finds the common head and tail by id and treats everything between them as replaced. From A B C
// D to A X D, head and tail are both 1, so two rows are removed at 1 and one is inserted at 1.
// Appending a page leaves the tail at 0 unless the last ids match, and gives a single insertion.
void HomeFeedSource::apply(QList<Row> rows, bool reset)
{
    if (reset) {
        m_rows = std::move(rows);
        index();
        Q_EMIT this->reset();
        return;
    }
    const int oldCount = int(m_rows.size());
    const int newCount = int(rows.size());
    int head = 0;
    while (head < oldCount && head < newCount && m_rows[head].id == rows[head].id)
        ++head;
    // The tail may use only what the head left over. Going from A A to A, the head takes the one
    // new row, and without this bound the tail would count it again.
    int tail = 0;
    while (tail < oldCount - head && tail < newCount - head &&
           m_rows[oldCount - 1 - tail].id == rows[newCount - 1 - tail].id)
        ++tail;
    // Kept rows whose content changed, in the new numbering.
    QList<int> changed;
    for (int i = 0; i < head; ++i) {
        // Identity alone is not enough for widgets: the state line keeps its pointer when it goes
        // from loading (600) to failure (140), and only the height tells.
        if (m_rows[i].identity != rows[i].identity || m_rows[i].height != rows[i].height)
            changed.append(i);
    }
    for (int k = 0; k < tail; ++k) {
        const Row &before = m_rows[oldCount - 1 - k];
        const Row &after = rows[newCount - 1 - k];
        // Tail rows are matched from the end, so their old and new positions differ when the
        // middle changes size.
        if (before.identity != after.identity || before.height != after.height)
            changed.append(newCount - 1 - k);
    }
    const int removed = oldCount - head - tail;
    const int inserted = newCount - head - tail;
    if (removed > 0) {
        // The state between the two steps: the old rows without the middle.
        QList<Row> between = m_rows.mid(0, head);
        between.append(m_rows.mid(oldCount - tail));
        // The kept rows keep their old content until `rowChanged` below.
        m_rows = std::move(between);
        index();
        // Sent while the list really lacks the removed rows and has none of the new ones, so
        // `count` and `rowData` agree with the signal.
        Q_EMIT rowsRemoved(head, removed);
    }
    if (inserted > 0) {
        QList<Row> next = m_rows.mid(0, head);
        next.append(rows.mid(head, inserted));
        // By now the list holds just head and tail, whether or not anything was removed, so
        // everything from `head` on is the tail.
        next.append(m_rows.mid(head));
        m_rows = std::move(next);
        index();
        Q_EMIT rowsInserted(head, inserted);
    }
    // Comes last because these positions are in the new numbering. Ids are equal here, so the
    // index stays valid.
    for (int row : changed) {
        m_rows[row] = rows[row];
        Q_EMIT rowChanged(row);
    }
}

// ---- Top bar --------------------------------------------------------------------------------

HomeTopBar::HomeTopBar(QWidget *title, std::function<void()> onActivity, std::function<void()> onSearch,
                       std::function<void()> onMessages, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("homeTopBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    m_activity = homeBarButton(QStringLiteral("favorite_border"), QStringLiteral("Activity"), std::move(onActivity), nullptr);
    m_activityBadge = new IconBadge(m_activity, this);
    row->addWidget(m_activityBadge, 0, Qt::AlignVCenter);
    auto *middle = new QWidget(this);
    auto *middleRow = new QHBoxLayout(middle);
    middleRow->setContentsMargins(0, 0, 0, 0);
    if (title) {
        title->setParent(middle);
        title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        middleRow->addWidget(title, 0, Qt::AlignCenter);
    }
    // The middle takes all the spare width, which pushes the buttons to the edges. It is added
    // even without a title, for the same reason.
    row->addWidget(middle, 1);
    m_search = homeBarButton(QStringLiteral("search"), QStringLiteral("Search people"), std::move(onSearch), this);
    row->addWidget(m_search, 0, Qt::AlignVCenter);
    m_messages = homeBarButton(QStringLiteral("chat_bubble_outline"), QStringLiteral("Messages"), std::move(onMessages), nullptr);
    m_messagesBadge = new IconBadge(m_messages, this);
    row->addWidget(m_messagesBadge, 0, Qt::AlignVCenter);
}

QString HomeTopBar::badgeText(qint64 count)
{
    if (count <= 0)
        return {};
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

void HomeTopBar::setCounts(qint64 activity, qint64 messages)
{
    // Both counts have the same type, so swapped arguments would compile and show on the wrong
    // buttons.
    m_activityBadge->setCount(badgeText(activity));
    m_messagesBadge->setCount(badgeText(messages));
}

// ---- State line -----------------------------------------------------------------------------

HomeFeedState::HomeFeedState(std::function<void()> onRetry, std::function<void()> onProfile, QWidget *parent)
    : QWidget(parent), m_loading(new LoadingSkeleton(SkeletonLayout::posts, 2, this)), m_failure(new QWidget(this)),
      m_empty(new QWidget(this)), m_errorLabel(new QLabel(m_failure)), m_retry(new QPushButton(kRetryText, m_failure)),
      m_emptyTitle(new QLabel(kEmptyTitle, m_empty)), m_emptyText(new QLabel(kEmptyText, m_empty)),
      m_profile(new QPushButton(kProfileText, m_empty))
{
    setObjectName(QStringLiteral("homeFeedState"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_loading);
    stack->addWidget(m_failure);
    stack->addWidget(m_empty);

    auto *failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(24, 16, 24, 16);
    failure->setSpacing(12);
    m_errorLabel->setObjectName(QStringLiteral("homeError"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    // Error text is shown literally, even when it contains something that looks like markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    failure->addStretch(1);
    failure->addWidget(m_errorLabel);
    m_retry->setObjectName(QStringLiteral("homeRetry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    failure->addWidget(m_retry, 0, Qt::AlignHCenter);
    failure->addStretch(1);
    connect(m_retry, &QPushButton::clicked, this, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });

    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(24, 32, 24, 24);
    empty->setSpacing(12);
    const CampusPalette palette = CampusPalette::of(this);
    auto *icon = new CircleIcon(QStringLiteral("photo_camera"), 88, 44, QColor::fromRgba(palette.chrome()),
                                QColor::fromRgba(palette.muted()), m_empty);
    empty->addWidget(icon, 0, Qt::AlignHCenter);
    m_emptyTitle->setObjectName(QStringLiteral("homeEmptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_emptyTitle->font();
    // A Qt font has its size in points or in pixels, and the unset one reads -1. Whichever is set
    // grows by 1.3, for example 10 pt to 13 pt or 20 px to 26 px.
    if (titleFont.pointSizeF() > 0)
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    else if (titleFont.pixelSize() > 0)
        titleFont.setPixelSize(qRound(titleFont.pixelSize() * 1.3));
    titleFont.setBold(true);
    m_emptyTitle->setFont(titleFont);
    empty->addWidget(m_emptyTitle);
    m_emptyText->setObjectName(QStringLiteral("homeEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setTextFormat(Qt::PlainText);
    empty->addWidget(m_emptyText);
    m_profile->setObjectName(QStringLiteral("homeProfile"));
    m_profile->setCursor(Qt::PointingHandCursor);
    empty->addWidget(m_profile, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    connect(m_profile, &QPushButton::clicked, this, [onProfile = std::move(onProfile)] {
        if (onProfile)
            onProfile();
    });
    // Until this call none of the three panels has been hidden, so they would all show together.
    setMode(Mode::Loading);
}

// Shows exactly one panel. The text is overwritten in each mode, so leaving a failure without
// passing an error also clears the old message.
void HomeFeedState::setMode(Mode mode, const QString &error)
{
    m_mode = mode;
    m_loading->setVisible(mode == Mode::Loading);
    m_failure->setVisible(mode == Mode::Failure);
    m_empty->setVisible(mode == Mode::Empty);
    m_errorLabel->setText(error);
}

// Takes the mode as an argument, so a row's height can be asked for independently of the mode now
// shown.
int HomeFeedState::heightFor(Mode mode) const
{
    switch (mode) {
    case Mode::Loading:
        return kLoadingHeight;
    case Mode::Failure:
        return kFailureHeight;
    case Mode::Empty:
        return kEmptyHeight;
    }
    return 0;
}

} // namespace nestova
