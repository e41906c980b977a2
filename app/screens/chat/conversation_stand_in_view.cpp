/*
 * Draws a conversation as a flat list of text lines and wires its buttons and input field to the
 * screen that owns the state. The constructor builds the widgets once; from then on control runs
 * from a widget to a ConversationScreen operation, and back through the screen's changed signal to
 * redraw(). redraw() refills the list and sets what is visible from the current state, so no chat
 * state is kept here. The draft text travels on its own pair of signals, outside redraw().
 */
#include "app/screens/chat/conversation_stand_in_view.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/chat/conversation_screen.h"
#include "app/utils/chat_file_kinds.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/app_scaffold.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"

namespace nestova {

namespace {

// The first non-empty field of otherUser wins, in the order of the list below; then comes the
// conversation's own name, then "Chat". Missing fields read as empty strings, so a conversation
// without otherUser simply falls through.
QString title(const QJsonObject &conversation)
{
    const QJsonObject other = conversation.value(QStringLiteral("otherUser")).toObject();
    for (const char *key : {"displayName", "username", "name"}) {
        const QString text = other.value(QString::fromLatin1(key)).toString();
        if (!text.isEmpty())
            return text;
    }
    const QString name = conversation.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? QStringLiteral("Chat") : name;
}

} // namespace

// Joins sender, file label, body and delivery state from left to right. With sender "ana", a file
// labelled "Photo", body "hi" and state "sent" it gives "ana: [Photo] hi  · sent"; an empty part
// leaves out its separator as well.
QString ConversationStandInView::rowLine(const QJsonObject &row)
{
    const QString sender = row.value(QStringLiteral("senderUsername")).toString();
    QString text = listingMessageLabel(row.value(QStringLiteral("body")).toString());
    const QJsonValue fileName = row.value(QStringLiteral("fileName"));
    // Tests the type, not the text: a missing or null fileName adds no label, while an empty
    // string still goes through chatAttachmentLabel.
    if (fileName.isString()) {
        const QString label = QStringLiteral("[") + chatAttachmentLabel(fileName.toString()) + QStringLiteral("]");
        text = text.isEmpty() ? label : label + QLatin1Char(' ') + text;
    }
    QString line = (sender.isEmpty() ? QString() : sender + QStringLiteral(": ")) + text;
    const QString state = row.value(QStringLiteral("deliveryStatus")).toString();
    if (!state.isEmpty())
        line += QStringLiteral("  · ") + state;
    return line;
}

ConversationStandInView::ConversationStandInView(ConversationScreen *screen) : QWidget(screen), m_screen(screen)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(12, 8, 12, 12);

    auto *statusRow = new QHBoxLayout;
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("conversationStatus"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    statusRow->addWidget(m_status, 1);
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setProperty("variant", "text");
    statusRow->addWidget(m_retry);
    column->addLayout(statusRow);

    m_older = new QPushButton(QStringLiteral("Load earlier messages"));
    m_older->setProperty("variant", "text");
    column->addWidget(m_older, 0, Qt::AlignHCenter);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("conversationRows"));
    m_list->setWordWrap(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    column->addWidget(m_list, 1);

    m_notice = new QLabel;
    m_notice->setProperty("textStyle", "muted");
    m_notice->setAlignment(Qt::AlignCenter);
    column->addWidget(m_notice);
    m_unblock = new QPushButton(QStringLiteral("Unblock contact"));
    column->addWidget(m_unblock, 0, Qt::AlignHCenter);

    m_composerRow = new QWidget;
    auto *composerLine = new QHBoxLayout(m_composerRow);
    composerLine->setContentsMargins(0, 0, 0, 0);
    m_composer = new QLineEdit;
    m_composer->setObjectName(QStringLiteral("composer"));
    m_composer->setPlaceholderText(QStringLiteral("Message"));
    m_composer->setText(screen->composerText());
    composerLine->addWidget(m_composer, 1);
    m_send = new QPushButton(QStringLiteral("Send"));
    composerLine->addWidget(m_send);
    column->addWidget(m_composerRow);

    m_scaffold = new AppScaffold(body, this);
    // The title is computed once, here, so redraw() does not follow a later change of name. The
    // dereference needs the screen to have its conversation before this view is built.
    m_scaffold->setAppBar(new AppBar(title(*screen->conversation())));
    layout->addWidget(m_scaffold);

    // textEdited fires for the user's typing but not for setText, so text pushed in from the
    // screen is not sent back to it.
    connect(m_composer, &QLineEdit::textEdited, screen, &ConversationScreen::setComposerText);
    connect(screen, &ConversationScreen::composerTextChanged, this, [this](const QString &text) {
        // Skips the echo of the user's own typing; setText would move the cursor to the end in the
        // middle of an edit.
        if (m_composer->text() != text)
            m_composer->setText(text);
    });
    const auto sendNow = [this] { startDetached(m_screen->send()); };
    connect(m_composer, &QLineEdit::returnPressed, this, sendNow);
    connect(m_send, &QPushButton::clicked, this, sendNow);
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(m_screen->load()); });
    connect(m_older, &QPushButton::clicked, this, [this] { startDetached(m_screen->load(true)); });
    connect(m_unblock, &QPushButton::clicked, this, [this] { startDetached(m_screen->unblockContact()); });
    connect(screen, &ConversationScreen::changed, this, &ConversationStandInView::redraw);
    connect(screen, &ConversationScreen::scrollToNewestRequested, m_list, &QListWidget::scrollToBottom);
    // Shows the state the screen already has, since changed only reports what happens later.
    redraw();
}

void ConversationStandInView::redraw()
{
    const ConversationScreen &s = *m_screen;
    if (s.chatDeleted()) {
        m_status->setText(ConversationScreen::kDeletedTitle + QStringLiteral("\n") + ConversationScreen::kDeletedText);
        m_status->setVisible(true);
        m_retry->setVisible(false);
        m_older->setVisible(false);
        m_list->clear();
        m_list->setVisible(false);
        m_notice->setVisible(false);
        m_unblock->setVisible(false);
        m_composerRow->setVisible(false);
        return;
    }
    const bool loading = s.initialLoading() && s.messages().isEmpty();
    // An error takes precedence over the loading text, and loading counts only while there are no
    // rows, so a reload with rows on screen shows no status.
    m_status->setText(s.loadError() ? *s.loadError() : loading ? QStringLiteral("Loading…") : QString());
    m_status->setVisible(s.loadError() || loading);
    m_retry->setVisible(s.loadError().has_value());
    m_older->setVisible(s.hasMore());
    m_older->setEnabled(!s.loadingOlder());
    // Undoes the hiding done by the deleted branch above, should the state change back.
    m_list->setVisible(true);
    // Has to be read before clear(), which destroys the items. An empty list counts as being at
    // the end, so the first fill scrolls to the newest row.
    const bool atEnd = m_list->count() == 0 || m_list->item(m_list->count() - 1) == m_list->itemAt(m_list->viewport()->rect().bottomLeft());
    m_list->clear();
    for (const MessageRow &row : s.messages())
        m_list->addItem(rowLine(*row));
    if (atEnd)
        m_list->scrollToBottom();

    QString notice;
    // One notice at a time, in this order of precedence: blocked, admins only, recording, attached
    // file. The first two also hide the composer row below.
    if (s.blockedByMe())
        notice = QStringLiteral("You blocked this contact.");
    else if (s.adminsOnly())
        notice = ConversationScreen::kAdminsOnlyText;
    else if (s.recording())
        notice = QStringLiteral("Recording… %1 s").arg(s.recordingSeconds());
    else if (s.pendingName())
        notice = QStringLiteral("Attached: ") + *s.pendingName();
    m_notice->setText(notice);
    m_notice->setVisible(!notice.isEmpty());
    m_unblock->setVisible(s.blockedByMe());
    m_composerRow->setVisible(!s.blockedByMe() && !s.adminsOnly());
    m_send->setEnabled(!s.sending() && !s.preparing() && !s.recording());
}

} // namespace nestova
