#pragma once

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/screens/chat/conversation_timeline.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QTextDocument;
class QToolButton;

namespace nestova {

class AppBar;
class AppScaffold;
class ChatAttachment;
class ChatSearchNavigation;
class ConversationScreen;
class DmReactionBar;
class DmComposer;
class FailureView;
class TimelineView;

// The page of a conversation as the user sees it: the app bar with the counterpart (or the
// search field), the failure with "Retry", "Load earlier messages", the reversed list of
// messages with day dividers, the notices or the composer, and the scroll-to-bottom button. It
// only reads the screen's state and calls its operations; every `changed` of the screen redraws.
class ConversationView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEmptyText = QStringLiteral("Start the conversation.");
    static inline const QString kNoMatchesText = QStringLiteral("No matching messages.");
    static inline const QString kBlockedTitle = QStringLiteral("You blocked this contact");
    static inline const QString kBlockedText = QStringLiteral("Unblock to send messages or share files.");
    static constexpr int kScrollButtonThreshold = 50;

    explicit ConversationView(ConversationScreen *screen);
    ~ConversationView() override;

    ConversationScreen *screen() const { return m_screen; }
    TimelineView *timeline() const { return m_timeline; }
    ConversationTimelineSource *source() const { return m_source; }
    DmComposer *composer() const { return m_composer; }
    QTextDocument *composerDocument() const { return m_composerDocument; }
    QPushButton *olderButton() const { return m_older; }
    FailureView *failure() const { return m_failure; }
    QLabel *emptyLabel() const { return m_empty; }
    QWidget *placeholder() const { return m_placeholder; }
    QWidget *blockedNotice() const { return m_blocked; }
    QLabel *adminsNotice() const { return m_adminsOnly; }
    QToolButton *scrollButton() const { return m_scrollButton; }
    AppBar *appBar() const { return m_appBar; }
    QWidget *attachmentRow() const { return m_attachmentRow; }
    QWidget *voiceRow() const { return m_voiceRow; }

    // ---- State of the view ----
    bool searchOpen() const;
    void setSearchOpen(bool open);
    QString searchQuery() const;
    const std::optional<QString> &highlightedMessageId() const;
    QLineEdit *searchField() const { return m_searchField; }
    ChatSearchNavigation *searchBar() const { return m_searchBar; }
    // Whether the row of a message is built now (its key has a live element).
    bool isLive(const QString &id) const;
    bool showScrollToBottom() const { return m_showScrollToBottom; }
    QDate today() const { return m_today; }

    enum class Highlight { none, actions, match };
    Highlight highlightOf(const QString &id) const;

    // ---- Row services ----
    ChatAttachment *attachmentFor(const MessageRowData &data);
    QWidget *cardFor(const MessageRowData &data);
    void park(QWidget *widget);
    QString replyAuthor(const QJsonObject &reply) const;
    // Jumps to a message (loading older pages as needed) and highlights it for 3 seconds.
    void scrollToMessage(const QString &id);
    void scrollToBottom();
    void retryMessage(const QString &taskId);
    void openActions(const QString &id);
    // A swipe past the threshold on a message's row.
    void replyTo(const QString &id);
    // A tap on a reaction chip of a message's row.
    void react(const QString &id, const QString &emoji);
    // The object names of the action buttons shown now, in their order (empty when closed).
    QStringList actionNames() const;
    // The quick reactions shown while a message's actions are open; null otherwise.
    DmReactionBar *reactionBar() const { return m_reactionBar; }
    void openTitle();

protected:
    void showEvent(QShowEvent *event) override;
    // Escape on the page closes a message's open actions (before it would go back).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();
    void redrawComposer();
    QWidget *buildAttachmentRow();
    QWidget *buildVoiceRow();
    QWidget *buildHeader();
    QHBoxLayout *buildActionRow();
    QToolButton *actionButton(const QString &name, const QString &icon, const QString &tooltip, QRgb colour);
    MessageRow messageOf(const QString &id) const;
    void redrawReactionBar();
    void updateTitle();
    void onDistance(int px);
    void redrawSearchBar();
    // The search changed and nothing else: the title, the field, the bar and the rows' paint.
    void redrawSearch();
    // Whether the page is what the user sees now: nothing (no other page, no dialog or sheet)
    // above it in any navigator that holds it.
    bool onTop() const;

    ConversationScreen *m_screen;
    AppScaffold *m_scaffold = nullptr;
    AppBar *m_appBar = nullptr;
    QPointer<QWidget> m_titleWidget;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_searchAction = nullptr;
    ChatSearchNavigation *m_searchBar = nullptr;
    QWidget *m_page = nullptr;
    QStackedLayout *m_pageStack = nullptr;
    QWidget *m_deletedPage = nullptr;
    FailureView *m_failure = nullptr;
    QPushButton *m_older = nullptr;
    QWidget *m_olderSkeleton = nullptr;
    QStackedLayout *m_listStack = nullptr;
    QWidget *m_placeholder = nullptr;
    QLabel *m_empty = nullptr;
    TimelineView *m_timeline = nullptr;
    ConversationTimelineSource *m_source = nullptr;
    QWidget *m_blocked = nullptr;
    QLabel *m_adminsOnly = nullptr;
    DmComposer *m_composer = nullptr;
    QTextDocument *m_composerDocument = nullptr;
    QToolButton *m_scrollButton = nullptr;
    QWidget *m_parking = nullptr;

    QPointer<QWidget> m_attachmentRow;
    QPointer<QWidget> m_voiceRow;
    QPointer<QWidget> m_header;
    QPointer<DmReactionBar> m_reactionBar;
    QWidget *m_reactionHolder = nullptr;
    QString m_reactionKey;
    QString m_headerKey;
    QString m_attachmentKey;
    QString m_voiceKey;

    bool m_showScrollToBottom = false;
    QDate m_today;
    QString m_titleKey;
    bool m_syncingText = false;
    bool m_popGuardSet = false;
};

} // namespace nestova
