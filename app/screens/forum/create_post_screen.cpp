/*
 * Builds the form for a new post from photos, a caption, an optional soundtrack and two sharing
 * switches, and sends it through the social API. The photos, the selected index and the music are
 * the state. Changes to them go through replacePhotos() or setMusic(), which store the new value
 * and build the matching panel afresh. Picking and publishing each run inside a BusyAction, whose
 * running state makes refresh() lock or unlock the controls and show the stored error. The long
 * operations are coroutines, so they hold a guarded pointer to the screen and check it after
 * waiting, before touching members again.
 */
#include "app/screens/forum/create_post_screen.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/forum/post_music_picker.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/communication/social_api.h"
#include "app/services/media/music_clip_controller.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/breakpoint.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/post_soundtrack.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/tap_frame.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/unsaved_input.h"
#include "app/utils/image_decoder.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/image_picker.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kPostPickQuality = 85;
// Limits both the width and the height requested from the image picker, so a pick is asked to fit
// a 1920 by 1920 box.
constexpr int kPostPickMaxSide = 1920;
constexpr int kViewerMaxHeight = 360;

// The size refusal of one picked file: it drops the whole pick.
class PhotoTooLarge : public std::exception {
public:
    const char *what() const noexcept override { return "photo too large"; }
};

// The whole photo fitted inside the page.
class ComposerPhotoView : public QWidget {
public:
    // Decodes once, here, and keeps the result for the life of the page, so painting only has to
    // scale. Contain asks for the whole photo without cropping. The number is counted from 1 and
    // is used only for the accessible name.
    ComposerPhotoView(const QByteArray &bytes, int number, int count, QWidget *parent = nullptr)
        : QWidget(parent), m_image(ImageDecoder::decode(bytes, ImageDecoder::screenTarget(1.0), ImageFit::Contain))
    {
        setAccessibleName(QStringLiteral("Photo %1 of %2").arg(number).arg(count));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Bytes that could not be decoded leave the page blank, with the viewer's background
        // showing through.
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scales to the largest size that fits while keeping the proportions, then centres it. A
        // 1920 by 1080 photo in a 480 by 360 page becomes 480 by 270 and starts at y = (360 - 270)
        // / 2 = 45.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// The viewer's frame: 4:3 but never more than 360 px high, clipped to rounded corners, with the
// remove button and the counter pill over the pager.
class ComposerViewer : public QWidget {
public:
    explicit ComposerViewer(QWidget *parent = nullptr) : QWidget(parent)
    {
        // The height depends on the width, so the policy announces it, and the two overrides below
        // answer the layout with the actual figures.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // A width of 400 gives 300. At 480 the result reaches 360 and stays there for wider frames, so
    // a wide viewer is flatter than 4:3.
    int heightForWidth(int width) const override { return std::min(width * 3 / 4, kViewerMaxHeight); }
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }

    // These three are set by rebuildPhotos() after construction and are children of this widget,
    // which owns them through Qt's parent link. Each may be null, and the pill stays null when
    // there is a single photo, so resizeEvent() tests them one by one.
    QWidget *pager = nullptr;
    QWidget *remove = nullptr;
    QWidget *pill = nullptr;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // No layout manages the children, because the button and the pill have to overlap the
        // pager. Their places are worked out again from the new size on each resize.
        if (pager)
            pager->setGeometry(rect());
        if (remove)
            remove->move(width() - remove->width() - 10, 10);
        if (pill) {
            // The pill must take the size of its text first, since its height decides how far
            // above the bottom edge it is placed.
            pill->adjustSize();
            pill->move(12, height() - pill->height() - 12);
        }
        // The mask cuts the child widgets as well as the background. Rounded corners painted by
        // this widget alone would be covered by the pager, which fills the whole rectangle.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 12, 12);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(ThemeScope::of(this).scheme.surfaceContainerLow));
    }
};

// A thumbnail of the strip: the photo cropped to fill it, in a 2 px frame.
class ComposerThumb : public QAbstractButton {
public:
    // Decodes to cover 116 by 120, twice the widget's size, so the thumbnail keeps detail when it
    // is drawn on a dense screen.
    ComposerThumb(const QByteArray &bytes, int number, bool current, QWidget *parent = nullptr)
        : QAbstractButton(parent), m_image(ImageDecoder::decode(bytes, QSize(58, 60) * 2, ImageFit::Cover))
    {
        setFixedSize(58, 60);
        setCheckable(false);
        setAccessibleName(QStringLiteral("Select photo %1").arg(number));
        setCursor(Qt::PointingHandCursor);
        setCurrent(current);
    }
    // Only changes the look of the thumbnail. The selected index itself belongs to the screen,
    // which calls this for each thumbnail when the pager reports a new page.
    void setCurrent(bool current)
    {
        m_current = current;
        setProperty("selected", current);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The frame is a filled rounded rectangle in the selection or border colour, and the photo
        // is painted over all but its outer 2 px. If the photo could not be decoded, the whole
        // tile keeps the frame colour.
        const QRgb frame = m_current ? ThemeScope::of(this).scheme.primary : CampusPalette::of(this).border();
        QPainterPath outer;
        outer.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(outer, QColor::fromRgba(frame));
        const QRectF inner = QRectF(rect()).adjusted(2, 2, -2, -2);
        QPainterPath clip;
        clip.addRoundedRect(inner, 5, 5);
        painter.setClipPath(clip);
        if (!m_image.isNull()) {
            // Scales until the 54 by 56 inner area is covered and lets the clip cut the rest. A
            // 200 by 100 image becomes 112 by 56, and centring it hides 29 px on the left and on
            // the right.
            const QSize filled = m_image.size().scaled(inner.size().toSize(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRectF(inner.center().x() - filled.width() / 2.0, inner.center().y() - filled.height() / 2.0,
                                     filled.width(), filled.height()),
                              m_image);
        }
    }

private:
    QImage m_image;
    bool m_current = false;
};

// Where the new photos come from: the photo-source sheet in the composer's words.
class PostPhotoSourceSheet : public PhotoSourceSheet {
public:
    explicit PostPhotoSourceSheet(bool camera)
        : PhotoSourceSheet(camera, PhotoSourceLabels{QStringLiteral("Camera"), QStringLiteral("Gallery")})
    {
    }
};

// Returns a frame without a parent, so the caller has to add it to a layout that takes it over.
// The frame's inner layout comes back through the first argument, which must not be null. The
// style names the frame by its object name, so the border does not spread to frames inside the
// panel.
QWidget *panel(QVBoxLayout **layout, int padding)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("composerPanel"));
    ThemeFollower::follow(frame, [frame](const MaterialTheme &theme) {
        frame->setStyleSheet(QStringLiteral("QFrame#composerPanel { background: %1; border: 1px solid %2; border-radius: 18px; }")
                                 .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(CampusPalette::fromTheme(theme).border())));
    });
    *layout = new QVBoxLayout(frame);
    (*layout)->setContentsMargins(padding, padding, padding, padding);
    return frame;
}

QLabel *boldLabel(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Adds a row with a title, a muted explanation and a check box to the given layout, and returns
// the check box. It is checked before the constructor connects its toggled signal, so this first
// state does not reach m_allowShare or m_allowReshare through the handlers. The starting values of
// those fields have to agree with it.
QCheckBox *sharingSwitch(const QString &title, const QString &line, QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(new QLabel(title));
    auto *detail = new QLabel(line);
    detail->setProperty("textStyle", "muted");
    detail->setWordWrap(true);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    auto *toggle = new QCheckBox;
    toggle->setAccessibleName(title);
    toggle->setChecked(true);
    row->addWidget(toggle);
    layout->addLayout(row);
    return toggle;
}

} // namespace

// Creates the widgets in the order they depend on each other, then fills the photo and music
// panels, and calls refresh() last. Initial photos beyond kMaxPhotos and caption text beyond
// kMaxCaption are cut off without a message.
CreatePostScreen::CreatePostScreen(std::shared_ptr<SocialApi> api, QString initialCaption, QList<QByteArray> initialPhotos,
                                   Options options, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_options(std::move(options)), m_picking(new BusyAction(this)),
      m_sharing(new BusyAction(this))
{
    // The photos and the soundtrack live outside the form's inputs.
    UnsavedInput::watch(this, [this] {
        // The snapshot starts with whether music is set, followed by the name and byte count of
        // each photo. One photo of 1000 bytes without music gives false, its name and 1000. Using
        // the count avoids carrying the image data in the snapshot.
        QVariantList held{m_music.has_value()};
        for (const PreviewImage &photo : std::as_const(m_photos))
            held << photo.name << photo.bytes.size();
        return QVariant(held);
    });
    setObjectName(QStringLiteral("CreatePostScreen"));
    // These photos arrive as bytes only, so they share one fixed name and have an empty path.
    for (const QByteArray &bytes : initialPhotos.mid(0, kMaxPhotos))
        m_photos.append(PreviewImage{bytes, kInitialPhotoName, QString()});

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    m_loadingBar = new SkeletonLoadingBar(3);
    m_loadingBar->hide();
    bodyLayout->addWidget(m_loadingBar);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    bodyLayout->addWidget(scroll, 1);
    auto *page = new QWidget;
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(16, 20, 16, 32);
    auto *column = new QWidget;
    column->setMaximumWidth(kMaxWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(16);
    pageRow->addStretch(1);
    // The stretch of 100 against 1 on either side gives the column nearly the full width until it
    // reaches its maximum. Width beyond that goes to the two sides equally, which keeps the column
    // centred.
    pageRow->addWidget(column, 100, Qt::AlignTop);
    pageRow->addStretch(1);
    scroll->setWidget(page);

    auto *scaffold = new AppScaffold(body, this);
    auto *bar = new AppBar(QStringLiteral("New post"));
    m_share = new QPushButton(QStringLiteral("Share"));
    m_share->setObjectName(QStringLiteral("composerShare"));
    m_share->setMinimumHeight(36);
    ThemeFollower::follow(m_share, [this](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        m_share->setStyleSheet(QStringLiteral("QPushButton#composerShare { background: %1; color: %2; border-radius: 18px; "
                                              "padding: 6px 20px; font-weight: 600; border: none; }"
                                              "QPushButton#composerShare:disabled { background: %3; color: %4; }")
                                   .arg(ThemeStyle::css(theme.scheme.primary), ThemeStyle::css(theme.scheme.onPrimary),
                                        ThemeStyle::css(palette.chrome()), ThemeStyle::css(palette.muted())));
    });
    // A click handler cannot wait for a coroutine, so the task is started detached. The entry
    // methods started this way check busy() themselves rather than rely on the button being
    // disabled.
    connect(m_share, &QPushButton::clicked, this, [this] { startDetached(share()); });
    auto *shareHolder = new QWidget;
    auto *shareLayout = new QHBoxLayout(shareHolder);
    shareLayout->setContentsMargins(0, 0, 12, 0);
    shareLayout->addWidget(m_share, 0, Qt::AlignVCenter);
    m_share->setFixedHeight(36);
    bar->addActionWidget(shareHolder);
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    m_panels = new QWidget;
    // A plain QBoxLayout is used because its direction can be changed later.
    // updateLayoutDirection() turns the same two panels from a column into a row without building
    // them again.
    m_panelsLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_panels);
    m_panelsLayout->setContentsMargins(0, 0, 0, 0);
    m_photosPanel = panel(&m_photosLayout, 0);
    m_photosLayout->setContentsMargins(0, 0, 0, 14);
    m_photosLayout->setSpacing(0);
    auto *details = new QWidget;
    auto *detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    detailsLayout->setSpacing(14);
    // The photos must stay at index 0 and the details at index 1, because updateLayoutDirection()
    // sets the stretches by index. The stretches given here last only until its first call.
    m_panelsLayout->addWidget(m_photosPanel, 1, Qt::AlignTop);
    m_panelsLayout->addWidget(details, 1, Qt::AlignTop);
    columnLayout->addWidget(m_panels);

    // Caption.
    QVBoxLayout *captionLayout = nullptr;
    detailsLayout->addWidget(panel(&captionLayout, 18));
    captionLayout->setSpacing(8);
    captionLayout->addWidget(boldLabel(QStringLiteral("Caption")));
    m_caption = new QPlainTextEdit(initialCaption.left(kMaxCaption));
    m_caption->setObjectName(QStringLiteral("composerCaption"));
    m_caption->setPlaceholderText(QStringLiteral("What’s happening on campus?"));
    m_caption->setAccessibleName(QStringLiteral("Caption"));
    m_caption->setFrameShape(QFrame::NoFrame);
    m_caption->setStyleSheet(QStringLiteral("QPlainTextEdit#composerCaption { border: none; background: transparent; padding: 0; }"));
    // The editor may grow from four to eight text lines, plus 12 px. With a line spacing of 20
    // that is 92 to 172 px, after which the text scrolls.
    const int line = m_caption->fontMetrics().lineSpacing();
    m_caption->setMinimumHeight(line * 4 + 12);
    m_caption->setMaximumHeight(line * 8 + 12);
    captionLayout->addWidget(m_caption);
    m_captionCounter = new QLabel;
    m_captionCounter->setProperty("textStyle", "muted");
    m_captionCounter->setAlignment(Qt::AlignRight);
    captionLayout->addWidget(m_captionCounter);
    // Enforces the length limit and updates the counter. Replacing an overlong text emits
    // textChanged again, so this handler runs a second time inside the first, now within the
    // limit, and writes the counter. The outer run then only puts the cursor at the end and
    // returns. Length is counted in UTF-16 units, so some emoji count as two or more.
    const auto countCaption = [this] {
        const QString text = m_caption->toPlainText();
        if (text.size() > kMaxCaption) {
            QTextCursor cursor = m_caption->textCursor();
            m_caption->setPlainText(text.left(kMaxCaption));
            cursor.setPosition(kMaxCaption);
            m_caption->setTextCursor(cursor);
            return;
        }
        m_captionCounter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxCaption));
    };
    connect(m_caption, &QPlainTextEdit::textChanged, this, countCaption);
    // The initial caption was set before the signal was connected, so the counter needs this one
    // direct call.
    countCaption();

    // Music.
    m_musicPanel = panel(&m_musicLayout, 0);
    m_musicLayout->setContentsMargins(6, 6, 6, 6);
    detailsLayout->addWidget(m_musicPanel);

    // Sharing.
    QVBoxLayout *sharingLayout = nullptr;
    detailsLayout->addWidget(panel(&sharingLayout, 18));
    sharingLayout->setSpacing(10);
    sharingLayout->addWidget(boldLabel(QStringLiteral("Sharing")));
    m_allowShareSwitch = sharingSwitch(QStringLiteral("Allow others to share"), QStringLiteral("Let people send this post to chats."),
                                       sharingLayout);
    auto *divider = new QFrame;
    divider->setProperty("role", "divider");
    divider->setFrameShape(QFrame::HLine);
    sharingLayout->addWidget(divider);
    m_allowReshareSwitch = sharingSwitch(QStringLiteral("Allow others to reshare"),
                                         QStringLiteral("Let people add this post to their Reshares tab."), sharingLayout);
    // The switches are the single way into these two fields. setAllowShare() and setAllowReshare()
    // also go through them, so what is shown and what is published stay equal.
    connect(m_allowShareSwitch, &QCheckBox::toggled, this, [this](bool on) { m_allowShare = on; });
    connect(m_allowReshareSwitch, &QCheckBox::toggled, this, [this](bool on) { m_allowReshare = on; });

    // Error box.
    m_errorBox = new QFrame;
    m_errorBox->setObjectName(QStringLiteral("composerError"));
    m_errorBox->setAccessibleDescription(QStringLiteral("live region"));
    auto *errorLayout = new QHBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(14, 14, 14, 14);
    auto *errorIcon = new QLabel;
    m_errorLabel = new QLabel;
    m_errorLabel->setWordWrap(true);
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    errorLayout->addWidget(m_errorLabel, 1);
    ThemeFollower::follow(m_errorBox, [this, errorIcon](const MaterialTheme &theme) {
        m_errorBox->setStyleSheet(QStringLiteral("QFrame#composerError { background: %1; border-radius: 12px; } QFrame#composerError QLabel { color: %2; }")
                                      .arg(ThemeStyle::css(theme.scheme.errorContainer), ThemeStyle::css(theme.scheme.onErrorContainer)));
        errorIcon->setPixmap(AppFonts::icon(QStringLiteral("error_outline"), QColor::fromRgba(theme.scheme.onErrorContainer), 20).pixmap(20, 20));
    });
    m_errorBox->hide();
    columnLayout->addWidget(m_errorBox);
    columnLayout->addStretch(1);

    // This has to follow the creation of all the widgets above, because refresh() uses the share
    // button, loading bar, caption, switches, panels and error box without null checks.
    rebuildPhotos();
    rebuildMusic();
    refresh();
    // A pick and a publish lock the whole form while they run, each other's controls included.
    for (BusyAction *action : {m_picking, m_sharing})
        connect(action, &BusyAction::runningChanged, this, [this] { refresh(); });
}

CreatePostScreen::~CreatePostScreen() = default;

// Gives the bytes of the first photo in the list, not of the selected one, or nothing when the
// list is empty. share() uses the empty result as its sign that there is nothing to publish.
std::optional<QByteArray> CreatePostScreen::photo() const
{
    if (m_photos.isEmpty())
        return std::nullopt;
    return m_photos.first().bytes;
}

// Reads the answer from the layout itself, so there is no second flag that could fall out of step
// with it.
bool CreatePostScreen::sideBySide() const
{
    return m_panelsLayout->direction() == QBoxLayout::LeftToRight;
}

// The limit in this text is written out, as it is in the labels of the photo panel. A change to
// kMaxPhotos has to be carried over to them by hand.
QString CreatePostScreen::countText() const
{
    return QString::number(m_photos.size()) + QStringLiteral(" / 20");
}

void CreatePostScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The navigator is looked up when the screen is shown rather than in the constructor, where
    // the widget may not be in its place yet. The flag is set only once a navigator is found, so a
    // later show tries again, and a successful one is not repeated.
    if (!m_guardSet) {
        if (Navigator *navigator = Navigator::of(this)) {
            m_guardSet = true;
            QPointer self(this);
            // The guard refuses to leave the screen while a pick or a publish is running. It holds
            // a guarded pointer because it may be asked after the screen is gone, and then it
            // allows the pop.
            navigator->setPopGuard(this, std::function<bool()>([self] { return !self || !self->busy(); }));
        }
    }
    updateLayoutDirection();
}

void CreatePostScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutDirection();
}

void CreatePostScreen::updateLayoutDirection()
{
    // The column's width: the page less its side margins, at most the column's maximum.
    const int available = std::min(width() - 32, kMaxWidth);
    const bool side = breakpoints::kPostComposerSideBySide.reachedBy(available);
    m_panelsLayout->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_panelsLayout->setSpacing(side ? 20 : 16);
    // Side by side, equal stretches give both panels the same share of the width. Stacked, a
    // stretch of 0 keeps each panel at the height its content asks for.
    m_panelsLayout->setStretch(0, side ? 1 : 0);
    m_panelsLayout->setStretch(1, side ? 1 : 0);
}

bool CreatePostScreen::busy() const
{
    return m_picking->isRunning() || m_sharing->isRunning();
}

bool CreatePostScreen::sharing() const
{
    return m_sharing->isRunning();
}

// Derives the state of all the controls from busy(), the photo list and m_error, so it can be
// called at any time after construction and in any order. Code that changes m_error has to make
// sure a call follows, which a BusyAction does by reporting its change of state.
void CreatePostScreen::refresh()
{
    // After a successful publish the form stays as it was, locked. Without this, the end of the
    // sharing action would unlock the controls while the screen is closing.
    if (m_published)
        return;
    const bool busy = this->busy();
    m_share->setText(sharing() ? QStringLiteral("Sharing…") : QStringLiteral("Share"));
    // Publishing needs at least one photo, while the caption and the music may be left out.
    m_share->setEnabled(!busy && !m_photos.isEmpty());
    m_loadingBar->setVisible(busy);
    m_caption->setReadOnly(busy);
    m_allowShareSwitch->setEnabled(!busy);
    m_allowReshareSwitch->setEnabled(!busy);
    m_photosPanel->setEnabled(!busy);
    m_musicPanel->setEnabled(!busy);
    m_errorBox->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
}

// Discards the whole photo panel and builds it from m_photos and m_currentIndex. The index must
// already be valid for the list, which replacePhotos() sees to by clamping it before the call.
void CreatePostScreen::rebuildPhotos()
{
    clearLayout(m_photosLayout);
    // Both pointers refer to widgets that were just cleared, and they are not set again in each
    // case. With no photos there is no pager, and with no photos or a full list there is no add
    // button.
    m_pager = nullptr;
    m_add = nullptr;
    const int count = int(m_photos.size());

    auto *header = new QWidget;
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(18, 12, 12, 8);
    headerLayout->addWidget(boldLabel(QStringLiteral("Photos")));
    headerLayout->addStretch(1);
    m_count = new QLabel(countText());
    m_count->setProperty("textStyle", "muted");
    headerLayout->addWidget(m_count);
    // With an empty list the large area below starts the pick instead, and with a full list there
    // is no room for more.
    if (count >= 1 && count < kMaxPhotos) {
        m_add = new QToolButton;
        m_add->setAutoRaise(true);
        m_add->setToolTip(QStringLiteral("Add photos"));
        m_add->setAccessibleName(QStringLiteral("Add photos"));
        m_add->setIconSize(QSize(22, 22));
        ThemeFollower::follow(m_add, [add = m_add](const MaterialTheme &theme) {
            add->setIcon(AppFonts::icon(QStringLiteral("add_photo_alternate"), QColor::fromRgba(theme.scheme.primary), 22));
        });
        connect(m_add, &QToolButton::clicked, this, [this] { startDetached(pick()); });
        headerLayout->addWidget(m_add);
    }
    m_photosLayout->addWidget(header);

    if (count == 0) {
        auto *area = new TapFrame([this] { startDetached(pick()); });
        area->setObjectName(QStringLiteral("choosePhotoArea"));
        area->setAccessibleName(QStringLiteral("Choose a photo"));
        area->setMinimumHeight(200);
        area->setCursor(Qt::PointingHandCursor);
        auto *areaLayout = new QVBoxLayout(area);
        areaLayout->setAlignment(Qt::AlignCenter);
        auto *circle = new QLabel;
        circle->setObjectName(QStringLiteral("choosePhotoCircle"));
        circle->setFixedSize(64, 64);
        circle->setAlignment(Qt::AlignCenter);
        auto *title = boldLabel(QStringLiteral("Choose a photo"));
        QFont font = title->font();
        font.setPixelSize(16);
        title->setFont(font);
        title->setAlignment(Qt::AlignCenter);
        auto *subtitle = new QLabel(QStringLiteral("Camera or gallery · Up to 20 photos"));
        subtitle->setProperty("textStyle", "muted");
        subtitle->setAlignment(Qt::AlignCenter);
        areaLayout->addWidget(circle, 0, Qt::AlignHCenter);
        areaLayout->addWidget(title);
        areaLayout->addWidget(subtitle);
        ThemeFollower::follow(area, [area, circle](const MaterialTheme &theme) {
            const CampusPalette palette = CampusPalette::fromTheme(theme);
            area->setStyleSheet(QStringLiteral("QFrame#choosePhotoArea { background: %1; border: none; border-radius: 12px; }"
                                               "QLabel#choosePhotoCircle { background: %2; border-radius: 32px; }")
                                    .arg(ThemeStyle::css(theme.scheme.surfaceContainerLow), ThemeStyle::css(palette.selected())));
            circle->setPixmap(AppFonts::icon(QStringLiteral("add_photo_alternate"), QColor::fromRgba(theme.scheme.primary), 28).pixmap(28, 28));
        });
        auto *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(14, 0, 14, 0);
        holderLayout->addWidget(area);
        m_photosLayout->addWidget(holder);
        return;
    }

    auto *viewerHolder = new QWidget;
    auto *viewerLayout = new QVBoxLayout(viewerHolder);
    viewerLayout->setContentsMargins(12, 0, 12, 0);
    auto *viewer = new ComposerViewer;
    m_pager = new PhotoPager(viewer);
    viewer->pager = m_pager;
    for (int i = 0; i < count; ++i)
        m_pager->addPage(new ComposerPhotoView(m_photos[i].bytes, i + 1, count));
    // The page is chosen before currentChanged is connected, so this does not reach the handler
    // below. The pill and the thumbnails get their first state when they are created.
    m_pager->setCurrentIndex(m_currentIndex);
    // Created after the pager under the same parent, so it is stacked above it and receives the
    // clicks. The pill relies on the same order.
    auto *remove = new QToolButton(viewer);
    remove->setObjectName(QStringLiteral("removePhoto"));
    remove->setToolTip(QStringLiteral("Remove selected photo"));
    remove->setAccessibleName(QStringLiteral("Remove selected photo"));
    remove->setFixedSize(36, 36);
    remove->setIconSize(QSize(20, 20));
    ThemeFollower::follow(remove, [remove](const MaterialTheme &theme) {
        remove->setStyleSheet(QStringLiteral("QToolButton#removePhoto { background: %1; border-radius: 18px; border: none; }")
                                  .arg(ThemeStyle::css(theme.scheme.secondaryContainer)));
        remove->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.scheme.onSecondaryContainer), 20));
    });
    connect(remove, &QToolButton::clicked, this, [this] { removeSelectedPhoto(); });
    viewer->remove = remove;
    QLabel *pill = nullptr;
    if (count > 1) {
        pill = new QLabel(viewer);
        pill->setObjectName(QStringLiteral("photoCounter"));
        pill->setText(QStringLiteral("%1 / %2").arg(m_currentIndex + 1).arg(count));
        ThemeFollower::follow(pill, [pill](const MaterialTheme &theme) {
            pill->setStyleSheet(QStringLiteral("QLabel#photoCounter { background: %1; color: %2; border-radius: 11px; padding: 3px 10px; }")
                                    .arg(ThemeStyle::css(theme.scheme.inverseSurface), ThemeStyle::css(theme.scheme.inverseOnSurface)));
        });
        viewer->pill = pill;
    }
    // The list is still empty when the handler below captures it and is filled further down.
    // Sharing it lets the handler see the later entries, and the guarded pointers turn null when a
    // thumbnail is deleted. With one photo it stays empty.
    auto thumbs = std::make_shared<QList<QPointer<ComposerThumb>>>();
    // The pager is the source for the selection, whether the page was changed in the pager itself
    // or through selectPhoto(). The pill is resized with its text, because going from 9 to 10
    // makes it wider.
    connect(m_pager, &PhotoPager::currentChanged, this, [this, pill, count, thumbs](int index) {
        m_currentIndex = index;
        if (pill) {
            pill->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(count));
            pill->adjustSize();
        }
        for (int i = 0; i < thumbs->size(); ++i)
            if (ComposerThumb *thumb = thumbs->at(i))
                thumb->setCurrent(i == index);
    });
    viewerLayout->addWidget(viewer);
    m_photosLayout->addWidget(viewerHolder);

    if (count > 1) {
        auto *strip = new QScrollArea;
        strip->setFrameShape(QFrame::NoFrame);
        // The height is the 60 px thumbnail plus the row's margins of 12 above and 4 below, 76 in
        // all. A change to either has to be made here too.
        strip->setFixedHeight(76);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setWidgetResizable(true);
        auto *stripRow = new QWidget;
        auto *thumbsLayout = new QHBoxLayout(stripRow);
        thumbsLayout->setContentsMargins(12, 12, 12, 4);
        thumbsLayout->setSpacing(8);
        for (int i = 0; i < count; ++i) {
            auto *thumb = new ComposerThumb(m_photos[i].bytes, i + 1, i == m_currentIndex);
            thumbs->append(thumb);
            // The position is captured by value. It stays correct because a changed photo list
            // also rebuilds the strip, so no thumbnail outlives the order it was numbered in.
            connect(thumb, &QAbstractButton::clicked, this, [this, i] { selectPhoto(i); });
            thumbsLayout->addWidget(thumb);
        }
        thumbsLayout->addStretch(1);
        strip->setWidget(stripRow);
        m_photosLayout->addWidget(strip);
    }

    auto *edit = new QPushButton(QStringLiteral("Edit photos (%1/20)").arg(count));
    edit->setProperty("variant", "text");
    ThemeFollower::follow(edit, [edit](const MaterialTheme &theme) {
        edit->setIcon(AppFonts::icon(QStringLiteral("tune"), QColor::fromRgba(theme.scheme.primary), 18));
    });
    connect(edit, &QPushButton::clicked, this, [this] { startDetached(editPhotos()); });
    // A widget of its own, so that the next rebuild removes it with the rest of the panel.
    auto *editHolder = new QWidget;
    auto *editRow = new QHBoxLayout(editHolder);
    editRow->setContentsMargins(8, 6, 8, 0);
    editRow->addWidget(edit);
    editRow->addStretch(1);
    m_photosLayout->addWidget(editHolder);
}

// Ignores the call while the form is busy or when the index is outside the list. The index is
// stored first, so it is right even if there is no pager to report it.
void CreatePostScreen::selectPhoto(int index)
{
    if (busy() || index < 0 || index >= m_photos.size())
        return;
    m_currentIndex = index;
    // The pager tells the counter and the thumbnails.
    if (m_pager)
        m_pager->setCurrentIndex(index, 180);
}

void CreatePostScreen::removeSelectedPhoto()
{
    if (busy() || m_photos.isEmpty())
        return;
    QList<PreviewImage> rest = m_photos;
    // The clamp keeps the removal inside the list. With three photos and index 1 selected, the
    // index stays 1 and the following photo becomes the selected one. With index 2 selected,
    // replacePhotos() lowers it to 1.
    rest.removeAt(std::clamp(m_currentIndex, 0, int(rest.size()) - 1));
    replacePhotos(rest);
}

void CreatePostScreen::replacePhotos(QList<PreviewImage> photos)
{
    m_photos = std::move(photos);
    // An empty list is handled apart, since clamping to an upper bound of -1 would break the
    // precondition of std::clamp.
    m_currentIndex = m_photos.isEmpty() ? 0 : std::clamp(m_currentIndex, 0, int(m_photos.size()) - 1);
    rebuildPhotos();
    refresh();
    QPointer self(this);
    // The page is set once more after the next frame, when the new pager has had a chance to be
    // laid out. The callback reads the pager and the index at that moment, so a selection or
    // another rebuild made in between is respected.
    afterNextFrame(this, [self] {
        if (self && self->m_pager && Navigator::isShown(self))
            self->m_pager->setCurrentIndex(self->m_currentIndex);
    });
}

QCoro::Task<> CreatePostScreen::pick()
{
    if (busy())
        co_return;
    // Clearing the old message before the action starts lets the refresh at its start hide the
    // error box.
    m_error.reset();
    auto picking = m_picking->run([this] { return pickPhotos(); });
    co_await std::move(picking);
}

// Leads from the source sheet through the picker and the size check to the preview, and changes
// the photos only at the very end. Leaving at an earlier step, or a failure in one, keeps the list
// as it was.
QCoro::Task<> CreatePostScreen::pickPhotos()
{
    QPointer self(this);
    const int allowed = kMaxPhotos - int(m_photos.size());
    if (allowed <= 0)
        co_return;
    // The exception is stored and handled after the try block, where a cancellation can be
    // separated first from failures that the user should see.
    std::exception_ptr failure;
    try {
        ImagePicker &picker = platform<ImagePicker>();
        const QVariant chosen = co_await showBottomSheet(this, new PostPhotoSourceSheet(picker.supportsCameraCapture()));
        if (!self)
            co_return;
        // A sheet closed without a choice does not give an integer, so the pick ends without an
        // error.
        if (!chosen.isValid() || chosen.typeId() != QMetaType::Int)
            co_return;
        const ImageSource source = ImageSource(chosen.toInt());
        ImagePickOptions options;
        options.imageQuality = kPostPickQuality;
        options.maxWidth = kPostPickMaxSide;
        options.maxHeight = kPostPickMaxSide;
        QList<PickedFile> files;
        // The camera delivers one photo at a time, and with one free place a single choice is
        // enough. An empty result leaves the file list empty, which ends the pick quietly further
        // down.
        if (source == ImageSource::Camera || allowed == 1) {
            if (std::optional<PickedFile> file = co_await picker.pickImage(source, options))
                files << *file;
        } else {
            options.limit = allowed;
            files = co_await picker.pickMultiImage(options);
        }
        if (!self)
            co_return;
        QList<PreviewImage> picked;
        // Cuts the result to the free places even though the limit was passed to the picker, so a
        // picker that returns more cannot overfill the list.
        for (const PickedFile &file : files.mid(0, allowed)) {
            QByteArray bytes;
            // A picked file comes either with its bytes in memory or as a path to read. Both ways
            // apply the same limit, and a file of exactly kMaxPhotoBytes is still accepted.
            if (file.bytes) {
                if (file.bytes->size() > kMaxPhotoBytes)
                    throw PhotoTooLarge();
                bytes = *file.bytes;
            } else {
                QFile source(file.path);
                // The size is checked before reading, so that an oversized file is not loaded into
                // memory. It is checked again on the bytes read, because the file may have changed
                // or its reported size may not match its content.
                if (QFileInfo(file.path).size() > kMaxPhotoBytes)
                    throw PhotoTooLarge();
                if (!source.open(QIODevice::ReadOnly))
                    throw StateException(QStringLiteral("Could not read the photo."));
                bytes = source.readAll();
                if (bytes.size() > kMaxPhotoBytes)
                    throw PhotoTooLarge();
            }
            const QString name = file.path.isEmpty() ? file.name : pickedFileName(file.path);
            picked.append(PreviewImage{bytes, name, file.path});
        }
        if (picked.isEmpty())
            co_return;
        // The count of photos already held is also the index of the first new one. With 3 held and
        // 2 picked, the preview gets five photos and the value 3.
        const int present = int(m_photos.size());
        const std::optional<QList<PreviewImage>> kept = co_await ImagePreviewScreen::open(this, m_photos + picked, present);
        if (!self)
            co_return;
        // No result means the preview was left without confirming, and the existing photos stay. A
        // result replaces the whole list, not just the new part, because the preview was given the
        // old photos as well.
        if (kept && Navigator::isShown(this))
            replacePhotos(kept->mid(0, kMaxPhotos));
    } catch (const PhotoTooLarge &) {
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation is passed on to the caller before anything else and never becomes an error
    // message. This is reached after success too, with an empty failure.
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        // A stored exception can only be told apart by throwing it again. An oversized photo gets
        // its own text, and other failures get a general one, with the details going to the log.
        try {
            std::rethrow_exception(failure);
        } catch (const PhotoTooLarge &) {
            m_error = kTooLargeText;
        } catch (...) {
            qCInfo(lcUi) << "photo pick failed:" << chatFailureDetails(failure);
            m_error = kCouldNotOpenText;
        }
    }
}

// Opens the preview on the present photos, with 0 because none of them is new. It does not run
// inside a BusyAction, so the form is not locked meanwhile. An empty list as the result removes
// all the photos, while no result changes nothing.
QCoro::Task<> CreatePostScreen::editPhotos()
{
    if (busy() || m_photos.isEmpty())
        co_return;
    QPointer self(this);
    const std::optional<QList<PreviewImage>> kept = co_await ImagePreviewScreen::open(this, m_photos, 0);
    if (self && kept && Navigator::isShown(self))
        replacePhotos(kept->mid(0, kMaxPhotos));
}

// Hands the picker the current music and the same controller factory that the soundtrack bar uses.
// Leaving the picker without a choice keeps the current music, so removing it is left to the
// tile's remove button.
QCoro::Task<> CreatePostScreen::chooseMusic()
{
    if (busy())
        co_return;
    QPointer self(this);
    PostMusicPicker::Options options;
    options.makeController = m_options.makeController;
    const std::optional<PostMusic> chosen = co_await PostMusicPicker::choose(this, m_api, m_music, options);
    if (self && chosen && Navigator::isShown(self))
        setMusic(chosen);
}

// Rebuilds the panel but does not call refresh(), since neither the share button nor the locks
// depend on the music.
void CreatePostScreen::setMusic(std::optional<PostMusic> music)
{
    m_music = std::move(music);
    rebuildMusic();
}

// Going through the check box updates the field by its toggled signal. Setting the state it
// already has emits nothing, and the field then holds that value already.
void CreatePostScreen::setAllowShare(bool allow)
{
    m_allowShareSwitch->setChecked(allow);
}

void CreatePostScreen::setAllowReshare(bool allow)
{
    m_allowReshareSwitch->setChecked(allow);
}

// Rebuilds the tile and, when music is set, the player bar below it. m_soundtrack is cleared first
// because it points to a removed widget and is not set again when there is no music.
void CreatePostScreen::rebuildMusic()
{
    clearLayout(m_musicLayout);
    m_soundtrack = nullptr;
    auto *tile = new TapFrame([this] { startDetached(chooseMusic()); });
    tile->setObjectName(QStringLiteral("musicTile"));
    tile->setAccessibleName(m_music ? m_music->track.value(QStringLiteral("title")).toString() : QStringLiteral("Add music"));
    tile->setMinimumHeight(64);
    tile->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(tile);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(12);
    auto *iconBox = new QLabel;
    iconBox->setObjectName(QStringLiteral("musicIconBox"));
    iconBox->setFixedSize(44, 44);
    iconBox->setAlignment(Qt::AlignCenter);
    layout->addWidget(iconBox);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    const QString title = m_music ? m_music->track.value(QStringLiteral("title")).toString() : QStringLiteral("Add music");
    // Music by an artist called Band with a length of 30 seconds reads "Band · 30s".
    const QString subtitle = m_music ? m_music->track.value(QStringLiteral("artist")).toString() + QStringLiteral(" · ")
                                           + QString::number(m_music->durationSeconds) + QStringLiteral("s")
                                     : QStringLiteral("Choose a soundtrack for your post");
    auto *titleLabel = boldLabel(title);
    auto *subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setProperty("textStyle", "muted");
    // The ignored width policy keeps a long title from widening the panel, so the text is cut off
    // instead. The labels let mouse events through, so a press on the text reaches the tile.
    for (QLabel *label : {titleLabel, subtitleLabel}) {
        label->setMinimumWidth(40);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    layout->addLayout(texts, 1);
    // Stays null when there is music, because the remove button takes that place. The theme
    // callback below captures the pointer and therefore has to test it.
    QLabel *chevron = nullptr;
    if (m_music) {
        auto *remove = new QToolButton;
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Remove music"));
        remove->setAccessibleName(QStringLiteral("Remove music"));
        ThemeFollower::follow(remove, [remove](const MaterialTheme &theme) {
            remove->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 20));
        });
        connect(remove, &QToolButton::clicked, this, [this] {
            if (!busy())
                setMusic(std::nullopt);
        });
        layout->addWidget(remove);
    } else {
        chevron = new QLabel;
        layout->addWidget(chevron);
    }
    ThemeFollower::follow(tile, [tile, iconBox, chevron](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        tile->setStyleSheet(QStringLiteral("QFrame#musicTile { background: transparent; border: none; border-radius: 14px; }"
                                           "QLabel#musicIconBox { background: %1; border-radius: 12px; }")
                                .arg(ThemeStyle::css(palette.selected())));
        iconBox->setPixmap(AppFonts::icon(QStringLiteral("music_note"), QColor::fromRgba(theme.scheme.primary), 22).pixmap(22, 22));
        if (chevron)
            chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 22)
                                   .pixmap(22, 22));
    });
    m_musicTile = tile;
    m_musicLayout->addWidget(tile);
    if (m_music) {
        PostSoundtrack::Options options;
        options.makeController = m_options.makeController;
        // The bar takes music in the form read from the server, so the local choice is written to
        // JSON and read back. The result is dereferenced without a check, so toJson() and
        // readServerMap() have to be kept in step.
        auto *bar = new PostSoundtrack(*PostMusic::readServerMap(m_music->toJson()), std::move(options));
        m_soundtrack = bar;
        auto *holder = new QWidget;
        auto *holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(8, 0, 8, 8);
        holderLayout->addWidget(bar);
        m_musicLayout->addWidget(holder);
    }
}

QCoro::Task<> CreatePostScreen::share()
{
    // Without a photo the call ends silently, which also covers callers other than the disabled
    // button.
    if (busy() || !photo())
        co_return;
    m_error.reset();
    auto sharing = m_sharing->run([this] { return publish(); });
    co_await std::move(sharing);
}

// Copies what it sends before waiting, so the request does not depend on the screen still
// existing. The shared pointer keeps the service alive for as long as the upload runs.
QCoro::Task<> CreatePostScreen::publish()
{
    QPointer self(this);
    auto api = m_api;
    const QString caption = m_caption->toPlainText().trimmed();
    // QByteArray shares its data between copies, so collecting the photos here does not duplicate
    // the image bytes.
    QList<QByteArray> images;
    for (const PreviewImage &photo : std::as_const(m_photos))
        images << photo.bytes;
    const std::optional<QJsonObject> music = m_music ? std::optional<QJsonObject>(m_music->selection()) : std::nullopt;
    std::exception_ptr failure;
    try {
        // The reshare flag goes before the share flag. Both are plain yes or no values, so the
        // compiler would not notice if they were swapped.
        co_await api->publishPhotoPost(caption, images, m_allowReshare, m_allowShare, music);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (!failure) {
        if (Navigator::isShown(this))
            if (Navigator *navigator = Navigator::of(this)) {
                // Set before the route is popped, because the sharing action ends after this
                // method and its change of state calls refresh(). If the screen is no longer
                // shown, nothing is popped and the form unlocks as usual.
                m_published = true;
                navigator->popRoute(this, true);
            }
        co_return;
    }
    // Only stored here. The box appears with the refresh that follows the end of the sharing
    // action, and the photos, caption and music are still in place for another attempt.
    m_error = chatFailureDetails(failure);
}

} // namespace nestova
