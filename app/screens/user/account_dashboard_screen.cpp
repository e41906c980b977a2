/*
 * Shows the signed-in user's insights for a chosen period: figure cards, a chart of views,
 * interaction counts and the top posts. The constructor builds the fixed parts and starts the
 * first load; a new period, the refresh button and the refresh indicator all lead back to load().
 * Its answer goes into m_data, from which the whole insights view is built anew and handed to
 * m_base, the widget that switches between placeholder, failure and content. Tapping a post runs
 * openPost(), which marks it in m_openingPost and redraws, so the cards are disabled until it is
 * done. Code that resumes after an await first tests that the screen still exists.
 */
#include "app/screens/user/account_dashboard_screen.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/user/metric_card.h"
#include "app/screens/user/view_trend.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcDashboard, "nestova.ui.dashboard")

const int kPeriods[] = {7, 30, 90};

// A rounded card around its content.
class InsightCard : public QWidget {
public:
    explicit InsightCard(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The theme is read at each paint, so a repaint is enough to pick up new colours.
        const MaterialTheme &theme = ThemeScope::of(this);
        painter.setPen(QPen(QColor::fromRgba(theme.scheme.outlineVariant), 1));
        painter.setBrush(QColor::fromRgba(theme.scheme.surfaceContainerLow));
        // A 1 px pen is centred on its path. Moving the path in by half a pixel keeps the whole
        // line inside the widget: at 100 px wide it runs from 0.5 to 99.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

// The six figure cards: three a row from 650 px, else two, 12 px apart both ways.
class MetricGrid : public QWidget {
public:
    // Takes over cards that come without a parent. Two columns are a starting guess, which the
    // first resize corrects once the width is known.
    explicit MetricGrid(QList<MetricCard *> cards, QWidget *parent = nullptr) : QWidget(parent), m_cards(std::move(cards))
    {
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(AccountDashboardScreen::kCardSpacing);
        for (MetricCard *card : std::as_const(m_cards))
            card->setParent(this);
        place(2);
    }

    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place(AccountDashboardScreen::cardsPerRow(width()));
    }

private:
    void place(int columns)
    {
        // A resize sends many events, and the cards move just when the column count changes.
        // m_columns starts at 0, so the first call goes through.
        if (columns == m_columns)
            return;
        m_columns = columns;
        // Taken out before they are added again, so that no card is listed in the layout twice.
        // They stay children of the grid.
        for (MetricCard *card : std::as_const(m_cards))
            m_grid->removeWidget(card);
        // Going from three columns to two, the third must lose its stretch, or it would keep a
        // share of the width while empty.
        for (int c = 0; c < 3; ++c)
            m_grid->setColumnStretch(c, c < columns ? 1 : 0);
        // Fills row by row: card 4, the fifth, lands in row 1, column 1 with three columns and in
        // row 2, column 0 with two.
        for (int i = 0; i < m_cards.size(); ++i)
            m_grid->addWidget(m_cards[i], i / columns, i % columns);
    }

    QList<MetricCard *> m_cards;
    QGridLayout *m_grid;
    int m_columns = 0;
};

// A row of "Top content": the whole card is one tap target.
class ContentRow : public InsightCard {
public:
    // Tab focus makes the card reachable by keyboard, where Return, Enter and Space do what a tap
    // does.
    ContentRow(std::function<void()> open, QWidget *parent) : InsightCard(parent), m_open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Acts on release inside the card, so pressing and then dragging off it cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open && isEnabled())
            m_open();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_open)
            m_open();
        else
            InsightCard::keyPressEvent(event);
    }

private:
    std::function<void()> m_open;
};

QLabel *headingLabel(const QString &text, int size, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing that a string with tags in it is rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(size);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel *mutedLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setProperty("textStyle", "muted");
    return label;
}

// Turns an id into text whether it is sent as a number or a string, so it can serve in object
// names and be compared with m_openingPost. A missing or null id goes in as an empty string.
QString idText(const QJsonValue &id)
{
    return MetricCard::figureText(id.isNull() || id.isUndefined() ? QJsonValue(QString()) : id);
}

} // namespace

// The threshold itself already gives three cards. It is the one place that sets the column count
// by width; the grid asks it on each resize.
int AccountDashboardScreen::cardsPerRow(int width)
{
    return width >= kThreeAcross ? 3 : 2;
}

// Without a facade the screen makes its own, so m_api is never null after this.
AccountDashboardScreen::AccountDashboardScreen(std::shared_ptr<SocialApi> api, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>())
{
    setObjectName(QStringLiteral("accountDashboardScreen"));
    auto *bar = new AppBar(kTitle);
    setAppBar(bar);
    m_refreshButton = bar->addAction(QStringLiteral("refresh"), QStringLiteral("Refresh insights"), [this] { startDetached(load()); });

    QScrollArea *scroll = CentredColumn::scrolling(kMaxWidth, &m_column, nullptr, QMargins(16, 16, 16, 24));
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    m_column->addWidget(headingLabel(QStringLiteral("Insights"), 26, scroll));
    m_column->addWidget(mutedLabel(QStringLiteral("Only you can see these insights."), scroll));
    auto *periodLabel = new QLabel(QStringLiteral("Time period"), scroll);
    m_column->addWidget(periodLabel);
    m_period = new QComboBox(scroll);
    m_period->setObjectName(QStringLiteral("insight-period"));
    m_period->setAccessibleName(QStringLiteral("Time period"));
    for (const int days : kPeriods)
        m_period->addItem(QStringLiteral("Last %1 days").arg(days), days);
    // Index 1 of 7, 30 and 90 is "Last 30 days". Selecting it in code doesn't emit `activated`, so
    // no load starts here.
    m_period->setCurrentIndex(1);
    // `activated` comes from the user's choice alone. choosePeriod() can therefore set the index
    // itself without being called again.
    connect(m_period, &QComboBox::activated, this, [this](int index) { choosePeriod(m_period->itemData(index).toInt()); });
    m_column->addWidget(m_period, 0, Qt::AlignLeft);
    periodLabel->setBuddy(m_period);

    // The insights, their placeholder while they load, or the failure with "Try again".
    m_base = new ScreenBase(scroll);
    m_base->setObjectName(QStringLiteral("dashboardBody"));
    m_base->setContentsMargins(0, 8, 0, 0);
    m_base->setSkeleton(SkeletonLayout::cards, 2);
    m_base->setFailureForm(FailureView::Form::box);
    FailureView *failure = m_base->failureView();
    failure->setObjectName(QStringLiteral("dashboardError"));
    failure->setRetryText(QStringLiteral("Try again"));
    failure->messageLabel()->setObjectName(QStringLiteral("dashboardErrorText"));
    failure->retryButton()->setObjectName(QStringLiteral("dashboardTryAgain"));
    m_base->setLoader([this] { return load(); });
    // As tall as what it shows, at the top of the column.
    m_base->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_column->addWidget(m_base);
    // Takes the spare height, so a short body stays at the top.
    m_column->addStretch(1);

    // The callback is held by the indicator, so it tests the screen before using it. Awaiting
    // load() makes the callback last as long as the reload does.
    QPointer<AccountDashboardScreen> self(this);
    m_refresh = new SkeletonRefreshIndicator(scroll, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    setBody(m_refresh);
    // Last, because load() uses the refresh button and m_base before its first await.
    startDetached(load());
}

AccountDashboardScreen::~AccountDashboardScreen() = default;

quint64 AccountDashboardScreen::requestNumber() const
{
    return m_base->latestLoad();
}

bool AccountDashboardScreen::loading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

// Works for the combo box and for calls from code alike. Choosing the current period again doesn't
// reload.
void AccountDashboardScreen::choosePeriod(int days)
{
    if (days == m_days)
        return;
    m_days = days;
    // Brings the combo box in line when the call came from code: 90 selects index 2. After a
    // choice by the user the index is already right.
    for (int i = 0; i < m_period->count(); ++i)
        if (m_period->itemData(i).toInt() == days)
            m_period->setCurrentIndex(i);
    startDetached(load());
}

QCoro::Task<> AccountDashboardScreen::load()
{
    m_error.reset();
    // Stays off until the newest load answers: an outdated reply returns below, before the line
    // that enables it again.
    m_refreshButton->setEnabled(false);
    m_base->showLoading();
    QPointer<AccountDashboardScreen> self(this);
    // Held locally so that the client outlives the await even if the screen doesn't.
    std::shared_ptr<AccommodationApi> rest = m_api->sharedApi();
    QueryParams query;
    query.append({QStringLiteral("days"), QString::number(m_days)});
    // A reply to an older period or refresh, or one that comes after the screen went, is dropped.
    auto pending = m_base->guard(
        rest->request(QStringLiteral("GET"), QStringLiteral("/social/insights"), RequestOptions().withQuery(query)));
    LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // `self` is tested first; nothing of the screen may be touched once it is gone.
    if (!self || !answer.current)
        co_return;
    m_refreshButton->setEnabled(true);
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
        qCDebug(lcDashboard) << "insights failed:" << *m_error;
        m_base->showFailure(*m_error);
        co_return;
    }
    m_data = std::move(answer.value);
    showInsights();
}

// Fetches the post and shows it in the reels view. The id is taken by value because the card that
// passed it is replaced by the redraw below, while this coroutine is still running.
QCoro::Task<> AccountDashboardScreen::openPost(QString id)
{
    // One post at a time: a second tap during the fetch is ignored.
    if (m_openingPost)
        co_return;
    m_openingPost = id;
    // Draws the cards again, now disabled, with a loading mark on the one being opened.
    redraw();
    QPointer<AccountDashboardScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    // Carries the exception out of the handler, as C++ doesn't allow co_await inside a catch
    // block.
    std::exception_ptr failure;
    try {
        const std::optional<QJsonObject> post = co_await api->post(id);
        if (!self)
            co_return;
        Navigator *navigator = Navigator::of(this);
        // No post in the answer is not an exception: it gets the fixed text, while a thrown error
        // is shown with its details further down.
        if (!post) {
            co_await showAppError(this, kUnavailableText);
        } else if (navigator) {
            // The reels view takes a list, so the post goes in alone and is shown from index 0.
            QList<PostRef> only;
            only.append(PostRecord::make(*post));
            co_await navigator->push(new FullScreenReelsView(api, only, 0), QStringLiteral("FullScreenReelsView"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        co_await showAppError(this, chatFailureDetails(failure));
    // Tested again, since the screen may have gone while the error was on show or the reels view
    // was being pushed.
    if (!self)
        co_return;
    // Reached on success, on a missing post and on failure alike; otherwise the cards would stay
    // disabled.
    m_openingPost.reset();
    redraw();
}

// The state matters as well as the data. After a failed reload m_data still holds the previous
// insights, and drawing them would replace the failure box.
void AccountDashboardScreen::redraw()
{
    // Only insights shown are drawn again (a post opening or done); a load draws its own.
    if (m_data && m_base->state() == ScreenBase::State::content)
        showInsights();
}

// Needs m_data to be set. The view is built whole each time, so changes in m_openingPost show up
// without touching single cards.
void AccountDashboardScreen::showInsights()
{
    m_insights = buildInsights(*m_data);
    m_base->showContent(m_insights);
}

// Builds the view from one answer, without a parent; showInsights() passes it to m_base. Missing
// parts don't stop it: an absent object or array reads as empty, and an absent figure reaches its
// formatter as undefined.
QWidget *AccountDashboardScreen::buildInsights(const QJsonObject &data)
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("dashboardInsights"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const QJsonObject totals = data.value(QStringLiteral("totals")).toObject();
    QList<MetricCard *> cards;
    // Each entry gives the label, the key in `totals` and the icon name. The cards have no parent
    // yet; MetricGrid adopts them.
    for (const auto &[label, key, icon] : {std::tuple{"Views", "views", "play_circle_outline"},
                                           std::tuple{"Accounts reached", "reach", "people"},
                                           std::tuple{"Interactions", "interactions", "favorite"},
                                           std::tuple{"Followers", "followers", "person"},
                                           std::tuple{"New followers", "newFollowers", "person_add"},
                                           std::tuple{"Posts published", "published", "photo_library"}})
        cards.append(new MetricCard(QString::fromUtf8(label), totals.value(QLatin1String(key)), QString::fromLatin1(icon)));
    auto *grid = new MetricGrid(cards, view);
    grid->setObjectName(QStringLiteral("dashboardMetrics"));
    column->addWidget(grid);

    auto *chart = new InsightCard(view);
    auto *chartColumn = new QVBoxLayout(chart);
    chartColumn->setContentsMargins(16, 16, 16, 16);
    chartColumn->setSpacing(12);
    chartColumn->addWidget(headingLabel(QStringLiteral("Views over time"), 16, chart));
    chartColumn->addWidget(new ViewTrend(data.value(QStringLiteral("period")).toObject(), data.value(QStringLiteral("timeline")).toArray(), chart));
    column->addWidget(chart);

    column->addWidget(headingLabel(QStringLiteral("Interactions"), 18, view));
    auto *interactions = new InsightCard(view);
    interactions->setObjectName(QStringLiteral("dashboardInteractions"));
    auto *rows = new QVBoxLayout(interactions);
    rows->setContentsMargins(16, 12, 16, 12);
    // Label and key can differ: "Reshares" reads `shares`, and its figure is named
    // "interaction-shares" after the key.
    for (const auto &[label, key] : {std::pair{"Likes", "likes"}, std::pair{"Comments", "comments"}, std::pair{"Saves", "saves"},
                                     std::pair{"Reshares", "shares"}}) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QString::fromLatin1(label), interactions));
        row->addStretch(1);
        auto *figure = new QLabel(MetricCard::figureText(totals.value(QLatin1String(key))), interactions);
        figure->setObjectName(QStringLiteral("interaction-") + QLatin1String(key));
        figure->setTextFormat(Qt::PlainText);
        QFont bold = figure->font();
        bold.setBold(true);
        figure->setFont(bold);
        row->addWidget(figure);
        rows->addLayout(row);
    }
    column->addWidget(interactions);

    column->addWidget(headingLabel(QStringLiteral("Top content"), 18, view));
    column->addWidget(mutedLabel(QStringLiteral("Ranked by views in this period."), view));
    const QJsonArray content = data.value(QStringLiteral("content")).toArray();
    // A missing `content`, or one that isn't an array, ends here too.
    if (content.isEmpty()) {
        auto *card = new InsightCard(view);
        auto *inner = new QVBoxLayout(card);
        inner->setContentsMargins(16, 16, 16, 16);
        auto *text = new QLabel(kNoContentText, card);
        text->setObjectName(QStringLiteral("dashboardNoContent"));
        text->setWordWrap(true);
        inner->addWidget(text);
        column->addWidget(card);
    } else {
        auto *list = new QVBoxLayout;
        list->setSpacing(10);
        for (const QJsonValue &entry : content)
            list->addWidget(contentCard(entry.toObject()));
        // The cards were made without a parent; joining the view's layout makes them its children.
        column->addLayout(list);
    }
    auto *note = mutedLabel(QStringLiteral("Views count each account once per post; repeat plays aren’t counted. Accounts reached counts "
                                           "distinct viewers. Your own activity is excluded. New followers counts people who followed "
                                           "during this period and still follow you. Older likes and saves without a recorded date are "
                                           "excluded."),
                            view);
    // Plain text has no line height, so the note is switched to rich text. It is escaped before
    // being wrapped, so a "<" in the wording would print as itself.
    note->setTextFormat(Qt::RichText);
    note->setText(QStringLiteral("<div style=\"line-height: 150%\">") + note->text().toHtmlEscaped() + QStringLiteral("</div>"));
    QFont small = note->font();
    small.setPixelSize(12);
    note->setFont(small);
    column->addWidget(note);
    return view;
}

// Builds one row: picture, caption over the counts, then a chevron or a loading mark. It reads
// m_openingPost once, so a change there needs a redraw.
QWidget *AccountDashboardScreen::contentCard(const QJsonObject &entry)
{
    const QString id = idText(entry.value(QStringLiteral("id")));
    QPointer<AccountDashboardScreen> self(this);
    // The callback holds its own copy of the id and a guarded pointer, so it depends neither on
    // `entry` nor on the screen still being there.
    auto *card = new ContentRow([self, id] {
        if (self && !self->m_openingPost)
            startDetached(self->openPost(id));
    }, nullptr);
    card->setObjectName(QStringLiteral("dashboardContent-") + id);
    card->setEnabled(!m_openingPost);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    auto *photoIcon = new QLabel;
    photoIcon->setAlignment(Qt::AlignCenter);
    // A pixmap has its colour baked in, so it is drawn in the follower's callback, where the theme
    // is at hand.
    ThemeFollower::follow(photoIcon, [photoIcon](const MaterialTheme &theme) {
        photoIcon->setPixmap(AppFonts::icon(QStringLiteral("photo"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24).pixmap(24, 24));
    });
    const QJsonValue image = entry.value(QStringLiteral("imageUrl"));
    // The icon made above is used either way: passed to the photo widget, or placed itself in the
    // same 52 px square so that the texts line up from row to row.
    if (image.isString()) {
        auto *thumb = new CachedProfilePhoto(image.toString(), CachedProfilePhoto::Fit::Cover, photoIcon, nullptr, card);
        thumb->setFixedSize(52, 52);
        thumb->setCornerRadius(8);
        row->addWidget(thumb);
    } else {
        photoIcon->setParent(card);
        photoIcon->setFixedSize(52, 52);
        row->addWidget(photoIcon);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QJsonValue captionValue = entry.value(QStringLiteral("caption"));
    // Text is taken as it is, null or missing becomes empty, and another type such as a number is
    // formatted like a figure.
    const QString caption = captionValue.isString() ? captionValue.toString()
                            : captionValue.isNull() || captionValue.isUndefined() ? QString()
                                                                                   : MetricCard::figureText(captionValue);
    // Trimming serves just the test: a caption of blanks becomes "Photo post", while any other is
    // shown with its spaces.
    auto *title = new ElidedLabel(caption.trimmed().isEmpty() ? QStringLiteral("Photo post") : caption, 2, card);
    title->setObjectName(QStringLiteral("dashboardContentTitle"));
    texts->addWidget(title);
    auto *subtitle = mutedLabel(MetricCard::figureText(entry.value(QStringLiteral("views"))) + QStringLiteral(" views · ") +
                                    MetricCard::figureText(entry.value(QStringLiteral("likes"))) + QStringLiteral(" likes"),
                                card);
    subtitle->setObjectName(QStringLiteral("dashboardContentSubtitle"));
    texts->addWidget(subtitle);
    // The stretch gives the texts the leftover width and keeps the mark that follows at the right
    // edge.
    row->addLayout(texts, 1);
    // An unset optional equals no string, not even an empty one, so with no post opening each row
    // gets the chevron.
    if (m_openingPost == id) {
        row->addWidget(new ButtonLoadingIndicator(QStringLiteral("Loading"), std::nullopt, card));
    } else {
        auto *chevron = new QLabel(card);
        ThemeFollower::follow(chevron, [chevron](const MaterialTheme &theme) {
            chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24).pixmap(24, 24));
        });
        row->addWidget(chevron);
    }
    return card;
}

} // namespace nestova
