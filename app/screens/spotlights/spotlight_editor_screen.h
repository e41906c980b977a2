#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/communication/social_api.h"
#include "app/services/media/post_music.h"
#include "engine/image_picker.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;
class ScreenBase;

// Creates a spotlight or changes one: its name and its posts (photos from the camera or the
// photo library, in order, each with an optional soundtrack), saved in one request that carries
// the new photos as base64. Closes with true after a save; with nothing when left otherwise.
class SpotlightEditorScreen : public QWidget {
    Q_OBJECT
public:
    // One post as the editor holds it: a saved post (`url`, or neither for a text-only post) or
    // a photo added here (`bytes`). `music` is the record's map, a choice's PostMusic::toJson, or null.
    struct EditablePost {
        QString id;
        QString text;
        std::optional<QString> url;
        std::optional<QByteArray> bytes;
        QJsonValue music = QJsonValue::Null;

        bool hasPhoto() const { return bytes.has_value() || (url && !url->isEmpty()); }
    };

    // The roads out of the page; the app's own when empty (tests hand in their own).
    struct Options {
        // The source sheet: the chosen source, or none when it was dismissed.
        std::function<QCoro::Task<std::optional<ImageSource>>(const QWidget *)> chooseSource;
        // The review of picked photos: the kept ones (none when left).
        std::function<QCoro::Task<QList<PickedFile>>(const QWidget *, QList<PickedFile>)> review;
        // The soundtrack picker: the choice, or none when left.
        std::function<QCoro::Task<std::optional<PostMusic>>(const QWidget *, std::shared_ptr<SocialApi>,
                                                            std::optional<PostMusic>)>
            chooseMusic;
    };

    static constexpr int kMaxPosts = 20;
    static constexpr int kMaxUnsaved = 10;
    static constexpr qint64 kMaxPhotoBytes = 5'242'880;
    static constexpr int kMaxName = 40;
    static constexpr int kPickQuality = 85;
    static constexpr int kPickMaxSide = 1600;
    static inline const QString kTooManyPostsText = QStringLiteral("Add up to 20 posts per Spotlight.");
    static inline const QString kSaveFirstText = QStringLiteral("Save these photos before adding more.");
    static inline const QString kTooLargeText = QStringLiteral("Each photo must be 5 MB or smaller.");
    static inline const QString kCouldNotOpenText =
        QStringLiteral("Could not open photos. Check camera or photo access and try again.");
    static inline const QString kSaveText = QStringLiteral("Save");
    static inline const QString kSavingText = QStringLiteral("Saving…");

    SpotlightEditorScreen(std::shared_ptr<SocialApi> api, std::optional<QString> spotlightId, Options options = {},
                          QWidget *parent = nullptr);
    ~SpotlightEditorScreen() override;

    // Pushes the editor over `context` and waits until it closes: true after a save.
    static QCoro::Task<bool> open(const QWidget *context, std::shared_ptr<SocialApi> api,
                                  std::optional<QString> spotlightId, Options options = {});

    // ---- Rules ----

    // How many photos may still be added: clamp(10 − unsaved, 0, 20 − posts).
    static int allowedPhotos(const QList<EditablePost> &posts);
    // The id of the first post with a photo, none without one.
    static std::optional<QString> coverPostId(const QList<EditablePost> &posts);
    // The posts of the save body: saved ones by id, text and music (selection form or null),
    // new ones with their bytes as well.
    static QList<SpotlightPostBody> bodyPosts(const QList<EditablePost> &posts);

    // ---- State ----

    const std::optional<QString> &spotlightId() const { return m_spotlightId; }
    const QString &clientId() const { return m_clientId; }
    const QList<EditablePost> &posts() const { return m_posts; }
    // Puts posts in place as a load would (tests start from a given list this way).
    void setPosts(QList<EditablePost> posts);
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const;
    bool saving() const;
    bool addingPhotos() const;
    bool canSave() const;
    QString title() const;

    // ---- Operations ----

    QCoro::Task<> load();
    QCoro::Task<> addPhotos();
    QCoro::Task<> chooseMusic(int index);
    void removeMusic(int index);
    void movePostUp(int index);
    void removePost(int index);
    void notice(const QString &text);
    QCoro::Task<> save();

    // ---- Views (tests read them) ----

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *addPhotosButton() const { return m_addPhotos; }
    // The card of each post, in order.
    QList<QWidget *> postCards() const;
    // The failure of a load, with its "Retry".
    QWidget *errorView() const;

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> pickPhotos(ImageSource source);
    QCoro::Task<> send();
    void redraw();
    void rebuildPosts();
    QWidget *postCard(int index);
    QWidget *coverView();

    std::shared_ptr<SocialApi> m_api;
    std::optional<QString> m_spotlightId;
    Options m_options;
    QString m_clientId;
    QList<EditablePost> m_posts;
    std::optional<QString> m_error;
    BusyAction *m_saving;
    BusyAction *m_adding;
    // Saved: the page is on its way out and keeps its "Saving…" meanwhile.
    bool m_saved = false;

    QLineEdit *m_name = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_addPhotos = nullptr;
    ScreenBase *m_base = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_addingBar = nullptr;
    QWidget *m_coverHolder = nullptr;
    QVBoxLayout *m_postsLayout = nullptr;
};

} // namespace nestova
