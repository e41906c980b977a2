#pragma once

#include <QCoroTask>
#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/async/shared_task.h"

class QLabel;
class QToolButton;

namespace nestova {

class BusyAction;
class LocalCacheService;
class SocialApi;

// What one chat attachment holds beyond its row: the bytes kept in memory, the photo preview's
// load and picture, and its one action at a time (opening or saving). It outlives the row widgets that
// show it (recycled list rows keep it by message id), so a photo, video or document keeps its
// bytes until the conversation closes. Always made with std::make_shared.
class ChatAttachmentState : public QObject, public std::enable_shared_from_this<ChatAttachmentState> {
    Q_OBJECT
public:
    static inline const QString kFileSaved = QStringLiteral("File saved.");
    static constexpr int kPreviewWidth = 220;
    static constexpr int kPreviewHeight = 180;

    // `source` answers downloadFile for the conversation (or, in a channel, a
    // ChannelAttachmentApi for the channel); `localBytes` are a queued upload's bytes.
    ChatAttachmentState(std::shared_ptr<SocialApi> source, QString conversationId, QJsonObject message,
                        std::optional<QByteArray> localBytes, QString userId, std::shared_ptr<LocalCacheService> cache);

    // The file name, "Attachment" when the message has none.
    QString name() const;
    // Shown as a photo (the photo extensions).
    bool image() const;
    // Opening or saving runs.
    bool busy() const;
    const std::optional<QByteArray> &bytes() const { return m_bytes; }
    const QJsonObject &message() const { return m_message; }

    // The view that opens pages and shows snack bars for this attachment now.
    void setView(QWidget *view) { m_view = view; }

    // The bytes: from memory, else from the account's sealed cache, else fetched from the file
    // route (and sealed there); kept in memory afterwards unless the file is a video.
    QCoro::Task<QByteArray> loadBytes();
    // Opens the attachment (video player, document viewer or photo page); nothing while busy.
    QCoro::Task<> open();
    // Saves the bytes where the user chooses; nothing while busy.
    QCoro::Task<> download();

    // The photo preview: started on first call, kept for the state's life.
    void startImagePreview();
    enum class Preview { none, loading, failed, ready };
    Preview preview() const { return m_preview; }
    // The picture decoded at the preview's own size (null when it could not be decoded).
    const QImage &previewImage() const { return m_previewImage; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runImagePreview();
    QCoro::Task<> openNow();
    QCoro::Task<> downloadNow();
    QCoro::Task<> decodePreview();
    void report(const QString &text);

    std::shared_ptr<SocialApi> m_source;
    QString m_conversationId;
    QJsonObject m_message;
    QString m_userId;
    std::shared_ptr<LocalCacheService> m_cache;
    std::optional<QByteArray> m_bytes;
    BusyAction *m_action;
    Preview m_preview = Preview::none;
    QImage m_previewImage;
    bool m_previewDecoded = false;
    QPointer<QWidget> m_view;
};

// The attachment of one chat message inside its bubble: a voice-note player, a video thumbnail,
// a photo preview or a document line, by the file name's kind.
class ChatAttachment : public QWidget {
    Q_OBJECT
public:
    enum class Kind { audio, video, photo, document };
    static Kind kindOf(const QString &name);

    // "PDF · 12 KB · Tap to view": the type, the size in KB rounded half up, and the hint.
    static QString documentDetails(const QString &name, double fileSize);
    // "1.5 MB": the size in MB with one decimal.
    static QString videoSizeLabel(double fileSize);
    // The height the view takes for a kind, for a document whose label takes `labelLines` lines.
    static int heightOf(Kind kind, int labelLines = 1);
    static int widthOf(Kind kind);

    ChatAttachment(std::shared_ptr<ChatAttachmentState> state, bool own, QString searchQuery,
                   QWidget *parent = nullptr);

    const std::shared_ptr<ChatAttachmentState> &state() const { return m_state; }
    Kind kind() const { return m_kind; }
    QToolButton *downloadButton() const { return m_download; }
    QLabel *detailsLabel() const { return m_details; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    std::shared_ptr<ChatAttachmentState> m_state;
    const bool m_own;
    const QString m_searchQuery;
    Kind m_kind;
    QWidget *m_busyMark = nullptr;
    QToolButton *m_download = nullptr;
    QLabel *m_details = nullptr;
    QLabel *m_photoText = nullptr;
};

} // namespace nestova
