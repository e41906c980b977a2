/*
 * Lets the user find a song, pick a section of it and return both as one PostMusic value. Two
 * views share the same state: a searchable list of tracks loaded page by page, and a clip view
 * with length, start and volume. Input handlers change the members and then call a rebuild method
 * that writes the state back into the widgets, with signals blocked where that would loop.
 * changed() runs last and adds what depends on the player, such as icons, tooltips and errors.
 * Loads are numbered by m_base, so an answer overtaken by a newer search or load is dropped.
 * choose() pushes the page and reads the JSON that done() pops with.
 */
#include "app/screens/forum/post_music_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/services/communication/social_api.h"
#include "app/services/media/music_clip_controller.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/music_credits_dialog.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/tap_frame.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "app/utils/whole_number.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

const QString kStopPreview = QStringLiteral("Stop preview");

// Gives a field as text whatever its JSON type, so a numeric id such as 42 compares as "42" like a
// string id would. A missing field gives an empty string.
QString trackText(const QJsonObject &track, const char *key)
{
    const QJsonValue value = track.value(QLatin1String(key));
    return value.isString() ? value.toString() : value.toVariant().toString();
}

// std::round sends halves away from zero, so 2.5 becomes 3 and not 2 as under rounding to even.
qint64 roundHalfAway(double value)
{
    return qint64(std::round(value));
}

// One page of tracks; a reply without a list of tracks fails.
QCoro::Task<QJsonObject> fetchTracks(std::shared_ptr<SocialApi> api, QString genre, int offset, QString query)
{
    // The arguments are taken by value because the coroutine outlives the caller's locals. The
    // shape check throws here so that load() receives a malformed reply through the same failure
    // path as a failed request.
    QJsonObject reply = co_await api->musicTracks(genre, offset, query);
    if (!reply.value(QStringLiteral("tracks")).isArray())
        throw TypeException(QStringLiteral("The track list has no tracks."));
    co_return reply;
}

} // namespace

// Builds both views once; later changes only refill them. The closing rebuild() touches widgets of
// both views, so it has to stay after the last of them is created, and the first load() follows it
// because it reads the search field.
PostMusicPicker::PostMusicPicker(std::shared_ptr<SocialApi> api, std::optional<PostMusic> music, Options options,
                                 QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_debounce(Clock::current().createTimer())
{
    setObjectName(QStringLiteral("PostMusicPicker"));
    m_player = options.makeController ? options.makeController() : std::make_unique<MusicClipController>();
    connect(m_player.get(), &MusicClipController::changed, this, [this] { changed(); });
    connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) { onLifecycle(state); });
    m_debounce->setSingleShot(true);
    connect(m_debounce.get(), &ClockTimer::timeout, this, [this] { startDetached(load()); });
    // With music passed in, the page opens on the clip view with the earlier choice restored. The
    // song list still loads behind it for when the user goes back.
    if (music) {
        m_selected = music->track;
        m_start = music->startSeconds;
        m_volume = music->volume;
        m_clipLength = music->durationSeconds;
        m_clipView = true;
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget;
    auto *scaffold = new AppScaffold(m_views, this);
    m_bar = new AppBar(titleText());
    m_back = new QToolButton;
    m_back->setAutoRaise(true);
    m_back->setIconSize(QSize(24, 24));
    ThemeFollower::follow(m_back, [this](const MaterialTheme &theme) {
        m_back->setIcon(AppFonts::icon(QStringLiteral("arrow_back"), QColor::fromRgba(theme.scheme.onSurface), 24));
    });
    // The same button has two jobs: in the clip view it returns to the songs, and in the list it
    // asks the navigator to leave the page.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_clipView) {
            backToSongs();
        } else if (Navigator *navigator = Navigator::of(this)) {
            // The navigator is passed as an argument, not captured, because the lambda object is
            // gone once this statement ends while its coroutine may still be running. Parameters
            // are copied into the coroutine frame.
            startDetached([](QPointer<Navigator> nav) -> QCoro::Task<> {
                if (nav)
                    co_await nav->maybePop();
            }(navigator));
        }
    });
    m_bar->setLeading(m_back);
    m_done = new QPushButton(QStringLiteral("Done"));
    m_done->setProperty("variant", "text");
    connect(m_done, &QPushButton::clicked, this, [this] { startDetached(done()); });
    m_bar->addActionWidget(m_done);
    scaffold->setAppBar(m_bar);
    outer->addWidget(scaffold);

    // Centres a view and limits its width. The content's stretch of 100 against 1 on either side
    // gives it nearly all the room until it reaches kMaxWidth; beyond that the two side stretches
    // share the rest equally.
    const auto centred = [](QWidget *content) {
        auto *page = new QWidget;
        auto *row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        content->setMaximumWidth(kMaxWidth);
        row->addWidget(content, 100);
        row->addStretch(1);
        return page;
    };

    // ---- List view ----
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(16, 16, 16, 16);
    listLayout->setSpacing(12);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("Search songs or artists"));
    m_search->setAccessibleName(QStringLiteral("Search songs or artists"));
    m_search->setMinimumHeight(40);
    ThemeFollower::follow(m_search, [this](const MaterialTheme &theme) {
        const QIcon glass = AppFonts::icon(QStringLiteral("search"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 20);
        // This callback can run more than once, so the magnifier action is added the first time
        // and only has its icon replaced afterwards; otherwise each run would add another one.
        if (m_search->actions().isEmpty())
            m_search->addAction(glass, QLineEdit::LeadingPosition);
        else
            m_search->actions().first()->setIcon(glass);
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] { search(); });
    listLayout->addWidget(m_search);
    auto *genreRow = new QHBoxLayout;
    auto *genreIcon = new QLabel;
    ThemeFollower::follow(genreIcon, [genreIcon](const MaterialTheme &theme) {
        genreIcon->setPixmap(AppFonts::icon(QStringLiteral("library_music"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 22)
                                 .pixmap(22, 22));
    });
    genreRow->addWidget(genreIcon);
    auto *genreLabel = new QLabel(QStringLiteral("Genre"));
    genreRow->addWidget(genreLabel);
    m_genreBox = new QComboBox;
    m_genreBox->setAccessibleName(QStringLiteral("Genre"));
    // activated fires for a choice made by the user, not when rebuildGenres() sets the index, so
    // refilling the box starts no load.
    connect(m_genreBox, &QComboBox::activated, this, [this](int index) {
        setGenre(m_genreBox->itemData(index).toString());
    });
    genreRow->addWidget(m_genreBox, 1);
    listLayout->addLayout(genreRow);
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("musicTracksBody"));
    m_base->setSkeleton(SkeletonLayout::list, 2);
    m_base->setFailureForm(FailureView::Form::plain);
    m_base->setLoader([this] { return load(); });
    auto *scroll = new QScrollArea(m_base);
    scroll->hide(); // shown by the base once the first songs land
    m_songs = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *rowsHolder = new QWidget;
    m_rows = new QVBoxLayout(rowsHolder);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    scroll->setWidget(rowsHolder);
    listLayout->addWidget(m_base, 1);
    m_playerError = new QLabel;
    m_playerError->setProperty("textStyle", "error");
    m_playerError->setWordWrap(true);
    listLayout->addWidget(m_playerError);
    m_views->addWidget(centred(list));

    // ---- Clip view ----
    auto *clip = new QWidget;
    auto *clipLayout = new QVBoxLayout(clip);
    clipLayout->setContentsMargins(16, 24, 16, 16);
    clipLayout->setSpacing(12);
    auto *album = new QLabel;
    album->setAlignment(Qt::AlignCenter);
    ThemeFollower::follow(album, [album](const MaterialTheme &theme) {
        album->setPixmap(AppFonts::icon(QStringLiteral("album"), QColor::fromRgba(theme.scheme.primary), 96).pixmap(96, 96));
    });
    clipLayout->addWidget(album);
    m_clipTitle = new QLabel;
    m_clipTitle->setAlignment(Qt::AlignCenter);
    m_clipTitle->setProperty("textStyle", "title");
    m_clipTitle->setWordWrap(true);
    clipLayout->addWidget(m_clipTitle);
    m_clipArtist = new QLabel;
    m_clipArtist->setAlignment(Qt::AlignCenter);
    m_clipArtist->setProperty("textStyle", "muted");
    clipLayout->addWidget(m_clipArtist);
    auto *rangeRow = new QHBoxLayout;
    m_clipRange = new QLabel;
    m_clipRange->setProperty("textStyle", "subtitle");
    rangeRow->addWidget(m_clipRange, 1);
    m_clipPreview = new QToolButton;
    m_clipPreview->setAutoRaise(true);
    m_clipPreview->setIconSize(QSize(28, 28));
    m_clipPreview->setFixedSize(44, 44);
    connect(m_clipPreview, &QToolButton::clicked, this, [this] { startDetached(previewClip()); });
    rangeRow->addWidget(m_clipPreview);
    clipLayout->addLayout(rangeRow);
    auto *lengthRow = new QHBoxLayout;
    lengthRow->addWidget(new QLabel(QStringLiteral("Clip length")));
    m_lengthBox = new QComboBox;
    m_lengthBox->setAccessibleName(QStringLiteral("Clip length"));
    // Each entry carries its length in seconds as item data, which both the handler below and
    // findData() in rebuildClip() use instead of the visible text.
    for (int seconds : kClipLengths)
        m_lengthBox->addItem(QString::number(seconds) + QStringLiteral(" seconds"), seconds);
    connect(m_lengthBox, &QComboBox::activated, this, [this](int index) {
        setClipLength(m_lengthBox->itemData(index).toInt());
    });
    lengthRow->addWidget(m_lengthBox, 1);
    clipLayout->addLayout(lengthRow);
    m_startLabel = new QLabel;
    clipLayout->addWidget(m_startLabel);
    m_startSlider = new QSlider(Qt::Horizontal);
    m_startSlider->setAccessibleName(QStringLiteral("Clip start"));
    connect(m_startSlider, &QSlider::sliderPressed, this, [this] { beginDrag(); });
    // The slider counts tenths of a second because QSlider holds only integers: position 123 means
    // a start of 12.3 seconds. rebuildClip() applies the reverse factor, so the two must change
    // together.
    connect(m_startSlider, &QSlider::valueChanged, this, [this](int tenths) {
        setStart(tenths / 10.0);
    });
    clipLayout->addWidget(m_startSlider);
    auto *hint = new QLabel(QStringLiteral("Drag to choose the part of the song"));
    hint->setProperty("textStyle", "muted");
    clipLayout->addWidget(hint);
    auto *volumeRow = new QHBoxLayout;
    auto *speaker = new QLabel;
    ThemeFollower::follow(speaker, [speaker](const MaterialTheme &theme) {
        speaker->setPixmap(AppFonts::icon(QStringLiteral("volume_up"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 22).pixmap(22, 22));
    });
    volumeRow->addWidget(speaker);
    m_volumeSlider = new QSlider(Qt::Horizontal);
    m_volumeSlider->setAccessibleName(QStringLiteral("Volume"));
    m_volumeSlider->setRange(0, 100);
    connect(m_volumeSlider, &QSlider::sliderPressed, this, [this] { beginDrag(); });
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int percent) {
        setVolume(percent / 100.0);
    });
    volumeRow->addWidget(m_volumeSlider, 1);
    m_volumeLabel = new QLabel;
    m_volumeLabel->setMinimumWidth(44);
    volumeRow->addWidget(m_volumeLabel);
    clipLayout->addLayout(volumeRow);
    m_clipError = new QLabel;
    m_clipError->setWordWrap(true);
    m_clipError->setProperty("textStyle", "error");
    clipLayout->addWidget(m_clipError);
    // "&&": a single ampersand would be taken for a keyboard mnemonic.
    auto *credits = new QPushButton(QStringLiteral("Artist && licence credits"));
    credits->setAccessibleName(QStringLiteral("Artist & licence credits"));
    credits->setProperty("variant", "text");
    connect(credits, &QPushButton::clicked, this, [this] {
        if (m_selected)
            startDetached(showMusicCredits(this, *m_selected));
    });
    clipLayout->addWidget(credits, 0, Qt::AlignLeft);
    clipLayout->addStretch(1);
    m_views->addWidget(centred(clip));

    rebuild();
    startDetached(load());
}

PostMusicPicker::~PostMusicPicker()
{
    // The timer is stopped so that no load starts during teardown, and the player is disconnected
    // before dispose() so that a state change it signals while closing can't call changed() on a
    // page being destroyed.
    m_debounce->stop();
    m_player->disconnect(this);
    m_player->dispose();
}

QCoro::Task<std::optional<PostMusic>> PostMusicPicker::choose(const QWidget *context, std::shared_ptr<SocialApi> api,
                                                              std::optional<PostMusic> music, Options options)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    // The values are moved into the page before the await, so nothing here depends on the caller's
    // objects while the picker is open. The result arrives as a QVariant: invalid when the page
    // closed without a choice, otherwise the JSON object from done().
    auto *page = new PostMusicPicker(std::move(api), std::move(music), std::move(options));
    const QVariant result = co_await navigator->push(page, QStringLiteral("PostMusicPicker"));
    if (!result.isValid())
        co_return std::nullopt;
    // A result that can't be read as a PostMusic counts as no choice, so callers have only one
    // empty case to handle.
    try {
        co_return PostMusic::fromJson(result.toJsonObject());
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Collects the current choice, or nothing until a track is selected. The clip preview and done()
// both go through it, so what is heard is what gets returned.
std::optional<PostMusic> PostMusicPicker::music() const
{
    if (!m_selected)
        return std::nullopt;
    PostMusic music;
    music.track = *m_selected;
    music.startSeconds = m_start;
    music.durationSeconds = m_clipLength;
    music.volume = m_volume;
    return music;
}

QString PostMusicPicker::titleText() const
{
    return m_clipView && m_selected ? QStringLiteral("Choose a clip") : QStringLiteral("Add music");
}

quint64 PostMusicPicker::requestNumber() const
{
    return m_base->latestLoad();
}

// Compares the newest load number with the one whose answer was last displayed. Because search()
// takes a new number at the keystroke, this is already true during the debounce delay, before a
// request has been sent.
bool PostMusicPicker::loading() const
{
    return m_base->latestLoad() != m_shownLoad;
}

// The text appears only when the list is known to be empty: no failure, nothing under way and no
// further page that could still bring songs.
QString PostMusicPicker::emptyText() const
{
    return !m_loadError && !loading() && !m_nextOffset && m_tracks.isEmpty() ? QStringLiteral("No songs found.") : QString();
}

// Repeats in the reply are dropped and its order is kept. The chosen genre is added at the end
// when the latest reply doesn't list it; without that, the box would fall back to "All genres"
// while the filter stayed in force.
QStringList PostMusicPicker::genreChoices() const
{
    QStringList choices;
    for (const QString &genre : m_genres)
        if (!choices.contains(genre))
            choices << genre;
    if (!m_genre.isEmpty() && !choices.contains(m_genre))
        choices << m_genre;
    return choices;
}

// The latest start that still leaves room for the whole clip. A 180 second song with a 15 second
// clip gives 165; a 10 second song, or one without a duration, gives 0, which pins the start to
// the beginning.
double PostMusicPicker::maxStart() const
{
    const double length = m_selected ? m_selected->value(QStringLiteral("durationSeconds")).toDouble() : 0;
    return std::max(0.0, length - m_clipLength);
}

// Minutes aren't folded into hours: 185 seconds reads 3:05 and 3725 reads 62:05. A value that
// isn't a number counts as 0 and reads 0:00.
QString PostMusicPicker::durationText(const QJsonValue &seconds)
{
    const qint64 whole = wholeNumber<qint64>(seconds.toDouble());
    return QString::number(whole / 60) + QLatin1Char(':') + QStringLiteral("%1").arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The ends are rounded separately, but as the length is a whole number they move alike and the
// shown span stays equal to it: a start of 12.5 with 15 seconds reads from 13s to 28s.
QString PostMusicPicker::clipRangeText() const
{
    return QString::number(roundHalfAway(m_start)) + QStringLiteral("s – ") + QString::number(roundHalfAway(m_start + m_clipLength))
           + QStringLiteral("s");
}

// Fetches the first page, or with `more` the page at m_nextOffset, and applies the answer only if
// it is still wanted. Query, genre and offset are read before the first suspension, so the request
// describes one moment even if the user types on.
QCoro::Task<> PostMusicPicker::load(bool more)
{
    const QString query = m_search->text().trimmed();
    const int offset = more ? m_nextOffset.value_or(0) : 0;
    const QString genre = m_genre;
    QPointer self(this);
    auto api = m_api;
    m_loadError.reset();
    // Songs shown stay while a search or the next page loads; an empty list shows the placeholder.
    m_base->setKeepContentWhileReloading(!m_tracks.isEmpty(), false);
    auto pending = m_base->guard(fetchTracks(api, genre, offset, query));
    m_base->showLoading();
    // Redrawn while the request is out, so that "More songs" is disabled and can't ask for the
    // same page twice.
    rebuildList();
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    if (!self || !answer.current || !Navigator::isShown(self))
        co_return; // gone, or a newer load (or keystroke) came meanwhile
    // Must come before the rebuild calls below: until the numbers match, loading() stays true and
    // the list would show a disabled "More songs" button or leave out the empty text.
    m_shownLoad = m_base->latestLoad();
    // A failure leaves the tracks, genres and next offset as they were; only m_loadError records
    // it, and the next load() clears that again.
    if (answer.failure) {
        m_loadError = chatFailureDetails(answer.failure);
        m_base->showFailure(*m_loadError);
    } else {
        const QJsonObject &reply = *answer.value;
        // A first page replaces the list only now that its answer is here, which lets the old
        // songs stay visible during a search. A further page is appended.
        if (!more)
            m_tracks.clear();
        for (const QJsonValue &track : reply.value(QStringLiteral("tracks")).toArray())
            m_tracks << track.toObject();
        // A missing, null or non-numeric offset marks the last page and removes the "More songs"
        // button.
        const QJsonValue next = reply.value(QStringLiteral("nextOffset"));
        m_nextOffset = next.isDouble() ? std::optional<int>(next.toInt()) : std::nullopt;
        m_genres.clear();
        for (const QJsonValue &name : reply.value(QStringLiteral("genres")).toArray())
            if (name.isString())
                m_genres << name.toString();
        m_base->showContent(m_songs);
    }
    rebuildGenres();
    rebuildList();
}

// Runs on each change of the text. Restarting the single-shot timer means that a burst of typing
// leads to one request, sent kSearchDebounce after the last key.
void PostMusicPicker::search()
{
    m_debounce->stop();
    m_base->nextLoad(); // an answer on its way is for words no longer typed
    rebuildList();
    m_debounce->start(kSearchDebounce);
}

void PostMusicPicker::setGenre(const QString &genre)
{
    if (genre == m_genre)
        return;
    // A waiting search is dropped because the load started below reads the current text anyway;
    // leaving the timer running would send the same request again.
    m_debounce->stop();
    m_genre = genre;
    // Unlike a search, a new genre empties the list at once, so load() finds no songs to keep and
    // the placeholder appears. The old offset belongs to the old genre and goes too.
    m_tracks.clear();
    m_nextOffset.reset();
    startDetached(load());
}

// Takes a song into the clip view. The start returns to 0 because the old one belonged to another
// song, while clip length and volume carry over. Dropping m_previewingId keeps the row from being
// marked as previewing when the clip itself plays.
void PostMusicPicker::select(const QJsonObject &track)
{
    if (m_search->hasFocus())
        m_search->clearFocus();
    startDetached(m_player->stop());
    m_selected = track;
    m_start = 0;
    m_clipView = true;
    m_previewingId.reset();
    rebuild();
}

// Acts as a toggle for one row: a second press while that song is playing or still getting ready
// stops it, and any other press plays the pressed song. The track is taken by value since the row
// that owns the button may be rebuilt while this is suspended.
QCoro::Task<> PostMusicPicker::preview(QJsonObject track)
{
    const QString id = trackText(track, "id");
    QPointer self(this);
    MusicClipController *player = m_player.get();
    if (m_previewingId == id && (player->playing() || player->preparing() || player->starting())) {
        co_await player->stop();
        // The page may have been closed during the stop, so the marker is cleared and the icons
        // redrawn only if it is still there and shown.
        if (self && Navigator::isShown(self)) {
            m_previewingId.reset();
            changed();
        }
        co_return;
    }
    m_previewingId = id;
    // A song preview has fixed settings, the first 15 seconds at 70 percent volume, and leaves the
    // user's own clip settings untouched.
    PostMusic music;
    music.track = track;
    music.startSeconds = 0;
    music.durationSeconds = 15;
    music.volume = 0.7;
    changed();
    co_await player->play(music, false);
}

void PostMusicPicker::setClipLength(int seconds)
{
    startDetached(m_player->stop());
    // The length has to be stored before the clamp because maxStart() depends on it. In a 180
    // second song, a start of 170 with a 10 second clip moves back to 150 when the length becomes
    // 30.
    m_clipLength = seconds;
    m_start = std::clamp(m_start, 0.0, maxStart());
    rebuildClip();
}

void PostMusicPicker::setStart(double seconds)
{
    // The clamp holds the range for callers other than the slider as well. rebuildClip() then
    // writes the value back to the slider with its signals blocked, so this isn't entered again.
    m_start = std::clamp(seconds, 0.0, maxStart());
    rebuildClip();
}

void PostMusicPicker::setVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
    rebuildClip();
}

// Shared by the start and volume sliders. Slider moves aren't passed on to the player, so a
// running preview would go on with the old section or volume; it is stopped as the handle is
// pressed.
void PostMusicPicker::beginDrag()
{
    startDetached(m_player->stop());
}

// The selection is kept, so the song stays highlighted in the list and music() still returns it,
// but "Done" is disabled until a song is opened again.
void PostMusicPicker::backToSongs()
{
    startDetached(m_player->stop());
    m_clipView = false;
    rebuild();
}

QCoro::Task<> PostMusicPicker::previewClip()
{
    MusicClipController *player = m_player.get();
    // Presses are ignored while the player is getting ready, so quick taps can't start a second
    // playback. changed() also disables the button in these states; this check covers direct
    // calls.
    if (player->preparing() || player->starting())
        co_return;
    if (player->playing()) {
        co_await player->stop();
        co_return;
    }
    if (const std::optional<PostMusic> clip = music())
        co_await player->play(*clip, false);
}

QCoro::Task<> PostMusicPicker::done()
{
    // The choice is fixed before the await, so whatever changes while the player stops can't alter
    // what is returned.
    const std::optional<PostMusic> choice = music();
    if (!choice)
        co_return;
    QPointer self(this);
    co_await m_player->stop();
    // If the user left during the stop, there is no page of ours to pop, and popping would come
    // too late to deliver a result.
    if (!self || !Navigator::isShown(self))
        co_return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant(choice->toJson()));
}

void PostMusicPicker::onLifecycle(AppLifecycle::State state)
{
    // Any state other than Resumed silences the preview, and nothing restarts it on return; the
    // user presses play again.
    if (state != AppLifecycle::State::Resumed)
        startDetached(m_player->stop());
}

void PostMusicPicker::rebuild()
{
    // The clip view needs a song as well as the flag, since its labels are filled from the
    // selected track. The indexes below follow the order in which the constructor added the views:
    // list 0, clip 1.
    const bool clip = m_clipView && m_selected;
    m_bar->setTitle(titleText());
    m_back->setToolTip(clip ? QStringLiteral("Back to songs") : QStringLiteral("Back"));
    m_back->setAccessibleName(m_back->toolTip());
    m_done->setEnabled(clip);
    m_views->setCurrentIndex(clip ? 1 : 0);
    rebuildGenres();
    rebuildList();
    rebuildClip();
}

void PostMusicPicker::rebuildGenres()
{
    const QSignalBlocker quiet(m_genreBox); // the user's choices only
    m_genreBox->clear();
    m_genreBox->addItem(QStringLiteral("All genres"), QString());
    for (const QString &genre : genreChoices())
        m_genreBox->addItem(genre, genre);
    // findData() gives -1 when nothing matches, and max() turns that into row 0, "All genres".
    m_genreBox->setCurrentIndex(std::max(0, m_genreBox->findData(m_genre)));
}

void PostMusicPicker::rebuildList()
{
    // The rows are discarded and built anew. m_previewButtons and m_more point into them, so they
    // are reset in the same step, before changed() could reach a removed button.
    clearLayout(m_rows);
    m_previewButtons.clear();
    m_more = nullptr;
    if (m_loadError) {
        // The base shows the failure in place of the songs.
        changed();
        return;
    }
    const QString selectedId = m_selected ? trackText(*m_selected, "id") : QString();
    for (const QJsonObject &track : std::as_const(m_tracks)) {
        auto *row = new TapFrame([this, track] { select(track); });
        row->setObjectName(QStringLiteral("musicTrackRow"));
        // The check for an empty id matters because tracks without an id also yield an empty
        // string; without it they would all be highlighted while nothing is selected.
        const bool highlighted = !selectedId.isEmpty() && trackText(track, "id") == selectedId;
        row->setProperty("selected", highlighted);
        row->setAccessibleName(trackText(track, "title"));
        ThemeFollower::follow(row, [row, highlighted](const MaterialTheme &theme) {
            row->setStyleSheet(QStringLiteral("QFrame#musicTrackRow { border-radius: 12px; background: %1; }")
                                   .arg(highlighted ? ThemeStyle::css(theme.scheme.secondaryContainer) : QStringLiteral("transparent")));
        });
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->setSpacing(12);
        auto *note = new QLabel;
        note->setObjectName(QStringLiteral("musicNoteTile"));
        note->setFixedSize(44, 44);
        note->setAlignment(Qt::AlignCenter);
        ThemeFollower::follow(note, [note](const MaterialTheme &theme) {
            note->setStyleSheet(QStringLiteral("QLabel#musicNoteTile { background: %1; border-radius: 10px; }")
                                    .arg(ThemeStyle::css(theme.scheme.primaryContainer)));
            note->setPixmap(AppFonts::icon(QStringLiteral("music_note"), QColor::fromRgba(theme.scheme.onPrimaryContainer), 22)
                                .pixmap(22, 22));
        });
        layout->addWidget(note);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = plainLabel(trackText(track, "title"));
        title->setProperty("textStyle", "body");
        texts->addWidget(title);
        auto *line = plainLabel(trackText(track, "artist") + QStringLiteral(" · ")
                                + durationText(track.value(QStringLiteral("durationSeconds"))));
        line->setProperty("textStyle", "muted");
        texts->addWidget(line);
        layout->addLayout(texts, 1);
        auto *play = new QToolButton;
        play->setAutoRaise(true);
        play->setFixedSize(40, 40);
        play->setIconSize(QSize(26, 26));
        // The lambda holds its own copy of the track, so the button still works after m_tracks has
        // been cleared or replaced.
        connect(play, &QToolButton::clicked, this, [this, track] { startDetached(preview(track)); });
        layout->addWidget(play);
        // Buttons are added in track order, which lets changed() pair button i with track i.
        m_previewButtons << play;
        m_rows->addWidget(row);
    }
    // A known next page wins over the empty text: a page without songs that names a further offset
    // still offers "More songs".
    if (m_nextOffset) {
        m_more = new QPushButton(QStringLiteral("More songs"));
        m_more->setProperty("variant", "outlined");
        m_more->setEnabled(!loading());
        connect(m_more, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
        m_rows->addWidget(m_more, 0, Qt::AlignHCenter);
    } else if (m_tracks.isEmpty() && !loading()) {
        auto *empty = new QLabel(QStringLiteral("No songs found."));
        empty->setProperty("textStyle", "muted");
        empty->setAlignment(Qt::AlignCenter);
        m_rows->addWidget(empty);
    }
    m_rows->addStretch(1);
    changed();
}

void PostMusicPicker::rebuildClip()
{
    // Before the first selection there is nothing to show. Returning without changed() is fine
    // within rebuild(), where rebuildList() has just called it.
    if (!m_selected)
        return;
    {
        // The controls take the state; only the user's changes come back.
        const QSignalBlocker quietLength(m_lengthBox);
        const QSignalBlocker quietStart(m_startSlider);
        const QSignalBlocker quietVolume(m_volumeSlider);
        m_clipTitle->setText(trackText(*m_selected, "title"));
        m_clipArtist->setText(trackText(*m_selected, "artist"));
        m_clipRange->setText(clipRangeText());
        m_lengthBox->setCurrentIndex(std::max(0, m_lengthBox->findData(m_clipLength)));
        m_startLabel->setText(QStringLiteral("Start ") + QString::number(qint64(m_start)) + QStringLiteral("s"));
        // The range is set before the value because QSlider cuts a value to its current range;
        // after a shorter song, a later start would otherwise be lost. A latest start of 165
        // seconds gives a range up to 1650.
        m_startSlider->setRange(0, int(std::round(maxStart() * 10)));
        m_startSlider->setValue(int(std::round(m_start * 10)));
        m_startSlider->setToolTip(QString::number(roundHalfAway(m_start)) + QStringLiteral("s"));
        // Rounding keeps the slider where the user put it: 29 percent is stored as 0.29, and 0.29
        // times 100 comes out just under 29, which a plain cast would turn into 28.
        m_volumeSlider->setValue(int(std::round(m_volume * 100)));
        m_volumeLabel->setText(QString::number(roundHalfAway(m_volume * 100)) + QStringLiteral("%"));
    }
    changed();
}

// Brings icons, tooltips and errors in line with the player without rebuilding rows. It runs on
// the player's signal and at the end of the list and clip rebuilds, so fresh widgets get their
// icons here too.
void PostMusicPicker::changed()
{
    MusicClipController *player = m_player.get();
    const bool busy = player->playing() || player->preparing() || player->starting();
    const QRgb iconColour = ThemeScope::of(this).scheme.primary;
    // Both sizes are checked because they can differ for a while: setGenre() empties m_tracks
    // before the rows are rebuilt, and after a failed load the buttons are gone while the tracks
    // remain.
    for (int i = 0; i < m_previewButtons.size() && i < m_tracks.size(); ++i) {
        const QJsonObject &track = m_tracks[i];
        const bool current = m_previewingId && *m_previewingId == trackText(track, "id");
        QToolButton *button = m_previewButtons[i];
        // The pause icon appears as soon as the song is being prepared, as a press would already
        // cancel it, whereas the "Stop preview" tooltip waits until it is playing.
        button->setIcon(AppFonts::icon(current && busy ? QStringLiteral("pause_circle") : QStringLiteral("play_circle"),
                                       QColor::fromRgba(iconColour), 26));
        button->setProperty("materialIcon", current && busy ? QStringLiteral("pause_circle") : QStringLiteral("play_circle"));
        button->setToolTip(current && player->playing() ? kStopPreview : QStringLiteral("Preview ") + trackText(track, "title"));
        button->setAccessibleName(button->toolTip());
    }
    // The error goes to the labels of both views, so it is visible whichever one is in front, and
    // an empty label is hidden so that it takes no space in the layout.
    const QString error = player->error().value_or(QString());
    m_playerError->setText(error);
    m_playerError->setVisible(!error.isEmpty());
    m_clipError->setText(error);
    m_clipError->setVisible(!error.isEmpty());
    m_clipPreview->setEnabled(!player->preparing() && !player->starting());
    const QString clipIcon = player->playing() ? QStringLiteral("stop") : QStringLiteral("play_arrow");
    m_clipPreview->setIcon(AppFonts::icon(clipIcon, QColor::fromRgba(iconColour), 28));
    m_clipPreview->setProperty("materialIcon", clipIcon);
    m_clipPreview->setToolTip(player->playing() ? kStopPreview : QStringLiteral("Preview section"));
    m_clipPreview->setAccessibleName(m_clipPreview->toolTip());
}

} // namespace nestova
