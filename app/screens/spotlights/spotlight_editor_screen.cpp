/*
 * Lets the user make or edit a spotlight: a name and an ordered list of posts that may carry a
 * photo, text and music. Edits stay in the name field and m_posts until save() sends them in one
 * call; with a spotlight id, load() fills both first. After a change to m_posts, rebuildPosts()
 * makes the cards anew and redraw() sets what is enabled from the state of the two BusyActions,
 * one for saving and one for adding photos. While either runs, the card actions do nothing. open()
 * shows the page and reports whether it was closed by a successful save.
 */
#include "app/screens/spotlights/spotlight_editor_screen.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

#include "app/config/campus_palette.h"
#include "app/screens/forum/post_music_picker.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "app/widgets/page_text.h"
#include "app/utils/image_decoder.h"

namespace nestova {

namespace {

// Ids are made here, for new posts as well as for a new spotlight, so that the cover choice and
// the music picker can refer to a post that has not been sent yet.
QString newPostId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Asks where the spotlight's photos come from, on the photo-source sheet.
QCoro::Task<std::optional<ImageSource>> chooseSpotlightSource(const QWidget *context)
{
    return choosePhotoSource(context, PhotoSourceLabels{QStringLiteral("Camera"), QStringLiteral("Photo library")});
}

// A picture from memory, cropped to fill its box with rounded corners.
class BytesPicture : public QWidget {
public:
    // The bytes are decoded once, to a size bounded by the screen, so that a repaint only has to
    // scale the result. A null image is allowed for: paintEvent() then fills the shape with a
    // plain surface colour.
    BytesPicture(const QByteArray &bytes, int radius, QWidget *parent = nullptr) : QWidget(parent), m_radius(radius)
    {
        m_image = ImageDecoder::decode(bytes, ImageDecoder::screenTarget(1.0), ImageFit::Contain);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        // A negative radius asks for an ellipse, which is a circle in a square box; coverView()
        // passes -1 for this.
        if (m_radius < 0)
            clip.addEllipse(rect());
        else
            clip.addRoundedRect(rect(), m_radius, m_radius);
        painter.setClipPath(clip);
        if (m_image.isNull()) {
            painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scheme.surfaceContainerHighest));
            return;
        }
        // The image is scaled until it covers the box and then centred, and the clip cuts off what
        // sticks out. A 400x200 image in an 88x88 box becomes 176x88 and starts at x = (88 - 176)
        // / 2 = -44, so 44 px are lost on either side.
        const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
    int m_radius;
};

QLabel *editorIconLabel(const QString &icon, int size, QRgb color)
{
    auto *label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(AppFonts::icon(icon, QColor::fromRgba(color), size).pixmap(size, size));
    return label;
}

// The button shows no text, so the tooltip also serves as its name for screen readers. A caller
// that puts it on a post card must set the "spotlightEnabled" property too, or redraw() disables
// it.
QToolButton *iconButton(const QString &icon, const QString &tooltip, QRgb color)
{
    auto *button = new QToolButton;
    button->setIcon(AppFonts::icon(icon, QColor::fromRgba(color), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// m_clientId is drawn once per editor, not per save, so that saving a new spotlight again after a
// failure sends the same id as the first try.
SpotlightEditorScreen::SpotlightEditorScreen(std::shared_ptr<SocialApi> api, std::optional<QString> spotlightId,
                                             Options options, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_spotlightId(std::move(spotlightId)), m_options(std::move(options)),
      m_clientId(newPostId()), m_saving(new BusyAction(this)), m_adding(new BusyAction(this))
{
    // Empty options get the app's own pickers here, because the methods below call these functions
    // without checking them, and calling an empty std::function throws.
    if (!m_options.chooseSource)
        m_options.chooseSource = chooseSpotlightSource;
    if (!m_options.review)
        m_options.review = reviewPhotoFiles;
    if (!m_options.chooseMusic)
        m_options.chooseMusic = [](const QWidget *context, std::shared_ptr<SocialApi> api, std::optional<PostMusic> music) {
            return PostMusicPicker::choose(context, std::move(api), std::move(music));
        };

    const MaterialTheme &theme = ThemeScope::of(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The record's placeholder, its failure with "Retry", or the form.
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("spotlightEditorBody"));
    m_base->setSkeleton(SkeletonLayout::form, 4);
    m_base->setLoader([this] { return load(); });
    auto *body = m_base;

    // The form is built in full even when a record has yet to be loaded, since load() and redraw()
    // write straight into its widgets. It becomes visible when showContent() is given m_content.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = scroll;
    auto *page = new QWidget;
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(16, 16, 16, 24);
    auto *column = new QWidget;
    column->setMaximumWidth(640);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    // With stretches of 1, 100 and 1 the column takes nearly the whole width until it reaches its
    // maximum of 640; beyond that the two equal stretches share the rest and keep it centred.
    pageRow->addStretch(1);
    pageRow->addWidget(column, 100, Qt::AlignTop);
    pageRow->addStretch(1);
    scroll->setWidget(page);

    m_coverHolder = new QWidget;
    auto *coverLayout = new QHBoxLayout(m_coverHolder);
    coverLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_coverHolder);

    auto *nameLabel = new QLabel(QStringLiteral("Spotlight name"));
    layout->addWidget(nameLabel);
    m_name = new QLineEdit;
    m_name->setMaxLength(kMaxName);
    m_name->setAccessibleName(QStringLiteral("Spotlight name"));
    m_name->setPlaceholderText(QStringLiteral("Spotlight name"));
    m_name->setFixedHeight(56);
    // Whether Save is enabled depends on the name, so it is worked out again at each edit.
    connect(m_name, &QLineEdit::textChanged, this, [this] { redraw(); });
    layout->addWidget(m_name);

    m_addPhotos = new QPushButton(AppFonts::icon(QStringLiteral("add_photo_alternate"),
                                                 QColor::fromRgba(theme.scheme.primary), 20),
                                  QStringLiteral("Add photos"));
    m_addPhotos->setProperty("variant", "outlined");
    m_addPhotos->setCursor(Qt::PointingHandCursor);
    connect(m_addPhotos, &QPushButton::clicked, this, [this] { startDetached(addPhotos()); });
    layout->addWidget(m_addPhotos, 0, Qt::AlignLeft);

    m_addingBar = new SkeletonLoadingBar(8);
    layout->addWidget(m_addingBar);

    auto *posts = new QWidget;
    m_postsLayout = new QVBoxLayout(posts);
    m_postsLayout->setContentsMargins(0, 0, 0, 0);
    m_postsLayout->setSpacing(12);
    layout->addWidget(posts);

    auto *scaffold = new AppScaffold(body, this);
    auto *bar = new AppBar(title());
    bar->setCenterTitle(true);
    m_save = new QPushButton(kSaveText);
    m_save->setObjectName(QStringLiteral("spotlightSave"));
    m_save->setFixedHeight(36);
    // The style sheet holds fixed colour values, so it has to be written again when the theme
    // changes. The radius of 18 is half the button's height of 36, which rounds its ends fully.
    ThemeFollower::follow(m_save, [this](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        m_save->setStyleSheet(QStringLiteral("QPushButton#spotlightSave { background: %1; color: %2; border-radius: 18px; "
                                             "padding: 6px 20px; font-weight: 600; border: none; }"
                                             "QPushButton#spotlightSave:disabled { background: %3; color: %4; }")
                                  .arg(ThemeStyle::css(theme.scheme.primary), ThemeStyle::css(theme.scheme.onPrimary),
                                       ThemeStyle::css(palette.chrome()), ThemeStyle::css(palette.muted())));
    });
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save()); });
    auto *saveHolder = new QWidget;
    auto *saveLayout = new QHBoxLayout(saveHolder);
    saveLayout->setContentsMargins(0, 0, 12, 0);
    saveLayout->addWidget(m_save, 0, Qt::AlignVCenter);
    bar->addActionWidget(saveHolder);
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    // This is where the page follows the start and the end of both actions; save() and addPhotos()
    // rely on it and do not call redraw() themselves.
    for (BusyAction *action : {m_saving, m_adding})
        connect(action, &BusyAction::runningChanged, this, [this] {
            if (!m_saved) // a saved page keeps its "Saving…" while it leaves
                redraw();
        });
    // Runs before any record arrives, so that the cover's placeholder icon is in place. A new
    // spotlight has nothing to fetch and goes straight to the form.
    rebuildPosts();
    if (m_spotlightId) {
        startDetached(load());
    } else {
        m_base->showContent(m_content);
        redraw();
    }
}

SpotlightEditorScreen::~SpotlightEditorScreen() = default;

// Resolves once the pushed page has been closed. The type is checked before the value because
// QVariant also converts other types to bool; a result that is not a bool, an empty one included,
// counts as not saved.
QCoro::Task<bool> SpotlightEditorScreen::open(const QWidget *context, std::shared_ptr<SocialApi> api,
                                              std::optional<QString> spotlightId, Options options)
{
    auto *editor = new SpotlightEditorScreen(std::move(api), std::move(spotlightId), std::move(options));
    const QVariant result = co_await Navigator::of(context)->push(editor, QStringLiteral("SpotlightEditorScreen"));
    co_return result.typeId() == QMetaType::Bool && result.toBool();
}

// ---- Rules ----

int SpotlightEditorScreen::allowedPhotos(const QList<EditablePost> &posts)
{
    // Two limits apply: the photos still waiting to be sent, counted by their bytes, and the free
    // places in the list. With 5 more unsaved photos permitted but 2 places left, the result is 2.
    // Keeping room at 0 or more also matters to std::clamp, whose upper bound must not lie below
    // its lower one.
    const int unsaved = int(std::count_if(posts.begin(), posts.end(), [](const EditablePost &post) { return post.bytes.has_value(); }));
    const int room = std::max(0, kMaxPosts - int(posts.size()));
    return std::clamp(kMaxUnsaved - unsaved, 0, room);
}

// The first post with a photo, in list order, is the cover; a list of text posts has none.
// coverView() picks by the same rule, so the two must change together for the preview to match
// what is saved.
std::optional<QString> SpotlightEditorScreen::coverPostId(const QList<EditablePost> &posts)
{
    for (const EditablePost &post : posts)
        if (post.hasPhoto())
            return post.id;
    return std::nullopt;
}

// Keeps the order of the list, so moving a card changes the order that is sent. Posts loaded from
// the server have no bytes and go out with their id and text, without photo data.
QList<SpotlightPostBody> SpotlightEditorScreen::bodyPosts(const QList<EditablePost> &posts)
{
    QList<SpotlightPostBody> body;
    body.reserve(posts.size());
    for (const EditablePost &post : posts) {
        SpotlightPostBody entry;
        entry.id = post.id;
        entry.text = post.text;
        // The stored music is the server's map, while a save sends just the selection taken from
        // it. Music that cannot be read as such a map is left out of the entry.
        if (const std::optional<PostMusic> music = PostMusic::readServerMap(post.music))
            entry.music = music->selection();
        entry.data = post.bytes;
        body.append(entry);
    }
    return body;
}

// ---- State ----

void SpotlightEditorScreen::setPosts(QList<EditablePost> posts)
{
    // A new list needs both calls, in this order: the rebuilt cards start with their buttons
    // enabled, and redraw() then disables those that must not be used, such as "Move post up" on
    // the first card.
    m_posts = std::move(posts);
    rebuildPosts();
    redraw();
}

bool SpotlightEditorScreen::loading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool SpotlightEditorScreen::saving() const
{
    return m_saving->isRunning();
}

bool SpotlightEditorScreen::addingPhotos() const
{
    return m_adding->isRunning();
}

QWidget *SpotlightEditorScreen::errorView() const
{
    return m_base->failureView();
}

// A failed load blocks saving through m_error, so the empty form behind the failure view cannot
// replace the stored spotlight. A name of spaces counts as empty, as send() trims it.
bool SpotlightEditorScreen::canSave() const
{
    return !loading() && !saving() && !addingPhotos() && !m_error && !m_posts.isEmpty()
        && !m_name->text().trimmed().isEmpty();
}

QString SpotlightEditorScreen::title() const
{
    return m_spotlightId ? QStringLiteral("Edit Spotlight") : QStringLiteral("New Spotlight");
}

// Returns the cards in display order, skipping layout items that hold no widget.
QList<QWidget *> SpotlightEditorScreen::postCards() const
{
    QList<QWidget *> cards;
    for (int i = 0; i < m_postsLayout->count(); ++i)
        if (QWidget *card = m_postsLayout->itemAt(i)->widget())
            cards.append(card);
    return cards;
}

// ---- Operations ----

QCoro::Task<> SpotlightEditorScreen::load()
{
    // A new spotlight has no record to fetch. The QPointer below is needed because the page can be
    // closed while the request runs; after the wait, members may be touched only once it has been
    // checked.
    if (!m_spotlightId)
        co_return;
    QPointer self(this);
    m_error.reset();
    m_base->showLoading();
    redraw();
    auto pending = m_base->guard(m_api->spotlight(*m_spotlightId));
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    if (!self || !answer.current)
        co_return; // gone, or a newer load runs
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
        m_base->showFailure(*m_error);
        redraw();
        co_return;
    }
    const QJsonObject &record = *answer.value;
    m_name->setText(record.value(QStringLiteral("name")).toString().left(kMaxName));
    QList<EditablePost> posts;
    for (const QJsonValue &value : record.value(QStringLiteral("posts")).toArray()) {
        const QJsonObject post = value.toObject();
        EditablePost copy;
        copy.id = post.value(QStringLiteral("id")).toString();
        copy.text = post.value(QStringLiteral("text")).toString();
        const QString url = post.value(QStringLiteral("url")).toString();
        // An empty address stays unset, because postCard() takes a set url as a photo and would
        // then not show the text in the picture's place.
        if (!url.isEmpty())
            copy.url = url;
        // Anything but an object becomes Null, the same value removeMusic() stores, so "no music"
        // has one form in the list.
        copy.music = post.value(QStringLiteral("music")).isObject() ? post.value(QStringLiteral("music"))
                                                                    : QJsonValue(QJsonValue::Null);
        posts.append(copy);
    }
    // The cards are made before the form is shown, so it appears complete. redraw() comes last
    // because canSave() asks m_base whether it is still loading; called earlier, it would leave
    // Save disabled.
    m_posts = std::move(posts);
    rebuildPosts();
    m_base->showContent(m_content);
    redraw();
}

// Asks for the source first and enters the busy state only after an answer, so the progress bar
// does not show behind the sheet. Closing the sheet without a choice ends the call with nothing
// changed.
QCoro::Task<> SpotlightEditorScreen::addPhotos()
{
    if (saving() || addingPhotos())
        co_return;
    // A full list is refused before the sheet opens. The other limit, too many unsaved photos, is
    // checked in pickPhotos() and has its own text, since saving first helps there but not here.
    if (m_posts.size() >= kMaxPosts) {
        notice(kTooManyPostsText);
        co_return;
    }
    QPointer self(this);
    const std::optional<ImageSource> source = co_await m_options.chooseSource(this);
    if (!self || !source)
        co_return;
    auto adding = m_adding->run([this, chosen = *source] { return pickPhotos(chosen); });
    co_await std::move(adding);
}

// Runs inside m_adding, so the card actions refuse to work meanwhile and cannot add to or shorten
// the list after the free places have been counted.
QCoro::Task<> SpotlightEditorScreen::pickPhotos(ImageSource source)
{
    QPointer self(this);
    const int allowed = allowedPhotos(m_posts);
    if (allowed == 0) {
        notice(kSaveFirstText);
        co_return;
    }

    std::exception_ptr failure;
    try {
        ImagePickOptions options;
        options.maxWidth = kPickMaxSide;
        options.maxHeight = kPickMaxSide;
        options.imageQuality = kPickQuality;
        options.limit = allowed;
        QList<PickedFile> picked;
        ImagePicker &picker = platform<ImagePicker>();
        if (source == ImageSource::Camera) {
            if (std::optional<PickedFile> photo = co_await picker.pickImage(ImageSource::Camera, options))
                picked.append(*photo);
        } else {
            picked = co_await picker.pickMultiImage(options);
        }
        if (self && !picked.isEmpty()) {
            // The limit given to the picker is not relied on: its list is cut again here, and so
            // is the one that comes back from the review. With 3 places free and 5 photos
            // returned, the first 3 go on.
            const QList<PickedFile> kept = co_await m_options.review(this, picked.mid(0, allowed));
            if (self) {
                bool dropped = false;
                // New posts are gathered apart from m_posts, so a file that cannot be opened adds
                // none of the batch. An oversized one is merely skipped: of three photos with the
                // second too large, two are added and a single notice is shown.
                QList<EditablePost> added;
                for (const PickedFile &file : kept.mid(0, allowed)) {
                    QByteArray bytes;
                    if (file.bytes) {
                        bytes = *file.bytes;
                    } else {
                        QFile source(file.path);
                        if (!source.open(QIODevice::ReadOnly))
                            throw std::runtime_error("a picked photo could not be read");
                        bytes = source.readAll();
                    }
                    // A photo of exactly kMaxPhotoBytes is still accepted.
                    if (bytes.size() > kMaxPhotoBytes) {
                        dropped = true;
                        continue;
                    }
                    EditablePost post;
                    post.id = newPostId();
                    post.bytes = std::move(bytes);
                    added.append(std::move(post));
                }
                if (dropped)
                    notice(kTooLargeText);
                if (!added.isEmpty()) {
                    m_posts.append(added);
                    // No redraw() is needed here, as the end of m_adding brings one. Until then a
                    // click on a new card has no effect, because its action checks addingPhotos().
                    rebuildPosts();
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled pick is passed on to the caller before failures are looked at; otherwise it
    // would be reported to the user as a photo that could not be opened.
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        // Thrown again just to reach the exception's type. The details go to the log, while the
        // user gets a fixed text.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            qCInfo(lcUi).noquote() << "spotlight photos could not be opened:" << chatFailureDetails(e);
        } catch (...) {
            qCInfo(lcUi) << "spotlight photos could not be opened";
        }
        notice(kCouldNotOpenText);
    }
}

// The index comes from a card and is good only up to the first wait, so the post's id and its
// current music are read before the picker opens. If the post is gone when the picker closes, the
// loop finds no match and the choice is dropped.
QCoro::Task<> SpotlightEditorScreen::chooseMusic(int index)
{
    if (index < 0 || index >= m_posts.size() || saving() || addingPhotos())
        co_return;
    QPointer self(this);
    const QString postId = m_posts.at(index).id;
    const std::optional<PostMusic> current = PostMusic::readServerMap(m_posts.at(index).music);
    const std::optional<PostMusic> chosen = co_await m_options.chooseMusic(this, m_api, current);
    // No value means the picker was closed without a choice, and the post keeps the music it had;
    // taking music away is left to removeMusic().
    if (!self || !chosen)
        co_return;
    // The post may have moved while the picker was open: find it by id.
    for (EditablePost &post : m_posts)
        if (post.id == postId)
            post.music = chosen->toJson();
    rebuildPosts();
    redraw();
}

void SpotlightEditorScreen::removeMusic(int index)
{
    if (index < 0 || index >= m_posts.size() || saving() || addingPhotos())
        return;
    m_posts[index].music = QJsonValue::Null;
    rebuildPosts();
    redraw();
}

// Swaps a post with the one before it, so index 0 is refused along with indexes out of range. From
// A, B, C, index 2 gives A, C, B. If B and C have photos and A does not, this also makes C the
// cover.
void SpotlightEditorScreen::movePostUp(int index)
{
    if (index <= 0 || index >= m_posts.size() || saving() || addingPhotos())
        return;
    m_posts.swapItemsAt(index, index - 1);
    rebuildPosts();
    redraw();
}

// Changes the local list only. The server learns of the removal with the next save, whose posts no
// longer include this one.
void SpotlightEditorScreen::removePost(int index)
{
    if (index < 0 || index >= m_posts.size() || saving() || addingPhotos())
        return;
    m_posts.removeAt(index);
    rebuildPosts();
    redraw();
}

void SpotlightEditorScreen::notice(const QString &text)
{
    showSnackBar(this, SnackBar{text});
}

// Repeats the checks itself instead of relying on the disabled button. Running send() through
// m_saving keeps saving() true for the whole request, which locks the form against edits until it
// ends.
QCoro::Task<> SpotlightEditorScreen::save()
{
    if (saving() || addingPhotos() || m_posts.isEmpty() || m_name->text().trimmed().isEmpty())
        co_return;
    auto saving = m_saving->run([this] { return send(); });
    co_await std::move(saving);
}

QCoro::Task<> SpotlightEditorScreen::send()
{
    QPointer self(this);
    const QString name = m_name->text().trimmed();
    std::optional<QString> clientId;
    // The client id goes along for a new spotlight only; an existing one is named by m_spotlightId
    // in the same call.
    if (!m_spotlightId)
        clientId = m_clientId;
    try {
        co_await m_api->saveSpotlightPosts(name, bodyPosts(m_posts), clientId, coverPostId(m_posts), m_spotlightId);
        if (!self)
            co_return;
        if (Navigator *navigator = Navigator::of(this)) {
            // Must be set before the route is popped and m_saving ends, because the runningChanged
            // handler reads it. The true passed to popRoute() is the result that open() waits for.
            m_saved = true;
            navigator->popRoute(this, true);
        }
        co_return;
    } catch (const std::exception &e) {
        // After a failure the page stays open with its name and posts untouched, so the user can
        // press Save again. If the page has been closed meanwhile, there is nowhere to show the
        // message.
        if (!self)
            co_return;
        notice(chatFailureDetails(e));
    }
}

// ---- Views ----

void SpotlightEditorScreen::redraw()
{
    // Brings the existing widgets in line with the current state without making new ones, so it is
    // cheap enough to run at each keystroke and leaves the cursor in the name field alone.
    const bool busy = saving() || addingPhotos();
    m_save->setText(saving() ? kSavingText : kSaveText);
    m_save->setEnabled(canSave());
    // The name stays editable while photos are added, since pickPhotos() does not use it; it is
    // locked during a save.
    m_name->setEnabled(!saving());
    m_addPhotos->setEnabled(!busy);
    m_addingBar->setVisible(addingPhotos());
    // "spotlightEnabled" records whether a button may be used when the page is idle. Without it,
    // the end of a busy phase would also enable "Move post up" on the first card. A button that
    // lacks the property stays disabled, so new ones on a card must set it.
    for (QWidget *card : postCards())
        for (QToolButton *button : card->findChildren<QToolButton *>())
            button->setEnabled(!busy && button->property("spotlightEnabled").toBool());
    Q_EMIT changed();
}

// Builds a new picture at each call, without a parent; rebuildPosts() puts it into the layout,
// which takes it over. Bytes still in memory come before the stored address, and without a photo
// an icon stands on a disc, whose radius is 88 / 2 = 44.
QWidget *SpotlightEditorScreen::coverView()
{
    const MaterialTheme &theme = ThemeScope::of(this);
    constexpr int kCover = 88;
    QWidget *picture = nullptr;
    const auto first = std::find_if(m_posts.begin(), m_posts.end(), [](const EditablePost &post) { return post.hasPhoto(); });
    if (first != m_posts.end() && first->bytes) {
        picture = new BytesPicture(*first->bytes, -1);
    } else if (first != m_posts.end()) {
        // Reading the url unchecked relies on hasPhoto() being true only for a post with bytes or
        // a url.
        auto *photo = new CachedProfilePhoto(*first->url, CachedProfilePhoto::Fit::Cover,
                                             editorIconLabel(QStringLiteral("auto_awesome"), 32, theme.scheme.onSurfaceVariant));
        photo->setCircular(true);
        picture = photo;
    } else {
        auto *icon = editorIconLabel(QStringLiteral("auto_awesome"), 32, theme.scheme.onSurfaceVariant);
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                .arg(ThemeStyle::css(theme.scheme.surfaceContainerHighest))
                                .arg(kCover / 2));
        picture = icon;
    }
    picture->setObjectName(QStringLiteral("spotlightCover"));
    picture->setFixedSize(kCover, kCover);
    return picture;
}

// Must run after a change to the posts or their order: the buttons hold the index their card was
// built with, so old cards would act on the wrong post. The cover is made again as well, because
// another post may now be the first with a photo. The casts hold because the constructor gave
// m_coverHolder a QHBoxLayout.
void SpotlightEditorScreen::rebuildPosts()
{
    clearLayout(m_coverHolder->layout());
    static_cast<QHBoxLayout *>(m_coverHolder->layout())->addStretch(1);
    m_coverHolder->layout()->addWidget(coverView());
    static_cast<QHBoxLayout *>(m_coverHolder->layout())->addStretch(1);
    clearLayout(m_postsLayout);
    for (int i = 0; i < m_posts.size(); ++i)
        m_postsLayout->addWidget(postCard(i));
}

// Builds the card for the post at a valid index; the result has no parent until rebuildPosts()
// adds it to the layout. The reference to the post is used during the build alone, and the buttons
// capture the index instead, since the list can change later.
QWidget *SpotlightEditorScreen::postCard(int index)
{
    const MaterialTheme &theme = ThemeScope::of(this);
    const EditablePost &post = m_posts.at(index);
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("spotlightPostCard"));
    // The object name in the selector keeps the border on the card itself. QLabel derives from
    // QFrame, so a plain QFrame rule would also draw it around the labels inside.
    card->setStyleSheet(QStringLiteral("QFrame#spotlightPostCard { border: 1px solid %1; border-radius: 12px; }")
                            .arg(ThemeStyle::css(theme.scheme.outlineVariant)));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 10, 10, 6);
    layout->setSpacing(8);

    QWidget *picture = nullptr;
    // Unsent bytes come first, then the stored address; a post with neither shows its text in the
    // same 180 px box, so the cards keep a common picture height.
    if (post.bytes) {
        picture = new BytesPicture(*post.bytes, 8);
    } else if (post.url) {
        picture = new CachedProfilePhoto(*post.url, CachedProfilePhoto::Fit::Cover,
                                         editorIconLabel(QStringLiteral("image"), 40, theme.scheme.onSurfaceVariant));
    } else {
        auto *text = plainLabel(post.text);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignCenter);
        // Plain text format shows markup typed into a post as it was written, instead of letting
        // the label interpret it.
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 12px;")
                                .arg(ThemeStyle::css(theme.scheme.surfaceContainerHighest)));
        // At most six lines: the box's height holds them.
        text->setMaximumHeight(180);
        picture = text;
    }
    picture->setFixedHeight(180);
    layout->addWidget(picture);
    // The text goes below the picture only if there is a photo; a text post already shows it in
    // the box above.
    if (post.hasPhoto() && !post.text.isEmpty()) {
        auto *text = plainLabel(post.text);
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        layout->addWidget(text);
    }

    auto *controls = new QHBoxLayout;
    controls->setSpacing(4);
    const std::optional<PostMusic> music = PostMusic::readServerMap(post.music);
    auto *musicButton = new QToolButton;
    musicButton->setIcon(AppFonts::icon(QStringLiteral("music_note"), QColor::fromRgba(theme.scheme.primary), 20));
    // The one button both shows and changes the music: it carries the track's title when there is
    // some, and the picker then opens with that music as the current choice.
    musicButton->setText(music ? music->track.value(QStringLiteral("title")).toString() : QStringLiteral("Add music"));
    musicButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    musicButton->setAutoRaise(true);
    musicButton->setCursor(Qt::PointingHandCursor);
    musicButton->setProperty("spotlightEnabled", true);
    musicButton->setObjectName(QStringLiteral("spotlightMusic"));
    connect(musicButton, &QToolButton::clicked, this, [this, index] { startDetached(chooseMusic(index)); });
    controls->addWidget(musicButton);
    controls->addStretch(1);
    const QRgb iconColor = theme.scheme.onSurfaceVariant;
    if (music) {
        auto *remove = iconButton(QStringLiteral("music_off"), QStringLiteral("Remove music"), iconColor);
        remove->setProperty("spotlightEnabled", true);
        connect(remove, &QToolButton::clicked, this, [this, index] { removeMusic(index); });
        controls->addWidget(remove);
    }
    auto *up = iconButton(QStringLiteral("arrow_upward"), QStringLiteral("Move post up"), iconColor);
    // The first card has nothing above it. The state is stored as a property and not applied here,
    // as redraw() combines it with the busy state.
    up->setProperty("spotlightEnabled", index > 0);
    connect(up, &QToolButton::clicked, this, [this, index] { movePostUp(index); });
    controls->addWidget(up);
    auto *drop = iconButton(QStringLiteral("delete"), QStringLiteral("Remove post"), iconColor);
    drop->setProperty("spotlightEnabled", true);
    connect(drop, &QToolButton::clicked, this, [this, index] { removePost(index); });
    controls->addWidget(drop);
    layout->addLayout(controls);
    return card;
}

} // namespace nestova
