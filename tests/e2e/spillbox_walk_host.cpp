// A test-only entry to the SpillBox screens, for the walk under Xvfb until the channel page
// shows them: signs in to the backend of the environment's deployment settings (the local sample
// backend) as the real client does, then shows a plain page of the first channel the user runs,
// with its timeline's prompt cards and published answers, and the channel's two create actions
// ("Ask a question" and "Create SpillBox") in its bar, in a window of the given size and theme.
//   spillbox_walk_host light|dark <username> <password> [width height]

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstdio>

#include "app/screens/connect/channel_spill_box_screen.h"
#include "app/screens/connect/spill_box_compose_screen.h"
#include "app/screens/connect/spill_box_prompt.h"
#include "app/screens/connect/spill_box_reply_reference.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/campus_api.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/clear_layout.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "tests/e2e/walk_host.h"
#include "tests/support/run_sync.h"

using namespace nestova;

namespace {

// The least of a channel page that opens the SpillBox screens the way the channel page will.
class WalkChannelPage : public QWidget {
public:
    WalkChannelPage(CampusApi api, QJsonObject channel) : m_api(std::move(api)), m_channel(std::move(channel))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *body = new QWidget;
        m_column = new QVBoxLayout(body);
        m_column->setContentsMargins(24, 16, 24, 16);
        m_column->setSpacing(16);
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(body);
        auto *scaffold = new AppScaffold(scroll);
        auto *bar = new AppBar(m_channel.value("name").toString());
        bar->addAction(QStringLiteral("help_outline"), QStringLiteral("Ask a question"), [this] { startDetached(compose(true)); });
        bar->addAction(QStringLiteral("inbox"), QStringLiteral("Create SpillBox"), [this] { startDetached(compose(false)); });
        scaffold->setAppBar(bar);
        layout->addWidget(scaffold);
        startDetached(load());
    }

private:
    QCoro::Task<> load()
    {
        QPointer self(this);
        CampusApi api = m_api;
        QJsonObject page;
        try {
            page = co_await api.updates(m_channel.value("id").toString());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "spillbox_walk_host: updates failed: %s\n", e.what());
            co_return;
        }
        if (!self)
            co_return;
        clearLayout(m_column);
        const bool admin = m_channel.value("isAdmin").toBool();
        for (const QJsonValue &value : page.value("items").toArray()) {
            const QJsonObject update = value.toObject();
            if (update.contains("spillboxPromptId")) {
                const QString promptId = update.value("spillboxPromptId").toString();
                const bool question = SpillBoxPrompt::isQuestionMode(update);
                m_column->addWidget(new SpillBoxPrompt(m_api, m_channel.value("id").toString(), update, admin,
                                                       [this, promptId, question] { startDetached(openInbox(promptId, question)); }));
            } else if (SpillBoxReplyReference::appliesTo(update)) {
                m_column->addWidget(new SpillBoxReplyReference(update, [] {}));
                auto *text = new QLabel(update.value("body").toString());
                text->setWordWrap(true);
                m_column->addWidget(text);
            }
        }
        m_column->addStretch(1);
    }
    QCoro::Task<> compose(bool question)
    {
        QPointer self(this);
        auto *composer = new SpillBoxComposeScreen(m_api, m_channel.value("id").toString(), std::nullopt, std::nullopt, question);
        const QVariant sent = co_await Navigator::of(this)->push(composer, QStringLiteral("SpillBoxComposeScreen"));
        if (self && sent.toBool())
            co_await load();
    }
    QCoro::Task<> openInbox(QString promptId, bool question)
    {
        QPointer self(this);
        auto *inbox = new ChannelSpillBoxScreen(m_api, m_channel.value("id").toString(), m_channel.value("name").toString(),
                                                promptId, question);
        co_await Navigator::of(this)->push(inbox, QStringLiteral("ChannelSpillBoxScreen"));
        if (self)
            co_await load();
    }

    CampusApi m_api;
    QJsonObject m_channel;
    QVBoxLayout *m_column;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: spillbox_walk_host light|dark <username> <password> [width height]\n");
        return 2;
    }
    walk::WalkHost host(args[1]);
    QJsonObject channel;
    auto social = std::make_shared<SocialApi>();
    CampusApi api(social);
    try {
        host.signIn(args[2], args[3]);
        const QJsonArray mine = test::runSync(api.channels(std::nullopt, false, true)).value("items").toArray();
        if (mine.isEmpty())
            throw std::runtime_error("the user runs no channel");
        channel = test::runSync(api.channelDetails(mine.first().toObject().value("id").toString()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "spillbox_walk_host: start failed: %s\n", e.what());
        return 1;
    }
    Navigator &window = host.window(walk::windowSize(args, 4));
    test::Pending<QVariant> pushed(window.push(new WalkChannelPage(api, channel)));
    return host.exec();
}
