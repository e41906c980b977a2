/*
 * Shows a poll's question, one chip per option and a paged list of those who voted for the
 * selected option. m_position names that option; the PagedLoader reads it through its fetch
 * callback and keeps the voters and the cursor. Control runs from a chip or button through load()
 * to the loader, whose signals then call redraw() to rebuild chips, rows and footer. A failure is
 * kept in m_error until the next load starts.
 */
#include "app/screens/chat/poll_votes_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/paged_loader.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/user_avatar.h"
#include "app/utils/url_path.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

constexpr int kVotesMaxWidth = 720;

// Gives 0 for a poll without options, and also for a first option whose position is missing or not
// a number, since toInt() falls back to 0.
int firstPosition(const QJsonObject &poll)
{
    const QJsonArray options = poll.value(QStringLiteral("options")).toArray();
    return options.isEmpty() ? 0 : options.first().toObject().value(QStringLiteral("position")).toInt();
}

// Takes everything by value, so the data stays in the coroutine's frame and the request does not
// depend on the screen that began it.
QCoro::Task<LoadedPage> fetchVoters(std::shared_ptr<AccommodationApi> client, QString pollId, QueryParams query)
{
    // An id that cannot stand as one path segment ("..", empty) fails here, as a load failure.
    const QString path = idPath(QStringLiteral("/social/polls"), pollId, QStringLiteral("/voters"));
    const QJsonObject answer = co_await client->request(QStringLiteral("GET"), path, RequestOptions().withQuery(query));
    LoadedPage page;
    for (const QJsonValue &value : answer.value(QStringLiteral("users")).toArray())
        page.items << value.toObject();
    // Only a string counts as a cursor; when it is null or missing, page.nextCursor keeps its
    // default. In the same way an answer without a "users" array simply gives a page without
    // items.
    const QJsonValue cursor = answer.value(QStringLiteral("nextCursor"));
    if (cursor.isString())
        page.nextCursor = cursor.toString();
    co_return page;
}

} // namespace

// Members are initialised in the order the header declares them, so m_poll is already filled when
// firstPosition() reads it. Keep m_poll declared above m_position.
PollVotesScreen::PollVotesScreen(std::shared_ptr<SocialApi> api, QJsonObject poll, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_poll(std::move(poll)), m_position(firstPosition(m_poll)),
      m_voters(new PagedLoader(
          [this](QString cursor) {
              // m_position is read at each fetch, so choose() only has to set it before loading.
              // For position 2 the first page is asked for with position=2 alone, and a later one
              // also sends the cursor as "before".
              QueryParams query{{QStringLiteral("position"), QString::number(m_position)}};
              if (!cursor.isEmpty())
                  query.append({QStringLiteral("before"), cursor});
              return fetchVoters(m_api->sharedApi(), m_poll.value(QStringLiteral("id")).toString(), query);
          },
          this))
{
    // The old error goes as soon as a load begins, so a retry shows the placeholder instead of the
    // last failure.
    connect(m_voters, &PagedLoader::started, this, [this] {
        m_error.reset();
        redraw();
    });
    connect(m_voters, &PagedLoader::landed, this, &PollVotesScreen::redraw);
    connect(m_voters, &PagedLoader::failed, this, [this] {
        m_error = chatFailureDetails(m_voters->failure());
        redraw();
    });
    setObjectName(QStringLiteral("pollVotesScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(kVotesMaxWidth, &column);
    // scrolling() hands back the column through its second argument; the widget that carries the
    // column becomes the parent of what is added below.
    QWidget *content = column->parentWidget();
    auto *scaffold = new AppScaffold(scroll, this);
    scaffold->setAppBar(new AppBar(kTitle));
    outer->addWidget(scaffold);

    auto *question = plainLabel(m_poll.value(QStringLiteral("question")).toString(), content);
    question->setObjectName(QStringLiteral("pollVotesQuestion"));
    question->setProperty("textStyle", "title");
    // The question is text written by users. QLabel's default automatic format could take
    // something like "<b>hi</b>" for rich text, while plain text shows it as typed.
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    column->addWidget(question);

    auto *chipBox = new QWidget(content);
    auto *chipFlow = new FlowLayout(8, 8, false, chipBox);
    for (const QJsonValue &value : m_poll.value(QStringLiteral("options")).toArray()) {
        const QJsonObject option = value.toObject();
        auto *chip = new QPushButton(option.value(QStringLiteral("label")).toString(), chipBox);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        const int position = option.value(QStringLiteral("position")).toInt();
        // Stored on the chip because redraw() compares it with m_position. Positions come from the
        // poll's data and need not match the chip's index in m_chips.
        chip->setProperty("position", position);
        connect(chip, &QPushButton::clicked, this, [this, position] { choose(position); });
        chipFlow->addWidget(chip);
        m_chips << chip;
    }
    column->addWidget(chipBox);

    auto *rows = new QWidget(content);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    column->addWidget(rows);
    auto *footer = new QWidget(content);
    m_footer = new QVBoxLayout(footer);
    m_footer->setContentsMargins(0, 0, 0, 0);
    m_status = new ScreenBase(footer);
    m_status->setSkeleton(SkeletonLayout::list, 3);
    m_footer->addWidget(m_status);
    column->addWidget(footer);
    column->addStretch(1);
    redraw();
    // Loading starts last, because the loader's signals lead to redraw(), which uses the chips,
    // rows, footer and status built above.
    startDetached(load());
}

PollVotesScreen::~PollVotesScreen() = default;

QList<QPushButton *> PollVotesScreen::chips() const
{
    return m_chips;
}

QStringList PollVotesScreen::userLabels() const
{
    QStringList labels;
    // The labels belong to the rows and may be deleted with them; the guarded pointers then turn
    // null and are skipped.
    for (const QPointer<QLabel> &label : m_userLabels)
        if (label)
            labels << label->text();
    return labels;
}

const QList<QJsonObject> &PollVotesScreen::users() const
{
    return m_voters->items();
}

std::optional<QString> PollVotesScreen::nextCursor() const
{
    return m_voters->hasMore() ? std::optional<QString>(m_voters->cursor()) : std::nullopt;
}

bool PollVotesScreen::loading() const
{
    return m_voters->isAwaitingNewest();
}

QWidget *PollVotesScreen::placeholder() const
{
    // The skeleton counts only while the status area is both shown and in its loading state; when
    // it carries an error or the empty text, the result is null.
    return !m_status->isHidden() && m_status->state() == ScreenBase::State::loading ? m_status->skeleton() : nullptr;
}

// The position has to be set before load(), since the fetch reads it. clear() removes the previous
// option's voters first, so they are not listed under the newly selected chip.
void PollVotesScreen::choose(int position)
{
    m_position = position;
    m_voters->clear();
    // A click has already toggled the checkable chip, so choosing the selected option again would
    // leave it unchecked; redraw() restores the state from m_position.
    redraw();
    startDetached(load());
}

QCoro::Task<> PollVotesScreen::load(bool next)
{
    // What lands (or fails) is shown as the loader tells it; a newer load drops an older answer.
    if (next) {
        auto pending = m_voters->next();
        co_await std::move(pending);
    } else {
        auto pending = m_voters->reload();
        co_await std::move(pending);
    }
}

void PollVotesScreen::redraw()
{
    for (QPushButton *chip : std::as_const(m_chips)) {
        const bool selected = chip->property("position").toInt() == m_position;
        chip->setChecked(selected);
        chip->setProperty("variant", selected ? "tonal" : "outlined");
        // Style sheet rules that depend on a property are not evaluated again when the property
        // changes; polishing the chip anew makes the new variant visible.
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
    }
    clearLayout(m_rows);
    m_userLabels.clear();
    for (const QJsonObject &user : m_voters->items()) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        line->addWidget(new UserAvatar(user));
        auto *name = new QLabel(QStringLiteral("@") + user.value(QStringLiteral("username")).toString());
        name->setTextFormat(Qt::PlainText);
        name->setProperty("textStyle", "body");
        line->addWidget(name, 1);
        m_userLabels << name;
        m_rows->addWidget(row);
    }
    if (m_loadMore) {
        // It may be the button whose click runs this.
        m_footer->removeWidget(m_loadMore);
        // deleteLater() waits for the event loop, so the old button is hidden now to keep it from
        // showing beside its replacement.
        m_loadMore->hide();
        m_loadMore->deleteLater();
    }
    // Both widgets belonged to an earlier redraw. The pointers are set again only in the branch
    // that shows them, so errorButton() and emptyLabel() are null in the other states.
    m_errorButton = nullptr;
    m_empty = nullptr;
    // Loading takes precedence over an error, and an error over the empty text. An error alone is
    // enough for the second branch, so a failed later page can be reported below voters that are
    // already listed.
    if (loading()) {
        m_status->showLoading();
        m_status->show();
    } else if (m_error || m_voters->items().isEmpty()) {
        auto *line = new QWidget;
        auto *layout = new QVBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        if (m_error) {
            m_errorButton = new QPushButton(*m_error);
            m_errorButton->setObjectName(QStringLiteral("pollVotesError"));
            m_errorButton->setProperty("variant", "text");
            // The error text doubles as the retry button; load() without `next` starts again from
            // the first page.
            connect(m_errorButton, &QPushButton::clicked, this, [this] { startDetached(load()); });
            layout->addWidget(m_errorButton, 0, Qt::AlignHCenter);
        } else {
            m_empty = new QLabel(QStringLiteral("No votes yet"));
            m_empty->setObjectName(QStringLiteral("pollVotesEmpty"));
            m_empty->setProperty("textStyle", "muted");
            layout->addWidget(m_empty, 0, Qt::AlignHCenter);
        }
        m_status->showContent(line);
        m_status->show();
    } else {
        m_status->hide();
    }
    if (m_voters->hasMore()) {
        m_loadMore = new QPushButton(QStringLiteral("Load more"));
        m_loadMore->setObjectName(QStringLiteral("pollVotesLoadMore"));
        m_loadMore->setProperty("variant", "text");
        // While a page is awaited the button keeps its place but cannot be clicked, so no second
        // request is started from it.
        m_loadMore->setEnabled(!loading());
        connect(m_loadMore, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
        m_footer->addWidget(m_loadMore, 0, Qt::AlignHCenter);
    }
}

} // namespace nestova
