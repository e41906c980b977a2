/*
 * Composes a moment from text, optional music and a limited number of images, and hands it to the
 * background task service. m_images and m_music are the state; setImages(), removeImage(),
 * reorderImages() and setMusic() change them and then rebuild the matching widgets from scratch,
 * so a tile and its index are good only until the next rebuild. Pickers, previews and dialogs are
 * awaited, and their results are used only if the page still exists and is shown. Posting runs
 * from post() through the busy action to queueMoment(), which sets m_queued before the page is
 * popped.
 */
#include "app/screens/moments/create_moment_screen.h"

#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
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
#include "app/services/business/moments_api.h"
#include "app/services/data/background_task_service.h"
#include "app/services/media/music_clip_controller.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/choice_dialog.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/post_soundtrack.h"
#include "app/widgets/tap_frame.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/image_picker.h"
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

// Marks a drag as a moment tile, so that files or text dragged over a tile are not accepted. The
// payload is the tile's index as decimal text.
const char *const kMomentTileMime = "application/x-nestova-moment-image";

// The handle by which a tile is dragged to another place.
class MomentDragHandle : public QLabel {
public:
    MomentDragHandle(int index, QWidget *parent) : QLabel(parent), m_index(index)
    {
        setCursor(Qt::OpenHandCursor);
        setToolTip(QStringLiteral("Drag to reorder"));
        setAccessibleName(QStringLiteral("Drag to reorder"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // The press is not passed on to the tile, whose tap opens the preview. The position is
        // kept to measure how far the pointer has moved.
        if (event->button() == Qt::LeftButton)
            m_pressAt = event->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A drag starts only after the platform's usual distance, so a slightly shaky click on the
        // handle does not begin one.
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(kMomentTileMime), QByteArray::number(m_index));
        drag->setMimeData(data);
        if (QWidget *tile = parentWidget())
            drag->setPixmap(tile->grab().scaled(kDragPreview, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        // Returns only when the drag has ended. Other events run meanwhile, so nothing of this
        // handle is used afterwards.
        drag->exec(Qt::MoveAction);
    }

private:
    static constexpr QSize kDragPreview{52, 66};
    int m_index;
    QPoint m_pressAt;
};

// One image of the row: the picture cropped to fill, a remove button, the drag handle and the
// edit mark. A tap elsewhere opens the preview; Ctrl+Left / Ctrl+Right move the image.
class MomentImageTile : public TapFrame {
public:
    MomentImageTile(const PreviewImage &image, int index, std::function<void()> onOpen, std::function<void()> onRemove,
                    std::function<void(int from, int to)> onMove, QWidget *parent = nullptr)
        : TapFrame(std::move(onOpen), parent), m_index(index), m_onMove(std::move(onMove))
    {
        setObjectName(QStringLiteral("momentImageTile"));
        setAccessibleName(image.name);
        // The size has to be fixed before the rest: the decoding size and the places of the three
        // corner controls are worked out from size(), width() and height().
        setFixedSize(CreateMomentScreen::kTileWidth, CreateMomentScreen::kTileHeight);
        setAcceptDrops(true);
        // Decoded at twice the tile's size, which keeps the picture sharp on a screen with two
        // pixels per unit without holding the full photo in memory.
        m_image = ImageDecoder::decode(image.bytes, size() * 2, ImageFit::Cover);

        const MaterialTheme theme = ThemeScope::of(this);
        auto *remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("removeImage"));
        remove->setToolTip(QStringLiteral("Remove image"));
        remove->setAccessibleName(QStringLiteral("Remove image"));
        remove->setIcon(AppFonts::icon(QStringLiteral("close"), Qt::white, 16));
        remove->setIconSize(QSize(16, 16));
        remove->setFixedSize(24, 24);
        // 24 wide and 30 from the right edge leaves a margin of 6, the same as the handle and the
        // edit mark have in their corners.
        remove->move(width() - 30, 6);
        remove->setCursor(Qt::PointingHandCursor);
        const QString scrim = ThemeStyle::css(CampusPalette::of(this).mediaScrim());
        remove->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 12px; padding: 0; min-width: 24px; max-width: 24px; min-height: 24px; max-height: 24px; }").arg(scrim));
        connect(remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });

        auto *handle = new MomentDragHandle(index, this);
        handle->setObjectName(QStringLiteral("dragHandle"));
        handle->setPixmap(AppFonts::icon(QStringLiteral("drag_indicator"), Qt::white, 18).pixmap(18, 18));
        handle->setAlignment(Qt::AlignCenter);
        handle->setGeometry(6, height() - 30, 24, 24);
        handle->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 12px; }").arg(scrim));

        auto *edit = new QLabel(this);
        edit->setObjectName(QStringLiteral("editMark"));
        edit->setPixmap(AppFonts::icon(QStringLiteral("edit"), QColor::fromRgba(theme.scheme.onPrimary), 14).pixmap(14, 14));
        edit->setAlignment(Qt::AlignCenter);
        edit->setGeometry(width() - 30, height() - 30, 24, 24);
        edit->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 12px; }").arg(ThemeStyle::css(theme.scheme.primary)));
    }

    int index() const { return m_index; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 14, 14);
        painter.setClipPath(clip);
        const MaterialTheme theme = ThemeScope::of(this);
        painter.fillRect(rect(), QColor::fromRgba(theme.scheme.surfaceVariant));
        if (!m_image.isNull()) {
            // Scales until the tile is covered, then centres, so that the overhang is cut evenly.
            // In a tile of, say, 100 by 150, a square image becomes 150 by 150 and is drawn from x
            // = -25, losing 25 on either side.
            const QSize scaled = m_image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(), scaled.height());
            painter.drawImage(target, m_image);
        }
        if (m_dropTarget || hasFocus()) {
            // The clip would shave the outline at the corners, so it is lifted first. A pen of 3
            // reaches 1.5 to each side of its path, and the inset of 1.5 keeps the whole stroke
            // inside the widget.
            painter.setClipping(false);
            painter.setPen(QPen(QColor::fromRgba(theme.scheme.primary), 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 14, 14);
        }
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->modifiers() & Qt::ControlModifier) {
            if (event->key() == Qt::Key_Left) {
                // The move can rebuild the row and take this tile with it, hence the return
                // straight after. At the ends the target is -1 or one past the last image, which
                // reorderImages() turns away.
                m_onMove(m_index, m_index - 1);
                return;
            }
            if (event->key() == Qt::Key_Right) {
                m_onMove(m_index, m_index + 1);
                return;
            }
        }
        TapFrame::keyPressEvent(event);
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasFormat(QString::fromLatin1(kMomentTileMime))) {
            // The tile being dragged lights up over itself too; dropping it there gives equal
            // indices, which reorderImages() ignores.
            m_dropTarget = true;
            update();
            event->acceptProposedAction();
        }
    }
    void dragLeaveEvent(QDragLeaveEvent *) override
    {
        m_dropTarget = false;
        update();
    }
    void dropEvent(QDropEvent *event) override
    {
        m_dropTarget = false;
        update();
        bool ok = false;
        // A payload that is not a number ends here. A number outside the list gets through and is
        // stopped by the range check in reorderImages().
        const int from = event->mimeData()->data(QString::fromLatin1(kMomentTileMime)).toInt(&ok);
        if (!ok)
            return;
        event->acceptProposedAction();
        // Moved after the current frame: the drop's own widgets go away with the rebuild.
        const int to = m_index;
        // The queued call carries its own copy of the callback and both indices, so it reads no
        // member of the tile. With the tile as context, Qt drops the call if the tile is destroyed
        // first.
        QMetaObject::invokeMethod(this, [move = m_onMove, from, to] { move(from, to); }, Qt::QueuedConnection);
    }

private:
    int m_index;
    std::function<void(int, int)> m_onMove;
    QImage m_image;
    bool m_dropTarget = false;
};

QLabel *momentHeading(const QString &text, int pixelSize)
{
    // Made without a parent; the layout it is added to gives it one.
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The text of a failure as the page shows it: its own words without a leading "Exception: ".
// Only a leading one: the same words inside the text belong to a kind name ("SqliteException: ")
// and cutting them there would garble it.
QString momentFailureText(std::exception_ptr failure)
{
    QString text = chatFailureDetails(failure);
    // 11 is the length of "Exception: " with its blank, so "Exception: No space" becomes "No
    // space".
    if (text.startsWith(QStringLiteral("Exception: ")))
        text.remove(0, 11);
    return text;
}

} // namespace

CreateMomentScreen::CreateMomentScreen(QJsonObject currentUser, QString initialText, QList<QByteArray> initialImages,
                                       std::shared_ptr<BackgroundTaskService> tasks, Options options, QWidget *parent)
    : QWidget(parent), m_user(std::move(currentUser)), m_tasks(std::move(tasks)), m_options(std::move(options)),
      m_images(openingImages(initialImages)), m_posting(new BusyAction(this))
{
    // The only trigger for showPosting(), so whatever that method reads must be set before the
    // busy action changes its running state.
    connect(m_posting, &BusyAction::runningChanged, this, [this] { showPosting(); });
    setObjectName(QStringLiteral("createMomentScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(640, &column);
    m_body = body;
    auto *scaffold = new AppScaffold(body, this);
    auto *bar = new AppBar(QStringLiteral("Create Moment"));
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    auto *actions = new QWidget;
    auto *actionsLayout = new QHBoxLayout(actions);
    actionsLayout->setContentsMargins(0, 0, 8, 0);
    m_post = new QPushButton(QStringLiteral("Post"));
    m_post->setObjectName(QStringLiteral("postMoment"));
    m_post->setProperty("variant", "text");
    m_post->setCursor(Qt::PointingHandCursor);
    // Puts the icon after the word instead of before it.
    m_post->setLayoutDirection(Qt::RightToLeft);
    connect(m_post, &QPushButton::clicked, this, [this] { startDetached(post()); });
    m_spinner = new ButtonLoadingIndicator(QStringLiteral("Posting"));
    m_spinner->hide();
    actionsLayout->addWidget(m_post);
    actionsLayout->addWidget(m_spinner);
    bar->addActionWidget(actions);
    // The icon is a picture drawn in one fixed colour, so it has to be made again from the theme
    // given to the callback.
    ThemeFollower::follow(m_post, [this](const MaterialTheme &theme) {
        m_post->setIcon(AppFonts::icon(QStringLiteral("send"), QColor::fromRgba(theme.scheme.primary), 18));
    });

    column->setSpacing(14);
    column->addWidget(momentHeading(QStringLiteral("Share a Moment"), 20));

    m_text = new QPlainTextEdit(initialText);
    m_text->setObjectName(QStringLiteral("momentText"));
    m_text->setAccessibleName(QStringLiteral("Moment text"));
    m_text->setPlaceholderText(QStringLiteral("Share something for the next 24 hours..."));
    const int line = m_text->fontMetrics().lineSpacing();
    // Between five and ten lines tall in the current font, plus 18 for the frame and margins;
    // longer text scrolls inside the editor.
    m_text->setMinimumHeight(line * 5 + 18);
    m_text->setMaximumHeight(line * 10 + 18);
    column->addWidget(m_text);
    m_textCounter = new QLabel;
    m_textCounter->setObjectName(QStringLiteral("momentTextCounter"));
    m_textCounter->setAlignment(Qt::AlignRight);
    column->addWidget(m_textCounter);
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        // Setting the text fires this handler again from within itself. That inner call finds the
        // shortened text and writes the counter, so the outer one returns without doing so. A
        // paste 30 characters over the limit is therefore cut by 30 and counted once, as full.
        // Length is counted in UTF-16 units, so an emoji takes two or more.
        const QString current = m_text->toPlainText();
        if (current.size() > kMaxText) {
            // Cut what was typed or pasted beyond the limit, keeping the caret at the end.
            m_text->setPlainText(current.left(kMaxText));
            m_text->moveCursor(QTextCursor::End);
            return;
        }
        m_textCounter->setText(QStringLiteral("%1/%2").arg(current.size()).arg(kMaxText));
    });
    // The initial text was set before the handler was connected, so its counter and its limit are
    // dealt with here. The cut below also passes through the handler, which writes the same capped
    // count.
    m_textCounter->setText(QStringLiteral("%1/%2").arg(std::min<qsizetype>(m_text->toPlainText().size(), kMaxText)).arg(kMaxText));
    if (m_text->toPlainText().size() > kMaxText)
        m_text->setPlainText(m_text->toPlainText().left(kMaxText));

    auto *musicHolder = new QWidget;
    m_musicLayout = new QVBoxLayout(musicHolder);
    m_musicLayout->setContentsMargins(0, 0, 0, 0);
    m_musicLayout->setSpacing(6);
    column->addWidget(musicHolder);

    auto *imagesHeader = new QHBoxLayout;
    imagesHeader->addWidget(momentHeading(QStringLiteral("Images"), 16));
    m_edit = new QToolButton;
    m_edit->setObjectName(QStringLiteral("editImages"));
    m_edit->setToolTip(QStringLiteral("Edit images"));
    m_edit->setAccessibleName(QStringLiteral("Edit images"));
    m_edit->setAutoRaise(true);
    m_edit->setCursor(Qt::PointingHandCursor);
    connect(m_edit, &QToolButton::clicked, this, [this] { startDetached(openImageEditor(0)); });
    imagesHeader->addWidget(m_edit);
    imagesHeader->addStretch(1);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("momentImageCount"));
    imagesHeader->addWidget(m_count);
    column->addLayout(imagesHeader);

    auto *imagesHolder = new QWidget;
    m_imagesLayout = new QVBoxLayout(imagesHolder);
    m_imagesLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(imagesHolder);

    auto *footer = new QLabel(QStringLiteral("Moments disappear after 24 hours."));
    footer->setObjectName(QStringLiteral("momentFooter"));
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);
    column->addStretch(1);

    ThemeFollower::follow(this, [this, footer](const MaterialTheme &theme) {
        const QString muted = ThemeStyle::css(theme.scheme.onSurfaceVariant);
        footer->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
        m_textCounter->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
        m_count->setStyleSheet(QStringLiteral("color: %1;").arg(muted));
        m_edit->setIcon(AppFonts::icon(QStringLiteral("edit"), QColor::fromRgba(theme.scheme.primary), 18));
    });

    // Both rebuilds come last: they fill m_musicLayout and m_imagesLayout, and updateCounter()
    // also writes to m_count and m_edit.
    rebuildMusic();
    rebuildImages();
}

CreateMomentScreen::~CreateMomentScreen() = default;

QList<PreviewImage> CreateMomentScreen::openingImages(const QList<QByteArray> &initialImages)
{
    QList<PreviewImage> images;
    // Only the first kMaxImages entries are looked at, so an entry skipped for being empty or too
    // large is not replaced by a later one. The number in the name is the place in the given list:
    // if the second of three is skipped, the names end in 0 and 2. The last field stays empty
    // because these images come from memory and have no file.
    const qsizetype looked = std::min<qsizetype>(initialImages.size(), kMaxImages);
    for (qsizetype i = 0; i < looked; ++i) {
        const QByteArray &bytes = initialImages[i];
        if (bytes.isEmpty() || bytes.size() > kMaxImageBytes)
            continue;
        images.append(PreviewImage{bytes, QStringLiteral("moment_cover_%1.png").arg(i), QString()});
    }
    return images;
}

QString CreateMomentScreen::confirmationText(int count)
{
    // Only the plural needs care: 1 gives "with 1 image?", 2 gives "with 2 images?".
    if (count == 0)
        return QStringLiteral("This Moment will be visible for 24 hours.");
    return QStringLiteral("Post this Moment with ") + QString::number(count) + QStringLiteral(" image") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral("? It will be visible for 24 hours.");
}

QString CreateMomentScreen::text() const
{
    return m_text->toPlainText();
}

QList<QWidget *> CreateMomentScreen::tiles() const
{
    QList<QWidget *> out;
    // There is no row while the page shows the card for adding images.
    if (!m_tilesLayout)
        return out;
    // The row also holds the add button and a stretch, whose item has no widget, so both are
    // filtered out. What remains is in the order of m_images: the tile at place i shows image i.
    for (int i = 0; i < m_tilesLayout->count(); ++i)
        if (QWidget *widget = m_tilesLayout->itemAt(i)->widget(); widget && widget->objectName() == QLatin1String("momentImageTile"))
            out.append(widget);
    return out;
}

void CreateMomentScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done on showing, since the navigator is found by way of the page's place in the widget tree.
    // The flag is set only once one is found, so a page shown outside a navigator tries again next
    // time.
    if (!m_guardSet) {
        if (Navigator *navigator = Navigator::of(this)) {
            m_guardSet = true;
            QPointer self(this);
            // Back does not leave while the moment is being queued.
            navigator->setPopGuard(this, std::function<bool()>([self] { return !self || !self->posting(); }));
        }
    }
}

void CreateMomentScreen::showMessage(const QString &text)
{
    showSnackBar(this, itemSnackBar(text));
}

void CreateMomentScreen::setImages(QList<PreviewImage> images)
{
    // Images beyond the limit are dropped from the end without a message.
    m_images = images.mid(0, kMaxImages);
    rebuildImages();
}

void CreateMomentScreen::removeImage(int index)
{
    if (posting() || index < 0 || index >= m_images.size())
        return;
    // Later images move down by one, and the rebuild gives their tiles the new indices: after
    // removing image 1 of A, B, C, the tile of C answers for index 1.
    m_images.removeAt(index);
    rebuildImages();
}

void CreateMomentScreen::reorderImages(int from, int to)
{
    if (posting() || from < 0 || from >= m_images.size() || to < 0 || to >= m_images.size() || from == to)
        return;
    // The image ends up at place `to` of the new order: moving 0 to 2 in A, B, C, D gives B, C, A,
    // D.
    m_images.move(from, to);
    rebuildImages();
    // The tile that had the focus was replaced, so its successor takes it. Without this a second
    // Ctrl+Right would no longer reach the image just moved.
    if (to < tiles().size())
        tiles().at(to)->setFocus();
}

void CreateMomentScreen::updateCounter()
{
    m_count->setText(QStringLiteral("%1/%2").arg(m_images.size()).arg(kMaxImages));
    // With no images there is nothing to edit, and openImageEditor() would return at once.
    m_edit->setVisible(!m_images.isEmpty());
}

void CreateMomentScreen::rebuildImages()
{
    clearLayout(m_imagesLayout);
    // These pointed into the cleared layout. They are reset before the branch below, because the
    // empty page creates neither a row nor an add button, and tiles() relies on the null.
    m_addCard = nullptr;
    m_addMore = nullptr;
    m_tilesLayout = nullptr;
    updateCounter();
    const MaterialTheme theme = ThemeScope::of(this);
    if (m_images.isEmpty()) {
        auto *card = new TapFrame([this] { startDetached(pickImages()); });
        card->setObjectName(QStringLiteral("addImagesCard"));
        card->setAccessibleName(QStringLiteral("Add images"));
        card->setMinimumHeight(150);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setAlignment(Qt::AlignCenter);
        auto *icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(AppFonts::icon(QStringLiteral("add_photo_alternate"), QColor::fromRgba(theme.scheme.primary), 40).pixmap(40, 40));
        auto *label = new QLabel(QStringLiteral("Add images"));
        label->setAlignment(Qt::AlignCenter);
        cardLayout->addWidget(icon);
        cardLayout->addWidget(label);
        // Labels are frames as well, so the rule names the card; otherwise the icon and the text
        // could take on the dashed border too.
        card->setStyleSheet(QStringLiteral("QFrame#addImagesCard { background: %1; border: 1px dashed %2; border-radius: 18px; }")
                                .arg(ThemeStyle::css(theme.scheme.surfaceVariant), ThemeStyle::css(theme.scheme.outline)));
        m_addCard = card;
        m_imagesLayout->addWidget(card);
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The 18 beyond the tile height leaves room below for the horizontal scroll bar, so the row
    // never needs to scroll vertically.
    scroll->setFixedHeight(kTileHeight + 18);
    auto *row = new QWidget;
    m_tilesLayout = new QHBoxLayout(row);
    m_tilesLayout->setContentsMargins(0, 0, 0, 0);
    m_tilesLayout->setSpacing(10);
    QPointer self(this);
    for (int i = 0; i < m_images.size(); ++i) {
        // The tile keeps plain callbacks, which Qt does not disconnect when the page goes, so each
        // one checks the weak pointer. The index is copied into them and stays right because every
        // change of the list makes new tiles.
        auto *tile = new MomentImageTile(
            m_images[i], i, [self, i] { if (self) startDetached(self->openImageEditor(i)); },
            [self, i] { if (self) self->removeImage(i); },
            [self](int from, int to) { if (self) self->reorderImages(from, to); });
        m_tilesLayout->addWidget(tile);
    }
    // At the limit the button is left out, and picking cannot be started from the row.
    if (m_images.size() < kMaxImages) {
        m_addMore = new QToolButton;
        m_addMore->setObjectName(QStringLiteral("addMoreImages"));
        m_addMore->setToolTip(QStringLiteral("Add more images"));
        m_addMore->setAccessibleName(QStringLiteral("Add more images"));
        m_addMore->setIcon(AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(theme.scheme.primary), 28));
        m_addMore->setIconSize(QSize(28, 28));
        m_addMore->setFixedSize(kTileWidth / 2 + 16, kTileHeight);
        m_addMore->setCursor(Qt::PointingHandCursor);
        m_addMore->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px dashed %2; border-radius: 14px; }")
                                     .arg(ThemeStyle::css(theme.scheme.surfaceVariant), ThemeStyle::css(theme.scheme.outline)));
        connect(m_addMore, &QToolButton::clicked, this, [this] { startDetached(pickImages()); });
        m_tilesLayout->addWidget(m_addMore);
    }
    m_tilesLayout->addStretch(1);
    // The row gets its layout and contents first, as QScrollArea expects of a widget handed to it.
    scroll->setWidget(row);
    m_imagesLayout->addWidget(scroll);
}

void CreateMomentScreen::rebuildMusic()
{
    clearLayout(m_musicLayout);
    m_soundtrack = nullptr;
    const MaterialTheme theme = ThemeScope::of(this);
    auto *row = new TapFrame([this] { startDetached(chooseMusic()); });
    row->setObjectName(QStringLiteral("momentMusicRow"));
    // Chosen music without a title gives an empty line here, not the words of the empty state.
    const QString title = m_music ? m_music->track.value(QStringLiteral("title")).toString() : QStringLiteral("Add music");
    row->setAccessibleName(title);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 10, 8, 10);
    auto *icon = new QLabel;
    icon->setPixmap(AppFonts::icon(QStringLiteral("music_note"), QColor::fromRgba(theme.scheme.primary), 22).pixmap(22, 22));
    rowLayout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("momentMusicTitle"));
    // Titles and artists are outside data, so they are shown literally and not read as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    texts->addWidget(titleLabel);
    if (m_music) {
        auto *artist = plainLabel(m_music->track.value(QStringLiteral("artist")).toString());
        artist->setTextFormat(Qt::PlainText);
        artist->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(theme.scheme.onSurfaceVariant)));
        texts->addWidget(artist);
    }
    rowLayout->addLayout(texts, 1);
    if (m_music) {
        auto *remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeMusic"));
        remove->setToolTip(QStringLiteral("Remove music"));
        remove->setAccessibleName(QStringLiteral("Remove music"));
        remove->setAutoRaise(true);
        remove->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 20));
        connect(remove, &QToolButton::clicked, this, [this] {
            if (!posting())
                setMusic(std::nullopt);
        });
        rowLayout->addWidget(remove);
    } else {
        auto *arrow = new QLabel;
        arrow->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 22).pixmap(22, 22));
        rowLayout->addWidget(arrow);
    }
    row->setStyleSheet(QStringLiteral("QFrame#momentMusicRow { background: %1; border-radius: 14px; }")
                           .arg(ThemeStyle::css(theme.scheme.surfaceVariant)));
    m_musicRow = row;
    m_musicLayout->addWidget(row);
    if (m_music) {
        PostSoundtrack::Options options;
        options.makeController = m_options.makeController;
        // The music goes through the same form in which the server would send it. If that cannot
        // be read back, the row with title and artist still stands and just the player is missing.
        if (std::optional<PostMusic> readable = PostMusic::readServerMap(m_music->toJson())) {
            auto *bar = new PostSoundtrack(*readable, std::move(options));
            m_soundtrack = bar;
            m_musicLayout->addWidget(bar);
        }
    }
}

void CreateMomentScreen::setMusic(std::optional<PostMusic> music)
{
    // None takes the music off. The player is rebuilt with the row, so an old one does not stay
    // beside the new track.
    m_music = std::move(music);
    rebuildMusic();
}

QCoro::Task<> CreateMomentScreen::chooseMusic()
{
    if (posting())
        co_return;
    QPointer self(this);
    PostMusicPicker::Options options;
    options.makeController = m_options.makeController;
    auto choosing = PostMusicPicker::choose(this, MomentsApi::api(), m_music, options);
    const std::optional<PostMusic> chosen = co_await std::move(choosing);
    // Closing the picker gives none and leaves the current music as it was; removing it is done
    // with the row's own button.
    if (self && chosen && Navigator::isShown(self))
        setMusic(chosen);
}

bool CreateMomentScreen::posting() const
{
    return m_posting->isRunning();
}

void CreateMomentScreen::showPosting()
{
    // m_queued keeps the spinner up after the run has ended, until the page is gone. After a
    // failure it is still false, so the button and the form come back and the user can try again.
    const bool posting = m_posting->isRunning() || m_queued;
    m_post->setVisible(!posting);
    m_spinner->setVisible(posting);
    m_body->setEnabled(!posting);
}

QCoro::Task<> CreateMomentScreen::pickImages()
{
    co_await pickImagesSafely();
}

QCoro::Task<> CreateMomentScreen::pickImagesSafely()
{
    if (posting())
        co_return;
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto asking = choosePhotoSource(this, PhotoSourceLabels{QStringLiteral("Camera"), QStringLiteral("Gallery")});
        const std::optional<ImageSource> source = co_await std::move(asking);
        // The limit is checked again after the wait, because images may have been added while the
        // user was choosing the source.
        if (!self || !source || m_images.size() >= kMaxImages)
            co_return;
        // Held by the frame, so that the picker outlives the wait.
        std::shared_ptr<ImagePicker> picker = PluginRegistry::instance().find<ImagePicker>();
        // Thrown inside the try, so a platform without a picker ends in the same message as a
        // failed pick.
        if (!picker)
            throw MissingPluginException(QString::fromLatin1(ImagePicker::kInterfaceName));
        ImagePickOptions options;
        options.maxWidth = kPickMaxSide;
        options.maxHeight = kPickMaxSide;
        options.imageQuality = kPickQuality;
        QList<PreviewImage> added;
        // The bytes of a picked file, or none when it is over the limit.
        const auto readPicked = [](const PickedFile &file) -> std::optional<QByteArray> {
            if (file.bytes)
                return file.bytes->size() > kMaxImageBytes ? std::nullopt : std::optional<QByteArray>(*file.bytes);
            if (QFileInfo(file.path).size() > kMaxImageBytes)
                return std::nullopt;
            QFile source(file.path);
            if (!source.open(QIODevice::ReadOnly))
                throw StateException(QStringLiteral("Could not read the photo."));
            // Reading one byte more than allowed tells a file of exactly the limit, which passes,
            // from one that is longer than its reported size said. At most that much is ever read
            // into memory.
            QByteArray bytes = source.read(kMaxImageBytes + 1);
            if (bytes.size() > kMaxImageBytes)
                return std::nullopt;
            return bytes;
        };
        if (*source == ImageSource::Camera) {
            auto taking = picker->pickImage(ImageSource::Camera, options);
            const std::optional<PickedFile> file = co_await std::move(taking);
            if (!self || !file)
                co_return;
            const std::optional<QByteArray> bytes = readPicked(*file);
            // Nothing has been added then, so the check further down ends the pick without opening
            // a preview.
            if (!bytes)
                showMessage(kTooLargeText);
            else
                added.append(PreviewImage{*bytes, QStringLiteral("camera_%1.jpg").arg(Clock::current().nowMs()), file->path});
        } else {
            // The room is passed to the picker as its limit and applied once more to the result:
            // with room for 2 and 5 files returned, the first 2 are read. One that is too large is
            // named in a message and not replaced by the third.
            const int remaining = kMaxImages - int(m_images.size());
            options.limit = remaining;
            auto choosing = picker->pickMultiImage(options);
            const QList<PickedFile> files = co_await std::move(choosing);
            if (!self)
                co_return;
            for (const PickedFile &file : files.mid(0, remaining)) {
                // A file delivered as bytes may have no path, and then brings its own name.
                const QString name = file.path.isEmpty() ? file.name : pickedFileName(file.path);
                const std::optional<QByteArray> bytes = readPicked(file);
                if (!bytes) {
                    showMessage(name + kTooLargeSuffix);
                    continue;
                }
                added.append(PreviewImage{*bytes, name, file.path});
            }
        }
        if (!self || added.isEmpty() || !Navigator::isShown(this))
            co_return;
        // The preview gets old and new images together and opens on the first new one: with 3
        // images present that is index 3. m_images itself is unchanged until the result arrives.
        const int start = int(m_images.size());
        auto reviewing = ImagePreviewScreen::open(this, m_images + added, start);
        const std::optional<QList<PreviewImage>> kept = co_await std::move(reviewing);
        // Back from the preview drops the new photos.
        if (self && kept && Navigator::isShown(self))
            setImages(*kept);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled task is not a failed pick: it is thrown on to the awaiting caller before a
    // message could be shown.
    rethrowIfCancelled(failure);
    if (failure && self) {
        qCInfo(lcUi) << "moment photo pick failed:" << chatFailureDetails(failure);
        showMessage(kCouldNotOpenText);
    }
}

QCoro::Task<> CreateMomentScreen::openImageEditor(int initialIndex)
{
    // Passes a copy of the list, which the other overload holds in its own frame, so a change of
    // m_images during the preview does not reach it.
    co_await openImageEditor(m_images, initialIndex);
}

QCoro::Task<> CreateMomentScreen::openImageEditor(QList<PreviewImage> images, int initialIndex)
{
    if (images.isEmpty() || posting())
        co_return;
    QPointer self(this);
    // The clamp needs a list that is not empty, which the check above ensures; otherwise its upper
    // bound would be -1. With 3 images an index of 7 opens the last one, 2.
    auto reviewing = ImagePreviewScreen::open(this, images, std::clamp(initialIndex, 0, int(images.size()) - 1));
    const std::optional<QList<PreviewImage>> kept = co_await std::move(reviewing);
    if (self && kept && Navigator::isShown(self))
        setImages(*kept);
}

QCoro::Task<> CreateMomentScreen::post()
{
    if (posting())
        co_return;
    QPointer self(this);
    const QString text = m_text->toPlainText().trimmed();
    // Blank text counts as none. Text or an image is needed; music by itself is not enough.
    if (text.isEmpty() && m_images.isEmpty()) {
        showMessage(kEmptyText);
        co_return;
    }
    auto asking = showChoiceDialog(this, QStringLiteral("Post Moment?"), confirmationText(int(m_images.size())),
                                   {DialogChoice{QStringLiteral("Cancel"), false},
                                    DialogChoice{QStringLiteral("Post"), true, true}});
    const QVariant confirmed = co_await std::move(asking);
    // Only a bool that is true confirms. A value of another type, or none, is treated like Cancel.
    if (!self || !Navigator::isShown(self) || confirmed.typeId() != QMetaType::Bool || !confirmed.toBool())
        co_return;
    std::exception_ptr failure;
    try {
        // posting() is still false while the dialog is open, so a second call can get this far;
        // the busy action is what keeps two from running together. queueMoment() takes the text by
        // value, so its frame owns it for the whole wait.
        auto queueing = m_posting->run([this, text] { return queueMoment(text); });
        co_await std::move(queueing);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    // Gone: the moment stays queued (or the failure with the page).
    if (!self || !Navigator::isShown(self))
        co_return;
    if (failure) {
        qCInfo(lcUi) << "moment not queued:" << chatFailureDetails(failure);
        showMessage(momentFailureText(failure));
        co_return;
    }
    if (!m_queued)
        co_return; // a post already on its way: this one was not sent
    // Shown before the pop, while the page still has its place in the navigator. The true handed
    // to the route below tells the opener that a moment was queued.
    showMessage(kQueuedText);
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, true);
}

QCoro::Task<> CreateMomentScreen::queueMoment(QString text)
{
    // Everything needed from the page is copied before the first wait. After it the page may be
    // gone, and the queueing goes on with these copies alone.
    QPointer self(this);
    std::shared_ptr<BackgroundTaskService> tasks = m_tasks ? m_tasks : BackgroundTaskService::shared();
    // Going through a variant accepts an id sent as text or as a number: 42 and "42" give the same
    // string.
    const QString userId = m_user.value(QStringLiteral("id")).toVariant().toString();
    QList<QVariantMap> photos;
    photos.reserve(m_images.size());
    // Only the bytes travel on; an image's name and path stay behind.
    for (const PreviewImage &image : std::as_const(m_images))
        photos.append(QVariantMap{{QStringLiteral("bytes"), image.bytes}});
    const std::optional<QJsonObject> selection = m_music ? std::optional<QJsonObject>(m_music->selection()) : std::nullopt;
    const std::optional<QJsonObject> track = m_music ? std::optional<QJsonObject>(m_music->track) : std::nullopt;
    // The service is initialised for this user before it is given the moment. A failure in either
    // step leaves m_queued false and reaches post() through the busy action.
    auto starting = tasks->initialize(userId);
    co_await std::move(starting);
    auto queueing = tasks->createMoment(std::move(photos), selection, track, text, userId);
    co_await std::move(queueing);
    // The spinner stays while the page leaves.
    if (self)
        m_queued = true;
}

} // namespace nestova
