/*
 * Shows one freelancer's profile page and keeps it in step with the server. reload() takes a new
 * ticket, draws the skeleton and starts runFetch(), which awaits fetch() and stores either the
 * reply or a failure text before redraw() swaps the page's content. buildProfile() turns a stored
 * reply into widgets. Control comes back to reload() from the Retry button, from a saved edit and
 * from a changed block in a rating's safety actions. A result whose ticket is no longer the newest
 * is dropped, so overlapping reads cannot overwrite each other.
 */
#include "app/screens/freelance/freelance_profile_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include "app/utils/number_text.h"
#include "app/screens/freelance/freelance_profile_editor.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/page_text.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// Brings an id to one text form, so that the number 42 and the text "42" compare equal;
// buildProfile() relies on this when it matches the viewer with a rater.
QString freelanceProfileText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // The value goes through an integer because QString::number() on a double keeps six
    // significant digits: 12345678 would become "1.23457e+07".
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    // Null, a missing key, a boolean, an array or an object gives an empty text, which
    // buildProfile() reads as an unknown user.
    return {};
}

// Puts an icon and a text in a card frame. The name goes on the frame, and with "Text" added on
// the label, so "ratingChip" holds "ratingChipText".
QWidget *chip(const QString &icon, const QString &text, const QString &name)
{
    auto *box = new QFrame;
    box->setObjectName(name);
    box->setProperty("role", "card");
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    auto *glyph = new QLabel;
    auto *label = plainText(text, "body");
    label->setObjectName(name + QStringLiteral("Text"));
    label->setWordWrap(false);
    row->addWidget(glyph);
    row->addWidget(label);
    // The glyph gets its pixmap only in this callback, because the colour comes from the theme.
    // The icon's name is captured by value, since the callback can outlive this call.
    ThemeFollower::follow(glyph, [glyph, icon](const MaterialTheme &theme) {
        glyph->setPixmap(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.onSurfaceVariant), 18).pixmap(18, 18));
    });
    return box;
}

} // namespace

// m_social is built from the member m_api, since the parameter has been moved from by then; this
// needs m_api declared before m_social. The body can ask editable() because m_userId is set
// already.
FreelanceProfileScreen::FreelanceProfileScreen(std::shared_ptr<AccommodationApi> api, std::optional<QString> userId, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_userId(std::move(userId)), m_social(std::make_shared<SocialApi>(m_api))
{
    setObjectName(QStringLiteral("freelanceProfileScreen"));
    setAppBar(new AppBar(editable() ? QStringLiteral("Your freelance profile") : QStringLiteral("Freelance profile")));
    auto *page = new QWidget;
    m_page = new QVBoxLayout(page);
    m_page->setContentsMargins(0, 0, 0, 0);
    setBody(page);
    // The layout m_page must exist by now, as reload() draws the skeleton into it at once.
    reload();
}

FreelanceProfileScreen::~FreelanceProfileScreen() = default;

// Reads the profile of m_userId, or the signed-in user's through the "me" path. Members are used
// only before the await, so the coroutine can finish after the screen is gone.
QCoro::Task<QJsonObject> FreelanceProfileScreen::fetch()
{
    // The copy in the coroutine's frame keeps the client alive while the request runs, even if the
    // screen is deleted.
    auto api = m_api;
    const QString target = m_userId ? idPath(QStringLiteral("/freelance/profiles"), *m_userId) : QStringLiteral("/freelance/profiles/me");
    QJsonObject reply = co_await api->request(QStringLiteral("GET"), target);
    // A reply without a profile object fails here instead of being drawn as an empty page; the
    // exception reaches runFetch() like that of a failed request.
    if (!reply.value(QStringLiteral("profile")).isObject())
        throw FormatException(QStringLiteral("The profile reply has no profile."));
    co_return reply;
}

void FreelanceProfileScreen::reload()
{
    // Raising the ticket makes a read that is still running stale: if read 3 is on its way when
    // this takes 4, the answer to 3 is ignored.
    const quint64 ticket = ++m_ticket;
    // This has to precede redraw(), which shows the skeleton while m_done is false. The previous
    // reply or failure stays stored until the new read ends.
    m_done = false;
    redraw();
    startDetached(runFetch(ticket));
}

// Both outcomes are carried past the try block, so that one test for a deleted screen or a newer
// read guards the storing of either.
QCoro::Task<> FreelanceProfileScreen::runFetch(quint64 ticket)
{
    QPointer self(this);
    std::exception_ptr failure;
    QJsonObject reply;
    try {
        reply = co_await fetch();
    } catch (...) {
        failure = std::current_exception();
    }
    // self is tested first, as m_ticket belongs to the screen and may not be read once that is
    // deleted.
    if (!self || ticket != m_ticket)
        co_return;
    m_done = true;
    // One of m_failure and m_reply is set and the other cleared; redraw() depends on this when it
    // dereferences m_reply without a test.
    if (failure) {
        m_failure = chatFailureDetails(failure);
        m_reply.reset();
    } else {
        m_failure.reset();
        m_reply = reply;
    }
    redraw();
}

// Opens the editor on the given profile and waits for it to close. Only a result that holds the
// boolean true reloads the page. Without a Navigator nothing opens.
QCoro::Task<> FreelanceProfileScreen::edit(QJsonObject profile)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    auto pushing = navigator->push(new FreelanceProfileEditor(m_api, profile), QStringLiteral("FreelanceProfileEditor"));
    const QVariant saved = co_await std::move(pushing);
    if (self && saved.typeId() == QMetaType::Bool && saved.toBool())
        reload();
}

// A missing count reads as 0 and gives "No ratings yet", whatever the average. Otherwise the
// average is rounded to one decimal: 4.67 starts the text with "4.7 · ".
QString FreelanceProfileScreen::ratingChip(const QJsonObject &profile)
{
    const qint64 count = wholeNumber<qint64>(profile.value(QStringLiteral("ratingCount")).toDouble());
    if (count == 0)
        return QStringLiteral("No ratings yet");
    const double average = profile.value(QStringLiteral("averageRating")).toDouble();
    return QString::number(average, 'f', 1) + QStringLiteral(" · ")
           + countedText(count, QStringLiteral("rating"), QStringLiteral("ratings"));
}

// Just 1 takes the singular: 1 gives "1 task completed", while 0 and a missing count give "0 tasks
// completed".
QString FreelanceProfileScreen::tasksChip(const QJsonObject &profile)
{
    const qint64 count = wholeNumber<qint64>(profile.value(QStringLiteral("completedTasks")).toDouble());
    return QString::number(count) + (count == 1 ? QStringLiteral(" task") : QStringLiteral(" tasks")) + QStringLiteral(" completed");
}

// Keeps the order of first appearance; the hash set only spots repeats. Comparison is
// case-sensitive: "Qt, C++,, Qt ,qt" gives Qt, C++ and qt. A value that is not a text reads as
// empty and gives an empty list.
QStringList FreelanceProfileScreen::skillSet(const QJsonValue &skills)
{
    QStringList set;
    QSet<QString> seen;
    for (const QString &piece : skills.toString().split(QLatin1Char(','))) {
        const QString skill = piece.trimmed();
        if (skill.isEmpty() || seen.contains(skill))
            continue;
        seen.insert(skill);
        set.append(skill);
    }
    return set;
}

void FreelanceProfileScreen::redraw()
{
    // Retry sits inside the old content and its click leads here, so that content is deleted
    // later, from the event loop. Hiding it now keeps it from taking room beside its successor.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    if (!m_done) {
        m_content = new LoadingSkeleton(SkeletonLayout::cards, 2);
    } else if (m_failure) {
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->addStretch(1);
        auto *text = plainText(*m_failure, "body");
        text->setObjectName(QStringLiteral("freelanceProfileFailure"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        auto *retry = new QPushButton(QStringLiteral("Retry"));
        retry->setProperty("variant", "text");
        connect(retry, &QPushButton::clicked, this, &FreelanceProfileScreen::reload);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
        m_content = box;
    } else {
        m_content = buildProfile(*m_reply);
    }
    m_page->addWidget(m_content);
}

QWidget *FreelanceProfileScreen::buildProfile(const QJsonObject &reply)
{
    const QJsonObject profile = reply.value(QStringLiteral("profile")).toObject();
    const QString viewerId = freelanceProfileText(reply.value(QStringLiteral("viewerId")));
    QVBoxLayout *column = nullptr;
    // The call sets column to the layout that the rest of the method fills, and returns the scroll
    // area around it.
    QScrollArea *scroll = CentredColumn::scrolling(kMaxWidth, &column);
    scroll->setObjectName(QStringLiteral("freelanceProfileContent"));

    auto *headerCard = new QFrame;
    headerCard->setProperty("role", "card");
    auto *header = new QHBoxLayout(headerCard);
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(16);
    const QString photo = profile.value(QStringLiteral("photoUrl")).toString();
    if (!photo.isEmpty()) {
        auto *picture = new CachedProfilePhoto(photo, CachedProfilePhoto::Fit::Cover);
        picture->setCircular(true);
        picture->setFixedSize(60, 60);
        header->addWidget(picture);
    } else {
        auto *icon = new QLabel;
        icon->setFixedSize(60, 60);
        icon->setAlignment(Qt::AlignCenter);
        ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) {
            icon->setPixmap(AppFonts::icon(QStringLiteral("person_outline"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 40).pixmap(40, 40));
        });
        header->addWidget(icon);
    }
    auto *names = new QVBoxLayout;
    names->addStretch(1);
    auto *name = plainText(profile.value(QStringLiteral("name")).toString(), "title");
    name->setObjectName(QStringLiteral("freelanceProfileName"));
    names->addWidget(name);
    const QJsonValue headline = profile.value(QStringLiteral("headline"));
    // A headline of type text marks the profile as set up, even if it is empty. This decides the
    // edit button's words and whether the hint or the About, Skills and Availability parts follow.
    const bool setUp = headline.isString();
    if (setUp) {
        auto *line = plainText(headline.toString(), "muted");
        line->setObjectName(QStringLiteral("freelanceProfileHeadline"));
        names->addWidget(line);
    }
    names->addStretch(1);
    header->addLayout(names, 1);
    column->addWidget(headerCard);

    auto *chipsBox = new QWidget;
    auto *chips = new FlowLayout(8, 8, false, chipsBox);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->addWidget(chip(QStringLiteral("star"), ratingChip(profile), QStringLiteral("ratingChip")));
    chips->addWidget(chip(QStringLiteral("task_alt"), tasksChip(profile), QStringLiteral("tasksChip")));
    column->addWidget(chipsBox);

    if (editable()) {
        auto *edit = new QPushButton(setUp ? QStringLiteral("Edit profile") : QStringLiteral("Set up profile"));
        edit->setObjectName(QStringLiteral("editFreelanceProfile"));
        edit->setProperty("variant", "tonal");
        edit->setIcon(AppFonts::icon(QStringLiteral("edit"), palette().color(QPalette::ButtonText), 18));
        // The profile is copied into the handler because this method's variables are gone by the
        // time of a click. The this-> is needed, as the plain name edit means the button here.
        connect(edit, &QPushButton::clicked, this, [this, profile] { startDetached(this->edit(profile)); });
        column->addWidget(edit, 0, Qt::AlignLeft);
    }

    if (!setUp) {
        auto *hint = plainText(editable() ? QStringLiteral("Add your skills and experience so task posters can get to know you before choosing someone.")
                                             : QStringLiteral("This student hasn’t added freelance profile details yet."), "muted");
        hint->setObjectName(QStringLiteral("freelanceProfileHint"));
        column->addWidget(hint);
    } else {
        column->addWidget(plainText(QStringLiteral("About"), "subtitle"));
        auto *bio = plainText(profile.value(QStringLiteral("bio")).toString(), "body");
        bio->setObjectName(QStringLiteral("freelanceProfileBio"));
        column->addWidget(bio);
        const QStringList skills = skillSet(profile.value(QStringLiteral("skills")));
        // Tested after skillSet() has dropped empty pieces, so a stored "," does not give a
        // heading above an empty row.
        if (!skills.isEmpty()) {
            column->addWidget(plainText(QStringLiteral("Skills"), "subtitle"));
            auto *skillBox = new QWidget;
            skillBox->setObjectName(QStringLiteral("freelanceSkills"));
            auto *skillRow = new FlowLayout(8, 8, false, skillBox);
            skillRow->setContentsMargins(0, 0, 0, 0);
            for (const QString &skill : skills) {
                auto *label = plainText(skill, "body");
                label->setWordWrap(false);
                label->setObjectName(QStringLiteral("skillChip"));
                label->setProperty("role", "card");
                label->setContentsMargins(10, 4, 10, 4);
                skillRow->addWidget(label);
            }
            column->addWidget(skillBox);
        }
        const QString availability = profile.value(QStringLiteral("availability")).toString();
        if (!availability.isEmpty()) {
            auto *row = new QHBoxLayout;
            auto *clock = new QLabel;
            ThemeFollower::follow(clock, [clock](const MaterialTheme &theme) {
                clock->setPixmap(AppFonts::icon(QStringLiteral("schedule"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 20).pixmap(20, 20));
            });
            row->addWidget(clock, 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->addWidget(plainText(QStringLiteral("Availability"), "subtitle"));
            auto *when = plainText(availability, "body");
            when->setObjectName(QStringLiteral("freelanceAvailability"));
            texts->addWidget(when);
            row->addLayout(texts, 1);
            column->addLayout(row);
        }
    }

    // The ratings stand outside the branch above, so a profile without a headline shows them too.
    column->addWidget(plainText(QStringLiteral("Ratings from completed tasks"), "subtitle"));
    const QJsonArray ratings = reply.value(QStringLiteral("ratings")).toArray();
    if (ratings.isEmpty())
        column->addWidget(plainText(QStringLiteral("Reviews will appear here after a task is completed and rated."), "muted"));
    // The safety callbacks hold this guarded pointer, so one that fires after the screen is
    // deleted does nothing.
    QPointer self(this);
    for (const QJsonValue &value : ratings) {
        const QJsonObject rating = value.toObject();
        auto *card = new QFrame;
        card->setObjectName(QStringLiteral("ratingCard"));
        card->setProperty("role", "card");
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(16, 12, 8, 12);
        auto *texts = new QVBoxLayout;
        const QJsonValue stars = rating.value(QStringLiteral("stars"));
        // Stars come as a number or a text. The number 4.5 is written "4.5" and 5 is written "5",
        // which makes the title start with "5 / 5 · ".
        const QString starsText = stars.isDouble() ? QString::number(stars.toDouble()) : stars.toString();
        auto *title = plainText(starsText + QStringLiteral(" / 5 · ") + rating.value(QStringLiteral("name")).toString(), "subtitle");
        title->setObjectName(QStringLiteral("ratingTitle"));
        texts->addWidget(title);
        const QString review = rating.value(QStringLiteral("review")).toString();
        if (!review.isEmpty())
            texts->addWidget(plainText(review, "body"));
        row->addLayout(texts, 1);
        const QString raterId = freelanceProfileText(rating.value(QStringLiteral("userId")));
        // The viewer's own rating gets no safety actions. With an unknown viewer they are shown on
        // each rating; the second test is for a rater id that is empty as well, where the two
        // would compare equal.
        if (raterId != viewerId || viewerId.isEmpty()) {
            SafetyActions::Inputs inputs;
            inputs.api = m_social;
            inputs.targetType = QStringLiteral("freelance_rating");
            inputs.targetId = freelanceProfileText(rating.value(QStringLiteral("id")));
            inputs.ownerUserId = raterId;
            if (!viewerId.isEmpty())
                inputs.currentUserId = viewerId;
            // Blocking and unblocking both read the page anew. The reload removes the card whose
            // widget made this call, which redraw() allows for by deleting later.
            inputs.onBlockChanged = [self](bool) {
                if (self)
                    self->reload();
            };
            auto *safety = new SafetyActions(inputs);
            safety->setObjectName(QStringLiteral("ratingSafety"));
            row->addWidget(safety, 0, Qt::AlignTop);
        }
        column->addWidget(card);
    }
    // Takes up the spare height, so a short profile stays at the top.
    column->addStretch(1);
    return scroll;
}

} // namespace nestova
