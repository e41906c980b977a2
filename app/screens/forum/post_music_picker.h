#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/media/post_music.h"
#include "engine/app_lifecycle.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class AppBar;
class ClockTimer;
class MusicClipController;
class ScreenBase;
class SocialApi;

// The options of PostMusicPicker.
struct PostMusicPickerOptions {
    // Makes the picker's player; a libmpv one when empty (tests hand in fakes).
    std::function<std::unique_ptr<MusicClipController>()> makeController;
};

// The page on which a user chooses a soundtrack: a searchable, genre-filtered, paged list of
// tracks with a preview of each, then the clip editor of the chosen track (length, start,
// volume, preview, credits). "Done" closes it with the choice (PostMusic::toJson as its value);
// leaving otherwise closes it with none.
class PostMusicPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDebounce{300};
    static constexpr int kMaxWidth = 700;
    static inline const QList<int> kClipLengths{15, 20, 25, 30};

    using Options = PostMusicPickerOptions;

    PostMusicPicker(std::shared_ptr<SocialApi> api, std::optional<PostMusic> music, Options options = {},
                    QWidget *parent = nullptr);
    ~PostMusicPicker() override;

    // Pushes the picker over `context` and waits: the chosen music, or none when left without "Done".
    static QCoro::Task<std::optional<PostMusic>> choose(const QWidget *context, std::shared_ptr<SocialApi> api,
                                                       std::optional<PostMusic> music, Options options = {});

    QCoro::Task<> load(bool more = false);
    void search();
    void setGenre(const QString &genre);
    void select(const QJsonObject &track);
    QCoro::Task<> preview(QJsonObject track);
    void setClipLength(int seconds);
    void setStart(double seconds);
    void setVolume(double volume);
    // The slider drag began: the clip stops.
    void beginDrag();
    void backToSongs();
    QCoro::Task<> previewClip();
    QCoro::Task<> done();

    // The current choice: none without a selected track.
    std::optional<PostMusic> music() const;

    const QList<QJsonObject> &tracks() const { return m_tracks; }
    QStringList genreChoices() const; // the drop-down's values after "All genres"
    const QString &genre() const { return m_genre; }
    const std::optional<QJsonObject> &selectedTrack() const { return m_selected; }
    double start() const { return m_start; }
    double volume() const { return m_volume; }
    int clipLength() const { return m_clipLength; }
    // The start slider's upper end.
    double maxStart() const;
    // The ticket of the newest load (a keystroke takes one too, so that older answers drop).
    quint64 requestNumber() const;
    const std::optional<int> &nextOffset() const { return m_nextOffset; }
    // A load (or a search waiting for its pause) whose answer the list has not shown yet.
    bool loading() const;
    bool clipView() const { return m_clipView; }
    const std::optional<QString> &previewingId() const { return m_previewingId; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    MusicClipController *controller() const { return m_player.get(); }

    QLineEdit *searchField() const { return m_search; }
    QComboBox *genreBox() const { return m_genreBox; }
    QPushButton *doneButton() const { return m_done; }
    QPushButton *moreButton() const { return m_more; }
    QString titleText() const;
    // The list's closing line: "No songs found." or empty.
    QString emptyText() const;
    // Each row's preview button, in the order of `tracks`.
    QList<QToolButton *> previewButtons() const { return m_previewButtons; }
    QToolButton *clipPreviewButton() const { return m_clipPreview; }
    QString clipRangeText() const;
    QComboBox *lengthBox() const { return m_lengthBox; }
    QSlider *startSlider() const { return m_startSlider; }
    QSlider *volumeSlider() const { return m_volumeSlider; }

    // "3:05" for 185 seconds.
    static QString durationText(const QJsonValue &seconds);

private:
    void changed();
    void rebuild();
    void rebuildList();
    void rebuildClip();
    void rebuildGenres();
    void onLifecycle(AppLifecycle::State state);

    std::shared_ptr<SocialApi> m_api;
    std::unique_ptr<MusicClipController> m_player;
    std::unique_ptr<ClockTimer> m_debounce;
    QList<QJsonObject> m_tracks;
    QStringList m_genres;
    QString m_genre;
    std::optional<QJsonObject> m_selected;
    double m_start = 0;
    double m_volume = 0.7;
    int m_clipLength = 15;
    std::optional<int> m_nextOffset;
    quint64 m_shownLoad = 0; // the ticket of the last load whose answer the list shows
    bool m_clipView = false;
    std::optional<QString> m_previewingId;
    std::optional<QString> m_loadError;

    AppBar *m_bar = nullptr;
    QToolButton *m_back = nullptr;
    QPushButton *m_done = nullptr;
    QStackedWidget *m_views = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_genreBox = nullptr;
    // The songs' placeholder before the first ones, their failure with "Retry", or the songs.
    ScreenBase *m_base = nullptr;
    QWidget *m_songs = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_more = nullptr;
    QList<QToolButton *> m_previewButtons;
    QLabel *m_playerError = nullptr;
    // Clip view.
    QLabel *m_clipTitle = nullptr;
    QLabel *m_clipArtist = nullptr;
    QLabel *m_clipRange = nullptr;
    QToolButton *m_clipPreview = nullptr;
    QComboBox *m_lengthBox = nullptr;
    QLabel *m_startLabel = nullptr;
    QSlider *m_startSlider = nullptr;
    QSlider *m_volumeSlider = nullptr;
    QLabel *m_volumeLabel = nullptr;
    QLabel *m_clipError = nullptr;
};

} // namespace nestova
