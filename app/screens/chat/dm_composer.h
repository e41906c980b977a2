#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QTextDocument;
class QToolButton;

namespace nestova {

class ButtonLoadingIndicator;

// The input area at the bottom of a conversation or a channel timeline. It keeps nothing of its
// own: the owner passes everything on every build (`setParams`) and receives the user's actions
// through the callbacks. Return sends; Shift+Return breaks the line. The field keeps all that is
// typed or pasted: a text longer than `kMaxLength` is refused at sending, never cut. While the
// owner is busy the field still takes typing (and keeps the focus); only sending waits.
class DmComposer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 4000; // UTF-16 code units
    static inline const QString kTooLongText = QStringLiteral("Message is too long. Shorten it and try again.");
    static constexpr int kTooLongSnackMs = 4000;
    static constexpr int kMaxFieldHeight = 120;
    static constexpr int kTileSpacing = 12;

    struct Params {
        // The message text (owned by the screen; the field edits it in place).
        QTextDocument *controller = nullptr;
        std::function<void()> onSend;
        // Asked instead of `onSend` when the text is longer than `kMaxLength`; without it the
        // composer says `kTooLongText` in a snack bar. Either way the text stays in the field.
        std::function<void()> onTooLong;
        std::function<void()> onStartRecording;
        std::function<void()> onStopRecording;
        std::function<void()> onCancelRecording;
        std::function<void(bool camera)> onPickPhotos;
        std::function<void()> onPickVideo;
        std::function<void()> onPickDocuments;
        std::function<void()> onShareLocation;
        std::function<void()> onCreatePoll;   // optional
        std::function<void()> onAskQuestion;  // optional
        std::function<void()> onOpenSpillBox; // optional
        int questionBadge = 0;
        int spillBoxBadge = 0;
        bool busy = false;
        bool recording = false;
        int recordingSeconds = 0;
        bool hasAttachment = false;
        bool editing = false;
        bool hideInput = false;
        QWidget *header = nullptr;            // the composer takes it over
        QWidget *attachmentPreview = nullptr; // the composer takes it over
        QWidget *recordingPreview = nullptr;  // the composer takes it over
    };

    // One item of the attachment sheet.
    struct SheetItem {
        QString label;
        QString icon;
        int badge = 0;
        std::function<void()> action;
    };

    explicit DmComposer(QWidget *parent = nullptr);
    ~DmComposer() override;

    void setParams(Params params);
    const Params &params() const { return m_params; }

    // Whether there is something to send: non-blank text, or an attachment.
    bool hasContent() const;
    // Whether the text is longer than a message may be.
    bool tooLong() const;
    // "Recording 01:05".
    static QString recordingText(int seconds);
    // The sheet's columns: 3, or 2 when the width is under 300 px or the text scale makes 14-px
    // text larger than 21 px.
    static int sheetColumns(int availableWidth, double textScale);
    // The sheet's items for the current handlers, in their order.
    QList<SheetItem> sheetItems() const;

    // Opens the attachment sheet and runs the chosen item's action (if the composer is still
    // shown and not busy by then).
    QCoro::Task<> openAttachments();

    QPlainTextEdit *field() const { return m_field; }
    QToolButton *attachButton() const { return m_attach; }
    QToolButton *actionButton() const { return m_action; }
    ButtonLoadingIndicator *busyMark() const { return m_busyMark; }
    QWidget *recordingBar() const { return m_recordingBar; }
    QToolButton *cancelRecordingButton() const { return m_cancelRecording; }
    QToolButton *stopRecordingButton() const { return m_stopRecording; }
    QLabel *recordingLabel() const { return m_recordingLabel; }
    QWidget *inputRow() const { return m_inputRow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void fitField();
    void runAction();
    // Hands the text to `onSend`, or refuses it when it is too long.
    void submit();
    void place(QPointer<QWidget> &slot, QWidget *widget, int index);

    Params m_params;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_attachmentPreview;
    QPointer<QWidget> m_recordingPreview;
    QWidget *m_panel;
    QWidget *m_inputRow;
    QToolButton *m_attach;
    QPlainTextEdit *m_field;
    QToolButton *m_action;
    ButtonLoadingIndicator *m_busyMark;
    QWidget *m_recordingBar;
    QToolButton *m_cancelRecording;
    QToolButton *m_stopRecording;
    QLabel *m_recordingLabel;
    QMetaObject::Connection m_documentConnection;
};

} // namespace nestova
