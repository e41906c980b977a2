#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/business/moments_api.h"
#include "app/services/data/queued_task.h"
#include "app/utils/paged_rows.h"
#include "app/utils/paged_loader.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace nestova {

class BackgroundTaskService;
class BusyAction;
class ClockTimer;
class SocialApi;

// The row of moment circles at the top of Home: "Add Moment", then one circle per poster with
// live moments, the user's own moments still in the outbox first ("Sending...", or "Not sent"
// with Retry, Discard and View). It reloads when shown, every 60 seconds, when the app comes
// back to the front, whenever the outbox changes, and when Home asks (pull to refresh). Loads
// never overlap: asking during one asks for one follow-up.
//
// The records are shared handles: the viewer gets this very list, so what it writes into a
// record the strip sees at once.
class MomentsStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kRefreshInterval{60};
    static constexpr int kRowHeight = 114;
    static constexpr int kLabelPointSize = 11;
    static inline const QString kAddLabel = QStringLiteral("Add Moment");
    static inline const QString kSendingLabel = QStringLiteral("Sending...");
    static inline const QString kNotSentLabel = QStringLiteral("Not sent");
    static inline const QString kRefreshingText = QStringLiteral("Refreshing moments…");
    static inline const QString kPullDownText = QStringLiteral(" Pull down to refresh.");
    static inline const QString kFailedTitle = QStringLiteral("Moment not sent");
    static inline const QString kFailedBody = QStringLiteral("Your Moment is saved on this device. Retry when you are ready.");

    // What one circle shows.
    struct CircleFlags {
        bool add = false;
        bool failed = false;
        bool sending = false;
        bool unseen = false;
        bool operator==(const CircleFlags &) const = default;
    };
    // One poster's circle: the poster's first position in `moments` and what its circle shows.
    struct Poster {
        QString userId;
        int position = 0;
        QString photoUrl;
        QString label;
        CircleFlags flags;
    };
    class Circle;

    // `tasks` is the app's background sender unless a test gives another.
    explicit MomentsStrip(std::shared_ptr<SocialApi> api, QWidget *parent = nullptr,
                          std::shared_ptr<BackgroundTaskService> tasks = nullptr);
    ~MomentsStrip() override;

    // ---- Rules ----

    // The id of a queued moment: the bitwise complement of the first 7 hexadecimal digits of the
    // task id without its hyphens. FormatException for an id that does not start so.
    static qint64 queuedMomentId(const QString &taskId);
    // The local record of an unfinished moment task of `user`, its photos from `photos` (the
    // task's blob: a JSON list of base64 texts; none: no photos). FormatException for a blob
    // that is not such a list.
    static MomentRef queuedMoment(const QueuedTask &task, const QJsonObject &user, const std::optional<QByteArray> &photos);
    // The base64 texts of a photo blob, in order.
    static QJsonArray photoTexts(const QByteArray &blob);
    // The posters of `moments` in the order of their first record, with their circles' flags.
    static QList<Poster> posters(const QList<MomentRef> &moments);
    // What a poster's circle reads under it.
    static QString shownLabel(const QString &label, const CircleFlags &flags);
    // The row's height: 114 px and what an 11-point label gains under the text scale (0 to 100).
    static int rowHeightFor(double textScale);

    // ---- State ----

    const std::optional<QJsonObject> &currentUser() const { return m_currentUser; }
    const QList<MomentRef> &moments() const { return m_moments; }
    const std::optional<QString> &error() const { return m_error; }
    bool loading() const;
    bool reloadRequested() const;
    const std::shared_ptr<BackgroundTaskService> &tasks() const { return m_tasks; }
    ClockTimer *refreshTimer() const { return m_refreshTimer.get(); }
    // How many loads ran to their end (tests wait on it).
    int completedLoads() const { return m_completedLoads; }
    // Photos of queued moments are being read (they are read after the load that lists their
    // moments, so that a moment of large photos does not hold up the circles).
    bool readingPhotos() const;
    // The text above the row, empty when hidden.
    QString messageText() const;
    // The circles as shown, "Add Moment" first.
    QList<Circle *> circles() const;

    // ---- Operations ----

    // The one reload: completes when this load has finished; during another load it only asks
    // for a follow-up and completes at once.
    QCoro::Task<> load();
    // The outbox's change notice.
    void changed();
    // A tap on the circle of the poster whose first moment is at `position`.
    QCoro::Task<> open(int position);
    // A tap on "Add Moment".
    QCoro::Task<> create();
    // One circle: `onTap` runs on a click (or Return / Space when focused).
    Circle *circle(std::function<void()> onTap, QString photoUrl, QString label, CircleFlags flags);

Q_SIGNALS:
    // A load ended and no follow-up was asked for.
    void settled();
    // A load's records are shown (and the reading of their queued photos has started); a
    // follow-up load lists again.
    void listed();
    // The photos of the queued moments shown have all been read.
    void photosRead();

private:
    QCoro::Task<QList<MomentRef>> queuedMoments(QJsonObject user);
    // Shows the outbox's moments as they are now beside the server's as last loaded.
    QCoro::Task<> showQueued();
    QCoro::Task<QJsonArray> cachedPhotos(QueuedTask task);
    // Reads the photos of the shown queued moments that still lack them, one task at a time,
    // off the load's path.
    void startPhotoReads();
    QCoro::Task<> readPhotos();
    // Gives the shown records of `taskId` their photos.
    void givePhotos(const QString &taskId, const QJsonArray &images);
    // Waits until no photo read runs, so that the viewer gets every queued moment's photos.
    QCoro::Task<> photosReady();
    QCoro::Task<> waitUntilSettled();
    void startLoad();
    // One load: the signed-in user, the server's moments page by page and the outbox's.
    QCoro::Task<LoadedPage> fetchStrip();
    void landLoad();
    void rebuild();

    std::shared_ptr<SocialApi> m_api;
    std::shared_ptr<BackgroundTaskService> m_tasks;
    std::optional<QJsonObject> m_currentUser;
    QList<MomentRef> m_moments;
    std::optional<QString> m_error;
    // The loads: one at a time, and notices during one give exactly one more after it.
    PagedLoader *m_loads;
    // What the load that landed found; the loader's row names it.
    struct Found {
        QJsonObject user;
        QList<MomentRef> moments;
        std::optional<QString> pageFailure;
    };
    PagedRows<Found> m_found;
    int m_completedLoads = 0;
    std::unique_ptr<ClockTimer> m_refreshTimer;
    // The `local_images` of queued tasks already read, by task id: a moment of ten large photos
    // is read and decoded once, not on every reload.
    QHash<QString, QJsonArray> m_photoCache;
    // The blobs of queued tasks listed before their photos were read, by task id.
    QHash<QString, QString> m_photoBlobs;
    BusyAction *m_photoReads;

    QLabel *m_message = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_row = nullptr;
    QHBoxLayout *m_rowLayout = nullptr;
    QStringList m_rowSignature;
};

// One round circle of the strip: the photo (or the label's first letter) inside a ring, the
// label under it, and the plus badge of "Add Moment" or the sending badge.
class MomentsStrip::Circle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatarSize = 64;
    static constexpr int kWidth = 96;

    Circle(std::function<void()> onTap, QString photoUrl, QString label, CircleFlags flags, QWidget *parent = nullptr);

    const QString &label() const { return m_label; }
    QString shownLabel() const;
    const QString &photoUrl() const { return m_photoUrl; }
    const CircleFlags &flags() const { return m_flags; }
    // The letter shown without a photo: the label's first, upper-cased, or "U".
    QString initial() const;
    void tap();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::function<void()> m_onTap;
    QString m_photoUrl;
    QString m_label;
    CircleFlags m_flags;
    QWidget *m_photo = nullptr;
    QWidget *m_spinner = nullptr;
};

} // namespace nestova
