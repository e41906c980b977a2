// What the user does on a moment: replies by direct message, hearts, comments, the owner's
// viewers and likes, the full caption, the poster's profile and deletion.

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/chat/group_link_text.h"
#include "app/screens/forum/post_comments_screen.h"
#include "app/screens/moments/moment_frame_gate.h"
#include "app/screens/moments/moment_viewers_sheet.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/utils/campus_links.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/iso_time.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/show_app_error.h"
#include "app/utils/url_path.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// The failure's words after a screen's own: an API failure's user message, else its details.
QString actionFailureText(std::exception_ptr failure)
{
    // An exception_ptr hides its type, so the failure is thrown again here to sort it by handler.
    // The pointer must hold an exception, since rethrowing a null one is undefined;
    // sendMomentReply checks that first, and deleteCurrentImage calls from inside a handler.
    try {
        std::rethrow_exception(failure);
    } catch (const AccommodationException &e) {
        return e.message();
    } catch (...) {
        return chatFailureDetails(std::current_exception());
    }
}

// A missing, non-text or blank username becomes "user", so the reply hint and the caption sheet
// read "@user" and not a bare "@".
QString posterName(const QJsonObject &moment)
{
    const QString name = moment.value(QStringLiteral("username")).toString().trimmed();
    return name.isEmpty() ? QStringLiteral("user") : name;
}

// The value given here is what the awaiting showDialog call hands back, which is how a button's
// answer reaches confirmDelete. Without a navigator the click does nothing.
void closeRouteWith(QWidget *content, const QVariant &value)
{
    if (Navigator *navigator = Navigator::of(content))
        navigator->popRoute(content, value);
}

} // namespace

// Gives the age in whole hours from one hour on, else in minutes: 90 minutes read "1h", 50 hours
// "50h", 59 minutes 59 seconds "59m". A missing or unreadable time gives an empty text.
QString MomentsViewerScreen::timeAgo(const QJsonValue &createdAt)
{
    if (!createdAt.isString())
        return {};
    const std::optional<QDateTime> at = readIsoTime(createdAt.toString());
    if (!at)
        return {};
    const qint64 elapsedMs = Clock::current().nowMs() - at->toMSecsSinceEpoch();
    const qint64 hours = elapsedMs / (60LL * 60 * 1000);
    if (hours >= 1)
        return QString::number(hours) + QLatin1Char('h');
    // The lower bound matters when the server's clock runs ahead: a moment stamped two minutes in
    // the future gives -2 and reads "0m".
    const qint64 minutes = std::clamp<qint64>(elapsedMs / (60LL * 1000), 0, 59);
    return QString::number(minutes) + QLatin1Char('m');
}

QString MomentsViewerScreen::replyHint(const QJsonObject &moment)
{
    return QStringLiteral("Reply to @") + posterName(moment) + QStringLiteral("...");
}

// The position counts from zero and the text from one, so position 1 of 3 reads "Only image 2 of 3
// will be removed."
QString MomentsViewerScreen::imageDeleteText(int position, int count)
{
    if (count > 1)
        return QStringLiteral("Only image ") + QString::number(position + 1) + QStringLiteral(" of ") +
               QString::number(count) + QStringLiteral(" will be removed.");
    return QStringLiteral("This will remove the only image from this Moment.");
}

bool MomentsViewerScreen::openingProfile() const
{
    return m_gate->openingProfile();
}

void MomentsViewerScreen::showSnack(const QString &text)
{
    showSnackBar(this, itemSnackBar(text));
}

// Gets the direct conversation with the poster, creating it if need be, then sends the field's
// text there tied to the moment's id. The moment's clock is held for the whole exchange, and
// m_sendingReply turns away a second send while one runs.
QCoro::Task<> MomentsViewerScreen::sendMomentReply(MomentRef moment)
{
    if (!moment || !m_replyField)
        co_return;
    const QString text = m_replyField->text().trimmed();
    const std::optional<qint64> id = MomentsApi::momentId(*moment);
    const QString poster = posterOf(*moment);
    // A queued moment is still in the outbox, so the server has nothing to reply to, and users
    // cannot message themselves. Any of these cases returns before a flag is set or the clock is
    // paused, so there is nothing to undo.
    if (text.isEmpty() || !id || MomentsApi::isQueuedMoment(*moment) || poster.isEmpty() || poster == userId() ||
        m_sendingReply)
        co_return;
    QPointer self(this);
    m_sendingReply = true;
    refreshActions();
    pauseProgress();
    std::exception_ptr failure;
    try {
        const QJsonObject conversation = co_await MomentsApi::getOrCreateDMConversation(poster);
        const QJsonValue conversationId = conversation.value(QStringLiteral("id"));
        // The id may arrive as a text or a number, so 42 and "42" both give "42". Anything else
        // leaves the text empty and throws below, which joins the same failure path as a failed
        // request.
        const QString idText = conversationId.isString() ? conversationId.toString()
                               : conversationId.isDouble() ? QString::number(conversationId.toInteger())
                                                           : QString();
        if (idText.isEmpty())
            throw NestovaException(QStringLiteral("Exception"), kNoConversationText);
        co_await MomentsApi::replyToForumMomentInDM(idText, text, *id);
    } catch (...) {
        failure = std::current_exception();
    }
    // The viewer may have been closed or destroyed during the requests. The pointer is tested
    // first, because stillOpen() and everything after it read members.
    if (!self || !stillOpen())
        co_return;
    if (!failure) {
        // The field is emptied on success alone, so after a failure the user's words are still
        // there for another try.
        m_replyField->clear();
        m_replyField->clearFocus();
        showSnack(kReplySentText);
    } else {
        showSnack(kReplyFailedText + actionFailureText(failure));
    }
    m_sendingReply = false;
    refreshActions();
    resumeProgress();
}

// Shows the new heart and count at once, then settles them by the server's answer or puts the old
// values back on failure. The handle is copied out of the list, so the right record is updated
// even when the viewer has moved to another moment meanwhile.
QCoro::Task<> MomentsViewerScreen::toggleReaction(int position)
{
    if (position < 0 || position >= m_moments.size())
        co_return;
    const MomentRef moment = m_moments[position];
    const std::optional<qint64> id = MomentsApi::momentId(*moment);
    // One request per moment may run at a time: a second tap during it would start from the
    // provisional values and could roll back to them. Different moments do not block each other.
    if (!id || MomentsApi::isQueuedMoment(*moment) || m_reactingMomentIds.contains(*id))
        co_return;
    m_reactingMomentIds.insert(*id);
    const bool reacted = MomentsApi::isTrue(moment->value(QStringLiteral("user_reaction")));
    const QJsonValue countValue = moment->value(QStringLiteral("reactions_count"));
    // The count is accepted as a number or as a text; a text that is no number, or a missing
    // value, counts as 0.
    const qint64 previous = countValue.isDouble() ? wholeNumber<qint64>(countValue.toDouble())
                            : countValue.isString() ? countValue.toString().trimmed().toLongLong()
                                                    : 0;
    moment->insert(QStringLiteral("user_reaction"), !reacted);
    // The floor keeps a stale count from going below zero: taking back a heart while the count
    // reads 0 shows 0, not -1.
    moment->insert(QStringLiteral("reactions_count"), std::max<qint64>(0, reacted ? previous - 1 : previous + 1));
    refreshActions();
    QPointer self(this);
    std::optional<bool> answer;
    try {
        // The answer is the heart's state on the server after the toggle. If the call throws, the
        // answer stays empty, and that is what selects the rollback below.
        answer = co_await MomentsApi::toggleForumMomentReaction(*id);
    } catch (...) {
    }
    if (self) {
        // The id is released before the open check, so a viewer that is still alive but covered or
        // closed does not keep the moment locked.
        m_reactingMomentIds.remove(*id);
        if (stillOpen()) {
            if (answer) {
                moment->insert(QStringLiteral("user_reaction"), *answer);
                // When the server's state differs from what was shown, the count follows it.
                if (*answer != !reacted) {
                    // With 5 hearts and none from the user, the tap shows 6; if the server then
                    // answers false, the count goes back to 5.
                    const qint64 count = *answer && !reacted ? previous + 1 : !*answer && reacted ? previous - 1 : previous;
                    moment->insert(QStringLiteral("reactions_count"), std::max<qint64>(0, count));
                }
            } else {
                // Both values are restored together, since the count shown includes the
                // provisional change.
                moment->insert(QStringLiteral("user_reaction"), reacted);
                moment->insert(QStringLiteral("reactions_count"), previous);
            }
            refreshActions();
        }
    }
}

// Holds the moment while the comments screen is up, then asks the server for the moment again so
// that its comment count takes in what was written there.
QCoro::Task<> MomentsViewerScreen::openComments(MomentRef moment)
{
    if (!moment || MomentsApi::isQueuedMoment(*moment))
        co_return;
    const std::optional<qint64> id = MomentsApi::momentId(*moment);
    // An id that does not parse as a whole number is still passed on as its raw text, because the
    // comments screen and the path take a text.
    const QString idText = id ? QString::number(*id) : moment->value(QStringLiteral("id")).toVariant().toString();
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    pauseProgress();
    std::exception_ptr failure;
    try {
        co_await navigator->push(new PostCommentsScreen(MomentsApi::api(), idText, QStringLiteral("moments")),
                                 QStringLiteral("PostCommentsScreen"));
        if (self && stillOpen()) {
            // The local handle keeps the service alive until the request has ended, even if the
            // viewer goes away meanwhile.
            auto social = MomentsApi::api();
            const QJsonObject reply =
                co_await social->api().request(QStringLiteral("GET"), idPath(QStringLiteral("/social/moments"), idText));
            if (self && stillOpen() && reply.value(QStringLiteral("moment")).isObject()) {
                // The count is written into the shared record, so the opener's list has it too. A
                // reply without a count gives 0, while a reply without a "moment" object leaves
                // the old count.
                moment->insert(QStringLiteral("comments_count"),
                               reply.value(QStringLiteral("moment")).toObject().value(QStringLiteral("comments_count")).toInteger(0));
                refreshActions();
            }
        }
    } catch (...) {
        // C++ allows no co_await inside a handler, so the failure is kept and its message is shown
        // after the block.
        failure = std::current_exception();
    }
    if (!self || !stillOpen())
        co_return;
    if (failure)
        co_await showAppError(this, chatFailureDetails(failure));
    // The error message was awaited too, so the viewer has to be checked once more before its
    // clock runs on.
    if (self && stillOpen())
        resumeProgress();
}

// Opens the sheet of viewers or, with `likes`, of hearts, for moments the server knows. A failure
// to show it is dropped, so that the clock is resumed on either outcome and the moment does not
// stay frozen.
QCoro::Task<> MomentsViewerScreen::showMomentViewers(MomentRef moment, bool likes)
{
    if (!moment)
        co_return;
    const std::optional<qint64> id = MomentsApi::momentId(*moment);
    if (!id || MomentsApi::isQueuedMoment(*moment))
        co_return;
    QPointer self(this);
    pauseProgress();
    try {
        ModalOptions options;
        options.heightFraction = 0.72;
        co_await showBottomSheet(this, new MomentViewersSheet(*id, likes), options);
    } catch (...) {
    }
    if (self && stillOpen())
        resumeProgress();
}

// Builds the sheet by hand and holds the moment until it is dismissed. The text is passed in apart
// from the record, because the caption label keeps the full text in a property and eventFilter
// hands that over.
QCoro::Task<> MomentsViewerScreen::showFullCaption(MomentRef moment, QString text)
{
    if (!moment)
        co_return;
    QPointer self(this);
    pauseProgress();
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("momentFullCaption"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(20, 10, 20, 16);
    column->setSpacing(8);
    auto *handle = new QFrame;
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(ThemeStyle::css(CampusPalette::of(this).sheetHandleOnMedia())));
    column->addWidget(handle, 0, Qt::AlignHCenter);
    auto *top = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    auto *name = plainLabel(QLatin1Char('@') + posterName(*moment));
    QFont nameFont = name->font();
    nameFont.setPixelSize(17);
    nameFont.setBold(true);
    name->setFont(nameFont);
    // A QLabel left to itself guesses whether its text is HTML. Names and titles are written by
    // users, so they are pinned to plain text and a "<b>" shows as typed.
    name->setTextFormat(Qt::PlainText);
    names->addWidget(name);
    auto *subject = plainLabel(moment->value(QStringLiteral("subject_title")).toString());
    subject->setTextFormat(Qt::PlainText);
    subject->setProperty("textStyle", "muted");
    names->addWidget(subject);
    top->addLayout(names, 1);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("fullCaptionClose"));
    close->setProperty("variant", "text");
    // The sheet is also the connection's context, so Qt drops the connection when the sheet is
    // destroyed and the captured pointer is not used after that.
    QObject::connect(close, &QPushButton::clicked, sheet, [sheet] { closeRouteWith(sheet, QVariant()); });
    top->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(top);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The label then takes the width of the scroll area, which lets its word wrap work; a long
    // caption grows downwards and scrolls.
    scroll->setWidgetResizable(true);
    QLabel *body;
    // A caption with at least one campus link gets the label with tappable links; any other gets a
    // plain label whose text can be selected with the mouse.
    if (campusMessageLinks().match(text).hasMatch()) {
        GroupLinkText::Options options;
        // These callbacks are ordinary functions and cannot await, so each starts its coroutine
        // detached.
        options.onGroupInvite = [this](QString token) { startDetached(openGroupInvite(token)); };
        options.onChannelLink = [this](QString channelId) { startDetached(openChannelLink(channelId)); };
        options.onListingLink = [this](QString kind, QString listingId) { startDetached(openListingLink(kind, listingId)); };
        body = new GroupLinkText(text, QString(), options);
    } else {
        body = new QLabel(text);
        body->setTextFormat(Qt::PlainText);
        body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    body->setObjectName(QStringLiteral("fullCaptionText"));
    body->setWordWrap(true);
    // A QLabel centres its text vertically by default, which would leave a short caption floating
    // in the middle of the sheet.
    body->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QFont bodyFont = body->font();
    bodyFont.setPixelSize(17);
    body->setFont(bodyFont);
    // The scroll area takes ownership of the label here, as the sheet's layout does with the
    // scroll area, so destroying the sheet frees them all.
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    try {
        ModalOptions options;
        options.heightFraction = 0.68;
        co_await showBottomSheet(this, sheet, options);
    } catch (...) {
    }
    if (self && stillOpen())
        resumeProgress();
}

// Opens the poster's profile above the viewer and holds the moment until that screen is done. The
// gate's flag marks the whole visit, and a second tap during it returns early.
QCoro::Task<> MomentsViewerScreen::openPosterProfile(MomentRef moment)
{
    if (!moment)
        co_return;
    const QString poster = posterOf(*moment).trimmed();
    if (poster.isEmpty() || m_gate->openingProfile())
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer self(this);
    m_gate->setOpeningProfile(true);
    if (m_replyField)
        m_replyField->clearFocus();
    // This has to follow clearFocus(): losing focus makes eventFilter resume the clock, so pausing
    // first would leave the moment running behind the profile.
    pauseProgress();
    try {
        co_await navigator->push(new UserReelsScreen(MomentsApi::api(), poster, moment->value(QStringLiteral("username")).toString()),
                                 QStringLiteral("UserReelsScreen"));
    } catch (...) {
    }
    if (!self)
        co_return;
    // The flag is cleared whenever the viewer still exists, even if it is closed; the clock is
    // resumed only for an open one.
    m_gate->setOpeningProfile(false);
    if (stillOpen())
        resumeProgress();
}

// Yields true for Delete, false for Cancel, and no value when the dialog ends some other way. Both
// callers go on with true alone.
QCoro::Task<std::optional<bool>> MomentsViewerScreen::confirmDelete(QString title, QString text)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("momentDeleteDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setTextFormat(Qt::PlainText);
    layout->addWidget(heading);
    auto *body = new QLabel(text);
    body->setObjectName(QStringLiteral("dialogContent"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setMinimumWidth(300);
    layout->addWidget(body);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("momentDeleteCancel"));
    cancel->setProperty("variant", "text");
    auto *confirm = new QPushButton(QStringLiteral("Delete"));
    confirm->setObjectName(QStringLiteral("momentDeleteConfirm"));
    confirm->setProperty("variant", "filled");
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, content, [content] { closeRouteWith(content, false); });
    QObject::connect(confirm, &QPushButton::clicked, content, [content] { closeRouteWith(content, true); });
    const QVariant chosen = co_await showDialog(this, content);
    // The buttons return a bool, so another type means that neither was pressed. Calling toBool()
    // straight away would turn that into an ordinary Cancel.
    if (chosen.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return chosen.toBool();
}

// Deletes either the picture now shown or the whole moment, depending on what would be left. The
// id, picture list and position are taken before the question is asked, so the answer applies to
// what the user saw.
QCoro::Task<> MomentsViewerScreen::deleteCurrent()
{
    const MomentRef moment = current();
    if (!moment)
        co_return;
    const std::optional<qint64> id = MomentsApi::momentId(*moment);
    if (!id)
        co_return;
    const ImageList images = m_momentImages.value(*id);
    const int position = currentImageIndex(*id, int(images.size()));
    std::optional<qint64> imageId;
    if (!images.isEmpty()) {
        bool ok = false;
        // Going through text accepts an id sent as a number or as a string. If it does not parse,
        // or the picture list has not loaded, imageId stays empty and the whole moment is offered
        // for deletion.
        const qint64 parsed = images.value(position).value(QStringLiteral("id")).toVariant().toString().toLongLong(&ok);
        if (ok)
            imageId = parsed;
    }
    const bool blank = moment->value(QStringLiteral("text")).toString().trimmed().isEmpty();
    // One of three pictures is removed alone, and so is a sole picture with a text, which remains
    // as a text moment. A sole picture without text would leave nothing, so that case deletes the
    // moment.
    if (imageId && !(images.size() <= 1 && blank)) {
        co_await deleteCurrentImage(*imageId, position, images, moment, *id);
        co_return;
    }
    QPointer self(this);
    pauseProgress();
    const std::optional<bool> chosen =
        co_await confirmDelete(QStringLiteral("Delete Moment?"), QStringLiteral("This removes the Moment and its images."));
    if (!self)
        co_return;
    if (chosen.value_or(false) != true) {
        if (stillOpen())
            resumeProgress();
        co_return;
    }
    // Copied out of the viewer before the await, since the member is gone if the viewer is
    // destroyed during the request.
    MomentCallback onDeleted = m_onDeleted;
    try {
        co_await MomentsApi::deleteForumMoment(*id);
    } catch (...) {
        if (self && stillOpen()) {
            showSnack(kDeleteFailedText);
            resumeProgress();
        }
        co_return;
    }
    // The opener hears of the deletion even when the viewer has closed meanwhile.
    if (onDeleted)
        onDeleted(*id);
    if (self && !m_closed)
        closeViewer();
}

// Removes one picture on the server, then brings the local list, count and position in line with
// it. The arguments are taken by value because they must outlive the awaits, during which the
// viewer's own lists can change.
QCoro::Task<> MomentsViewerScreen::deleteCurrentImage(qint64 imageId, int position, ImageList images, MomentRef moment,
                                                      qint64 momentId)
{
    QPointer self(this);
    pauseProgress();
    const std::optional<bool> chosen =
        co_await confirmDelete(QStringLiteral("Delete this image?"), imageDeleteText(position, int(images.size())));
    if (!self)
        co_return;
    if (chosen.value_or(false) != true) {
        if (stillOpen())
            resumeProgress();
        co_return;
    }
    MomentCallback onDeleted = m_onDeleted;
    qint64 remaining = 0;
    try {
        remaining = co_await MomentsApi::deleteForumMomentImage(momentId, imageId);
    } catch (...) {
        if (self && stillOpen()) {
            showSnack(kImageDeleteFailedText + actionFailureText(std::current_exception()));
            resumeProgress();
        }
        co_return;
    }
    if (!self || !stillOpen())
        co_return;
    ImageList left = images;
    if (position >= 0 && position < left.size())
        left.removeAt(position);
    m_momentImages.insert(momentId, left);
    // The count is the one the server returned, not the length of the local list.
    moment->insert(QStringLiteral("image_count"), remaining);
    // The position stays, so the following picture moves into view: deleting position 0 of 3 shows
    // the former second one. Deleting position 2 of 3 leaves two, and the clamp steps back to 1.
    if (left.isEmpty())
        m_imageIndexes.remove(momentId);
    else
        m_imageIndexes.insert(momentId, std::clamp(position, 0, int(left.size()) - 1));
    // The next draw asks the server for the list again while it shows this one.
    m_imageLoads.remove(momentId);
    // The running clock belongs to the removed picture; left valid, its end would advance past the
    // one that takes its place.
    invalidateProgress();
    // With no picture and no text left there is nothing to show, so the opener is told that the
    // moment is gone, as after a full deletion, and the viewer closes.
    if (left.isEmpty() && moment->value(QStringLiteral("text")).toString().trimmed().isEmpty()) {
        if (onDeleted)
            onDeleted(momentId);
        closeViewer();
        co_return;
    }
    requestRebuild();
    showSnack(kImageDeletedText);
}

} // namespace nestova
