/*
 * Plays a voice note held in memory and shows it as a round button, a waveform under a seek
 * slider, and two time labels. The constructor builds the widgets and starts a shared set-up task,
 * which creates the player, connects its signals and opens the note; a tap waits for that task and
 * passes through prepare() before it plays. The player's signals feed the position, length and
 * playing state, and refresh() carries these to the widgets. The coroutines hold a QPointer to the
 * view and test it after a wait before they touch members, since the view may be destroyed
 * meanwhile.
 */
#include "app/widgets/enhanced_audio_player.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/services/media/audio_manager_service.h"
#include "engine/log_categories.h"
#include "app/services/media/mpv_player.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"
#include "engine/snack_bar_host.h"

namespace nestova {

namespace {

constexpr int kMaxWidth = 250;
// Compared with the view's height in pixels by resizeEvent(): 79 is compact, 80 is not.
constexpr int kCompactBelow = 80;
constexpr QRgb kHintBackground = 0xFFFF9800;
// The slider counts in ten-thousandths of the note rather than in milliseconds, so its range is
// the same for every length: in a note of 60 s one step is 6 ms.
constexpr int kSliderRange = 10000;

struct Metrics {
    int button;
    int waveform;
    int thumb;
};

Metrics metricsFor(bool compact)
{
    return compact ? Metrics{30, 28, 26} : Metrics{36, 40, 35};
}

// Scales the alpha the colour already has instead of replacing it: 0.5 becomes 0.15, and a fully
// transparent colour stays invisible.
QColor faded(QRgb color)
{
    QColor c = QColor::fromRgba(color);
    c.setAlphaF(c.alphaF() * 0.3);
    return c;
}

// Pausing through a pointer that may be gone by the time a pass reaches it.
QCoro::Task<> pausePlayer(QPointer<MpvPlayer> player)
{
    // The pointer is a by-value parameter, so the coroutine frame holds its own copy; with the
    // player gone the task just finishes.
    if (player)
        co_await player->pause();
}

// The round play/pause button: a circle in the accent colour with a white symbol.
class PlayButton : public QAbstractButton {
public:
    PlayButton(QRgb accent, QWidget *parent) : QAbstractButton(parent), m_accent(accent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    void setPlaying(bool playing)
    {
        m_playing = playing;
        setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
        update();
    }
    void setDiameter(int diameter)
    {
        setFixedSize(diameter, diameter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(m_accent));
        painter.drawEllipse(rect());
        const QColor onAccent = QColor::fromRgba(CampusPalette::of(this).onAccent());
        // A widget that paints itself gets no focus mark from the style, so keyboard users depend
        // on this ring, drawn inside the circle.
        if (hasFocus()) {
            QColor ring = onAccent;
            ring.setAlpha(160);
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(rect().adjusted(2, 2, -2, -2));
        }
        painter.setPen(onAccent);
        painter.setFont(AppFonts::iconFont(20));
        painter.drawText(rect(), Qt::AlignCenter,
                         AppFonts::iconGlyph(m_playing ? QStringLiteral("pause") : QStringLiteral("play_arrow")));
    }

private:
    QRgb m_accent;
    bool m_playing = false;
};

// The drawn waveform.
class WaveformView : public QWidget {
public:
    WaveformView(const WaveformPainter *painter, QWidget *parent) : QWidget(parent), m_painter(painter)
    {
        // Slider and waveform cover the same area; the waveform lets the mouse through so that it
        // cannot block a seek.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_painter->paint(painter, size());
    }

private:
    // Points at the player view's own m_painter, not at a copy: refresh() assigns into that
    // object, and the next paint picks up the new progress.
    const WaveformPainter *m_painter;
};

// The slider thumb: a white vertical bar, 8 px wide, reporting 8 × 8 px as its preferred size.
struct RectangularSliderThumbShape {
    static constexpr QSize preferredSize() { return {8, 8}; }
    int thumbHeight = 35;

    void paint(QPainter &painter, QPointF centre, bool pressed) const
    {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        if (pressed) {
            painter.setBrush(QColor(255, 255, 255, 50));
            painter.drawEllipse(centre, 12, 12); // the touch halo
        }
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(centre.x() - 4, centre.y() - thumbHeight / 2.0, 8, thumbHeight), 4, 4);
        painter.restore();
    }
};

// A seek slider with an invisible track, laid over the waveform. A press jumps to the point.
class WaveformSlider : public QSlider {
public:
    explicit WaveformSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
    {
        setRange(0, kSliderRange);
        // An arrow key moves by 200 steps, 2 % of the note, and a page key by 1000 steps, 10 %.
        setSingleStep(kSliderRange / 50);
        setPageStep(kSliderRange / 10);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("Seek"));
    }
    RectangularSliderThumbShape thumb;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The thumb's centre travels from 4 px to width − 4 px, so the bar is not cut at either
        // end. At a width of 208 px the usable part is 200 px, and position 2500 puts the centre
        // at 4 + 50 = 54.
        const double usable = width() - RectangularSliderThumbShape::preferredSize().width();
        const double x = RectangularSliderThumbShape::preferredSize().width() / 2.0
            + usable * double(sliderPosition() - minimum()) / std::max(1, maximum() - minimum());
        thumb.paint(painter, QPointF(x, height() / 2.0), isSliderDown() || hasFocus());
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return QSlider::mousePressEvent(event);
        // Marked as down before the move, so that refresh() stops writing playback positions into
        // the slider until the release; otherwise the thumb would be pulled away during a drag.
        setSliderDown(true);
        moveTo(event->position().x());
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (isSliderDown())
            moveTo(event->position().x());
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        setSliderDown(false);
        event->accept();
    }

private:
    void moveTo(double x)
    {
        // Reverses the mapping in paintEvent(): at a width of 208 px, x = 54 gives (54 − 4) / 200
        // = 0.25 and so the value 2500. The clamp puts a drag beyond either end on that end, and
        // the inner max keeps the divisor positive on a very narrow slider.
        const double half = RectangularSliderThumbShape::preferredSize().width() / 2.0;
        const double v = std::clamp((x - half) / std::max(1.0, width() - 2 * half), 0.0, 1.0);
        // This emits valueChanged only when the value differs, and that signal starts the seek, so
        // a mouse held still does not seek again.
        setValue(int(std::lround(v * kSliderRange)));
    }
};

} // namespace

// The digest is computed from m_audio, not from the parameter, whose bytes have been moved away by
// then. This relies on m_audio being declared before m_digest, because members are initialised in
// the order of their declaration.
EnhancedAudioPlayer::EnhancedAudioPlayer(QByteArray localAudio, QString fileName, QRgb backgroundColor,
                                         QRgb accentColor, QRgb textColor, QWidget *parent)
    : QWidget(parent), m_audio(std::move(localAudio)), m_fileName(std::move(fileName)), m_background(backgroundColor),
      m_accent(accentColor), m_text(textColor),
      m_digest(QString::fromLatin1(QCryptographicHash::hash(m_audio, QCryptographicHash::Sha256).toHex())),
      m_audioManager(AudioManagerService::shared())
{
    setAttribute(Qt::WA_StyledBackground, false);
    setMaximumWidth(kMaxWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_painter.activeColor = QColor::fromRgba(m_accent);
    m_painter.inactiveColor = faded(m_text);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 12, 6);
    row->setSpacing(10);
    auto *button = new PlayButton(m_accent, this);
    m_button = button;
    row->addWidget(button, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *stackHost = new QWidget(this);
    auto *stack = new QStackedLayout(stackHost);
    // StackAll keeps both widgets visible on top of each other; the default mode would show only
    // the current one.
    stack->setStackingMode(QStackedLayout::StackAll);
    m_slider = new WaveformSlider(stackHost);
    m_waveform = new WaveformView(&m_painter, stackHost);
    stack->addWidget(m_slider);
    stack->addWidget(m_waveform);
    m_slider->raise();
    column->addWidget(stackHost);

    auto *times = new QHBoxLayout;
    times->setContentsMargins(0, 0, 0, 0);
    m_positionLabel = new QLabel(this);
    m_durationLabel = new QLabel(this);
    for (QLabel *label : {m_positionLabel, m_durationLabel}) {
        QFont font = label->font();
        font.setPixelSize(11);
        label->setFont(font);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(m_text));
        label->setPalette(palette);
    }
    times->addWidget(m_positionLabel);
    times->addStretch(1);
    times->addWidget(m_durationLabel);
    column->addLayout(times);
    row->addLayout(column, 1);

    connect(m_button, &QAbstractButton::clicked, this, [this] { startDetached(togglePlayback()); });
    connect(m_slider, &QSlider::valueChanged, this,
            [this](int value) { startDetached(seekTo(double(value) / kSliderRange)); });

    applyLayout();
    refresh();
    // Comes last because setUp() may apply a remembered length, and refresh() then needs the
    // button, labels and slider built above.
    m_setUp = SharedTask<bool>::start(setUp());
}

// The player has been a child of this widget since setUp(), so it is unparented before the QWidget
// destructor can delete it, and deleteLater() ends it on a later turn of the event loop. If the
// view closes before a player was adopted, there is nothing to release.
EnhancedAudioPlayer::~EnhancedAudioPlayer()
{
    if (m_player) {
        m_audioManager->removeExternalPlayer(m_player);
        // Released once this view is gone: waiters on its open then find the view gone.
        m_player->disconnect(this);
        m_player->setParent(nullptr);
        m_player->deleteLater();
    }
    // Played from memory: no copy of the note was written, so none is left to delete.
}

// Must build the same key as setUp() and setDuration() do from m_digest, or a stored length is not
// found under it.
QString EnhancedAudioPlayer::durationKey(const QByteArray &bytes)
{
    return QStringLiteral("audio_duration_")
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// “note.m4a” gives “.m4a”, “a.tar.gz” gives “.gz”, and “x.o-g_g” gives “.ogg”. A name that ends in
// a dot gives just “.”.
QString EnhancedAudioPlayer::noteExtension(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QStringLiteral(".ogg");
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9.]"));
    QString extension = fileName.mid(dot);
    extension.remove(unsafe);
    return extension;
}

QString EnhancedAudioPlayer::formatTime(qint64 ms)
{
    // Negative times count as zero and fractions of a second are dropped: 65999 ms gives “01:05”.
    // Hours are not split off, so 3600000 ms gives “60:00”.
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double EnhancedAudioPlayer::progress() const
{
    // While the length is unknown the progress is 0, which also avoids a division by zero; the
    // clamp covers a position reported past the end.
    if (m_durationMs < 1)
        return 0;
    return std::clamp(double(m_positionMs) / double(m_durationMs), 0.0, 1.0);
}

QString EnhancedAudioPlayer::positionText() const { return formatTime(m_positionMs); }

QString EnhancedAudioPlayer::durationText() const { return formatTime(m_durationMs); }

QCoro::Task<> EnhancedAudioPlayer::waitForSetUp()
{
    // The copy in the coroutine frame keeps the wait independent of m_setUp, which goes away with
    // the view.
    auto setUp = m_setUp;
    try {
        co_await setUp.result();
    } catch (...) {
    }
}

// A note that cannot be opened is logged and yields false instead of throwing, so togglePlayback()
// gets past its wait on this task and can try prepare() again. A failure to create the player is
// not caught here.
QCoro::Task<bool> EnhancedAudioPlayer::setUp()
{
    QPointer<EnhancedAudioPlayer> self(this);
    // Shown at once, while the engine starts.
    if (auto prefs = PluginRegistry::instance().find<Preferences>()) {
        if (const auto cached = prefs->integer(QStringLiteral("audio_duration_") + m_digest); cached && *cached > 0)
            setDuration(*cached, false);
    }

    // The engine starts off the UI thread; a tap meanwhile waits for this set-up.
    MpvPlayerOptions options;
    options.audioOnly = true;
    auto creating = MpvPlayer::create(options);
    std::unique_ptr<MpvPlayer> made = co_await std::move(creating);
    // A view closed meanwhile drops its late player here: nothing of it plays, and its engine
    // ends off the UI thread.
    if (!self)
        co_return false;
    // From the next line on the Qt parent owns the player, so the unique_ptr has to let go of it
    // or it would be deleted twice.
    MpvPlayer *player = made.release();
    player->setParent(this);
    m_player = player;
    m_audioManager->addExternalPlayer(player, [p = QPointer<MpvPlayer>(player)] { return pausePlayer(p); });

    // The length arrives in microseconds and is kept in milliseconds: 2500000 becomes 2500.
    // Reports of zero or less are dropped, so they cannot overwrite a remembered length.
    connect(player, &MpvPlayer::durationChanged, this, [this](qint64 us) {
        if (us > 0)
            setDuration(us / 1000, true);
    });
    connect(player, &MpvPlayer::positionChanged, this, [this](qint64 ms) {
        // A late position of the finished run must not undo the return to the start.
        if (!m_completed)
            setPosition(ms);
    });
    // The button follows what the player reports and not the taps, so a pause ordered through the
    // audio manager shows on it too.
    connect(player, &MpvPlayer::playingChanged, this, [this](bool playing) {
        m_playing = playing;
        refresh();
    });
    connect(player, &MpvPlayer::completedChanged, this, [this](bool completed) {
        if (!completed)
            return;
        m_playing = false;
        m_completed = true;
        // Last of the three, because its refresh() draws the stopped button and the return to the
        // start together.
        setPosition(0);
    });

    // Has to precede prepare(), since innerPrepare() opens nothing while the URI is empty.
    m_mediumUri = player->addMemoryMedium(m_audio, noteExtension(m_fileName));

    std::exception_ptr failure;
    try {
        co_await prepare();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qCInfo(lcMedia) << "a voice note could not be prepared:" << failureText(failure);
        co_return false;
    }
    co_return bool(self);
}

// Callers that arrive while the note is being opened share one task, so it is not opened twice. A
// finished attempt is cleared, which lets the next call retry after a failure, while success ends
// later calls early through m_prepared. The failure text stays in m_lastError and the exception
// goes on to the caller.
QCoro::Task<> EnhancedAudioPlayer::prepare()
{
    if (m_prepared)
        co_return;
    QPointer<EnhancedAudioPlayer> self(this);
    if (!m_preparation)
        m_preparation = SharedTask<bool>::start(innerPrepare());
    const SharedTask<bool> running = *m_preparation;
    std::exception_ptr failure;
    try {
        co_await running.result();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        // Several waiters resume after the same attempt, and one of them may already have begun
        // another. The comparison lets a waiter clear only the attempt it waited for.
        if (m_preparation && *m_preparation == running)
            m_preparation.reset();
        if (failure)
            m_lastError = failureText(failure);
        else
            m_lastError.clear();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Yields true even if there was no player or URI to open, so callers test m_prepared rather than
// this result.
QCoro::Task<bool> EnhancedAudioPlayer::innerPrepare()
{
    QPointer<EnhancedAudioPlayer> self(this);
    if (!m_prepared && m_player && !m_mediumUri.isEmpty()) {
        QPointer<MpvPlayer> player = m_player;
        auto opening = player->open(m_mediumUri, false);
        co_await std::move(opening);
        if (!self)
            co_return false;
        m_prepared = true;
    }
    if (m_player && m_player->durationUs() > 0)
        setDuration(m_player->durationUs() / 1000, true);
    co_return true;
}

QCoro::Task<> EnhancedAudioPlayer::togglePlayback()
{
    QPointer<EnhancedAudioPlayer> self(this);
    std::exception_ptr failure;
    try {
        const SharedTask<bool> setUp = m_setUp;
        co_await setUp.result();
        if (!self || !m_player)
            co_return;
        // Read after the wait, so the state at this moment decides between pausing and playing,
        // not the state when the button was tapped.
        if (m_playing) {
            co_await m_player->pause();
            co_return;
        }
        QPointer<MpvPlayer> player = m_player;
        co_await AudioManagerService::pauseAllExceptExternal(player.data());
        if (!self)
            co_return;
        co_await prepare();
        if (!self || !player)
            co_return;
        // prepare() can return normally without having opened anything; throwing here leads that
        // case to the same message as other failures.
        if (!m_prepared)
            throw StateException(QStringLiteral("Audio source was not prepared: ") + m_lastError);
        if (m_completed) {
            co_await player->seek(0);
            if (!self || !player)
                co_return;
            // Cleared only after the seek, so that late positions of the finished run are still
            // ignored while it is under way.
            m_completed = false;
        }
        co_await player->play();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        const QString text = failureText(failure);
        qCInfo(lcMedia) << "a voice note could not play:" << text;
        if (text.contains(QLatin1String("GstGError")) || text.contains(QLatin1String("libgstlibav")))
            showFailure(QStringLiteral("Install GStreamer plugins: sudo apt install gstreamer1.0-libav"), kHintBackground, 3000);
        else
            showFailure(QStringLiteral("Audio playback not supported"), kHintBackground, 3000);
    }
}

QCoro::Task<> EnhancedAudioPlayer::seekTo(double v)
{
    // Taken before the wait, so a length that arrives during prepare() does not shift the target.
    // With 61001 ms and v = 0.25 the target is 15250 ms.
    const qint64 total = m_durationMs;
    if (total == 0)
        co_return;
    const qint64 target = std::llround(double(total) * v);
    QPointer<EnhancedAudioPlayer> self(this);
    std::exception_ptr failure;
    try {
        co_await prepare();
        // A seek does not wait for the set-up: before there is a medium to open, it ends here
        // without a message.
        if (!self || !m_prepared || !m_player)
            co_return;
        // Shown before the player confirms it, so the thumb stays at the chosen point. Clearing
        // m_completed lets position reports through again.
        setPosition(target);
        m_completed = false;
        co_await m_player->seek(target);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        showFailure(QStringLiteral("Could not seek this audio. Try again."), std::nullopt, 4000);
}

void EnhancedAudioPlayer::setDuration(qint64 ms, bool store)
{
    m_durationMs = ms;
    if (store) {
        if (auto prefs = PluginRegistry::instance().find<Preferences>())
            prefs->setValue(QStringLiteral("audio_duration_") + m_digest, ms);
    }
    refresh();
}

void EnhancedAudioPlayer::setPosition(qint64 ms)
{
    m_positionMs = ms;
    refresh();
}

void EnhancedAudioPlayer::refresh()
{
    static_cast<PlayButton *>(m_button)->setPlaying(m_playing);
    m_positionLabel->setText(positionText());
    m_durationLabel->setText(durationText());
    const double value = progress();
    {
        // Without the blocker setValue() would emit valueChanged, and each position report would
        // start a seek of its own.
        const QSignalBlocker block(m_slider);
        if (!m_slider->isSliderDown())
            m_slider->setValue(int(std::lround(value * kSliderRange)));
    }
    WaveformPainter next = m_painter;
    next.progress = value;
    if (next.shouldRepaint(m_painter)) {
        m_painter = next;
        m_waveform->update();
    }
}

void EnhancedAudioPlayer::applyLayout()
{
    const Metrics metrics = metricsFor(m_compact);
    static_cast<PlayButton *>(m_button)->setDiameter(metrics.button);
    // The host is as high as the taller of its two layers: max(40, 35) = 40 normally and max(28,
    // 26) = 28 when compact.
    m_slider->parentWidget()->setFixedHeight(std::max(metrics.waveform, metrics.thumb));
    m_waveform->setFixedHeight(metrics.waveform);
    static_cast<WaveformSlider *>(m_slider)->thumb.thumbHeight = metrics.thumb;
    // The thumb height is a plain field whose change triggers no repaint by itself.
    m_slider->update();
}

QSize EnhancedAudioPlayer::sizeHint() const { return {kMaxWidth, 84}; }

// At this height of 58 the compact sizes apply; at the hinted 84 they do not.
QSize EnhancedAudioPlayer::minimumSizeHint() const { return {160, 58}; }

void EnhancedAudioPlayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(faded(m_text), 1));
    painter.setBrush(QColor::fromRgba(m_background));
    // Moved in by half a pixel so that the 1 px border fills whole pixels instead of blurring
    // across two.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void EnhancedAudioPlayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool compact = height() < kCompactBelow;
    // The fixed heights are set again only when the limit is crossed, not on each resize.
    if (compact != m_compact) {
        m_compact = compact;
        applyLayout();
    }
}

void EnhancedAudioPlayer::showFailure(const QString &text, std::optional<QRgb> background, int durationMs)
{
    SnackBar bar;
    bar.text = text;
    bar.duration = std::chrono::milliseconds(durationMs);
    bar.background = background;
    showSnackBar(this, std::move(bar));
}

} // namespace nestova
