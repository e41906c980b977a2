/*
 * Draws a group invite as a compact chat card and joins the group when it is pressed. The
 * constructor shows the card at once with fallback texts and asks for the preview in the
 * background; the answer lands in m_details. rebuild() replaces the inner card from m_details and
 * the running state of m_joining, so a change to either must be followed by a rebuild. A press
 * goes through join() to sendJoin(), which posts the token and opens the conversation.
 */
#include "app/screens/connect/group_invite_card.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/chat/chat_invite_card.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/busy_action.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "app/utils/whole_number.h"

namespace nestova {

GroupInviteCard::GroupInviteCard(std::shared_ptr<SocialApi> api, QString token, QWidget *parent)
    : QWidget(parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()), m_token(std::move(token))
{
    setObjectName(QStringLiteral("groupInviteCard"));
    setFixedSize(ChatInviteCard::kCompactWidth, ChatInviteCard::kCompactHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Must exist before the first rebuild(), because joining() dereferences it.
    m_joining = new BusyAction(this);
    m_joining->reportFailures(this, [](std::exception_ptr failure) { return chatFailureDetails(failure); });
    connect(m_joining, &BusyAction::runningChanged, this, [this] { rebuild(); });
    rebuild();
    // The preview is asked once per card.
    QPointer self(this);
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with this temporary lambda. The card may be deleted during the
    // request, hence the second check.
    startDetached([](QPointer<GroupInviteCard> card) -> QCoro::Task<> {
        if (!card)
            co_return;
        const std::optional<QJsonObject> found = co_await card->preview();
        if (!card)
            co_return;
        card->m_details = found;
        card->m_previewDone = true;
        card->rebuild();
    }(self));
}

QCoro::Task<std::optional<QJsonObject>> GroupInviteCard::preview()
{
    // The local copy keeps the service alive during the request. Nothing after the await reads a
    // member, so this can finish after the card is gone.
    const std::shared_ptr<SocialApi> api = m_api;
    const QString path = idPath(QStringLiteral("/social/groups/invites"), m_token);
    std::exception_ptr failure;
    std::optional<QJsonObject> found;
    try {
        const QJsonObject reply = co_await api->api().request(QStringLiteral("GET"), path);
        const QJsonValue group = reply.value(QStringLiteral("group"));
        if (group.isObject())
            found = group.toObject();
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation goes on to the caller; other failures are logged and give an empty result,
    // which leaves the fallback texts.
    rethrowIfCancelled(failure);
    if (failure)
        qCInfo(lcUi) << "group invite preview unavailable:" << chatFailureDetails(failure);
    co_return found;
}

QString GroupInviteCard::titleText() const
{
    const QJsonValue name = m_details ? m_details->value(QStringLiteral("name")) : QJsonValue();
    return name.isString() && !name.toString().isEmpty() ? name.toString() : QStringLiteral("Group invite");
}

QString GroupInviteCard::subtitleText() const
{
    const QJsonValue count = m_details ? m_details->value(QStringLiteral("memberCount")) : QJsonValue();
    // A count of 12 gives "Group invite · 12 members"; a missing or non-numeric one falls through
    // to the plain line.
    if (count.isDouble())
        return QStringLiteral("Group invite · ") + QString::number(wholeNumber<qint64>(count.toDouble())) + QStringLiteral(" members");
    return QStringLiteral("Nestova group invite");
}

bool GroupInviteCard::joining() const
{
    return m_joining->isRunning();
}

QCoro::Task<> GroupInviteCard::join()
{
    auto running = m_joining->run([this] { return sendJoin(); });
    co_await std::move(running);
}

QCoro::Task<> GroupInviteCard::sendJoin()
{
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    const QJsonObject body{{QStringLiteral("token"), m_token}};
    const QJsonObject reply =
        co_await api->api().request(QStringLiteral("POST"), QStringLiteral("/social/groups/join"), RequestOptions().withBody(body));
    if (!self)
        co_return;
    if (Navigator *navigator = Navigator::of(this)) {
        auto route = navigator->push(
            new ConversationScreen(api, std::make_shared<QJsonObject>(reply.value(QStringLiteral("group")).toObject())),
            QStringLiteral("ConversationScreen"));
        // The route is awaited in its own coroutine, so sendJoin() can end and the card can leave
        // "Joining…" while the conversation is still open.
        startDetached([](QCoro::Task<QVariant> opened) -> QCoro::Task<> { co_await std::move(opened); }(std::move(route)));
    }
}

void GroupInviteCard::rebuild()
{
    QString photo;
    if (m_details && m_details->value(QStringLiteral("photoUrl")).isString())
        photo = m_details->value(QStringLiteral("photoUrl")).toString();
    QPointer self(this);
    ChatInviteCard::Params params{titleText(),
                                  subtitleText(),
                                  joining() ? QStringLiteral("Joining…") : QStringLiteral("Join group"),
                                  photo,
                                  true,
                                  joining(),
                                  false,
                                  [self] {
                                      if (self)
                                          startDetached(self->join());
                                  }};
    if (m_card) {
        // A press starts the join, and the change of running state redraws, so this may run inside
        // the old card's own callback. Deletion therefore waits for the event loop; hiding takes
        // the old card out of the layout meanwhile.
        m_card->hide();
        m_card->deleteLater();
    }
    m_card = new ChatInviteCard(std::move(params));
    layout()->addWidget(m_card);
    Q_EMIT changed();
}

} // namespace nestova
