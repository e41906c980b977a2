/*
 * Lets the user edit one photo: the constructor builds the page and starts decode(), which loads
 * the picture on a worker, while open() pushes the page and awaits its result. The edit itself is
 * a set of plain fields. A control calls a setter, the setter stores the value, and refresh()
 * brings the preview and the controls back in line with the fields. crop() and matrix() turn those
 * fields into a frame and a colour matrix, used alike by the preview and by the export in done().
 * Workers get copies, so the fields are touched on the UI thread alone.
 */
#include "app/screens/shared/photo_edit_screen.h"

#include <QBuffer>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "app/config/campus_palette.h"
#include "app/screens/shared/photo_painter.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/utils/worker_task.h"
#include "app/widgets/app_scaffold.h"
#include "app/utils/image_decoder.h"
#include "engine/log_categories.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kSliderSteps = 1000; // fine enough to move like a continuous slider

QImage decodePhoto(const QByteArray &bytes)
{
    // At most kDecodeWidth wide, whatever its height.
    QImage image = ImageDecoder::decode(bytes, QSize(PhotoEditScreen::kDecodeWidth, PhotoEditScreen::kDecodeWidth * 64),
                                        ImageFit::Contain);
    // Failure leaves the worker as an exception, which decode() catches and turns into
    // kOpenFailed; a null image is never returned.
    if (image.isNull())
        throw std::runtime_error("the photo could not be read");
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

} // namespace

// Ties a labelled slider to an edit field through get and set, so that refresh() can update the
// rows in one loop. The label is also the key by which refresh(), slider() and isRowShown() find a
// row, so a label changed in buildControls() must change in refresh() too.
struct PhotoEditScreen::SliderRow {
    QString label;
    QWidget *row = nullptr;
    QSlider *slider = nullptr;
    double min = 0;
    double max = 1;
    std::function<double()> get;
    std::function<void(double)> set;

    // Brightness runs from -0.5 to 0.5, so 0.25 gives (0.25 + 0.5) / 1 * 1000 = 750. Rounding to
    // the nearest step brings a value made by value() back to the position it came from, so the
    // thumb does not slip while it is dragged.
    int position(double value) const { return int(std::lround((value - min) / (max - min) * kSliderSteps)); }
    // The double factor comes first, so nothing is lost to integer division. The defaults fall
    // exactly on a step, as contrast at 500 gives 0.5 + 1.0 * 500 / 1000 = 1.0; the exact
    // comparisons in hasChanges() depend on that.
    double value(int position) const { return min + (max - min) * position / kSliderSteps; }
};

QList<PhotoEditScreen::CropChoice> PhotoEditScreen::cropChoices()
{
    // A ratio is width over height of the photo before it is turned; nullopt keeps the photo's own
    // shape. The combo box is filled in this order and its index looks the ratio up here.
    return {{QStringLiteral("Original size"), std::nullopt},
            {QStringLiteral("Square"), 1.0},
            {QStringLiteral("Portrait"), 0.8},
            {QStringLiteral("Landscape"), 16.0 / 9.0}};
}

PhotoEditScreen::PhotoEditScreen(QByteArray bytes, QWidget *parent) : QWidget(parent), m_bytes(std::move(bytes))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *bar = new AppBar(kTitle);
    m_resetButton = new QPushButton(QStringLiteral("Reset"));
    m_resetButton->setProperty("variant", "text");
    m_doneButton = new QPushButton(QStringLiteral("Done"));
    m_doneButton->setProperty("variant", "text");
    bar->addActionWidget(m_resetButton);
    bar->addActionWidget(m_doneButton);
    connect(m_resetButton, &QPushButton::clicked, this, &PhotoEditScreen::reset);
    connect(m_doneButton, &QPushButton::clicked, this, [this] { startDetached(done()); });

    // Made before the first refresh(), which calls isBusy() and so needs this object.
    m_exporting = new BusyAction(this);
    connect(m_exporting, &BusyAction::runningChanged, this, [this] { refresh(); });
    m_body = new ScreenBase;
    m_body->setSkeleton(SkeletonLayout::media, 2, true);
    // The photo's own bytes do not change, so trying again cannot help: a photo that does not
    // open shows its sentence alone.
    m_body->setEmptyText(kOpenFailed);
    m_body->emptyView()->setProperty("textStyle", "body");

    m_editor = new QWidget;
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(0);
    m_preview = new PhotoPainter;
    editor->addWidget(m_preview, 1);
    m_message = new QLabel;
    m_message->setWordWrap(true);
    m_message->setProperty("textStyle", "error");
    m_message->setContentsMargins(16, 8, 16, 0);
    editor->addWidget(m_message);
    m_busyBar = new SkeletonLoadingBar(8);
    editor->addWidget(m_busyBar);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(kPanelHeight);
    m_panel = new QWidget;
    // Creates the chips, rows, crop box and rotate button that the addControl calls below hand to
    // m_exporting, so it has to run before them.
    buildControls(m_panel);
    scroll->setWidget(m_panel);
    editor->addWidget(scroll);

    m_editor->setParent(m_body);
    // Hidden explicitly, or it would appear together with m_body, over the loading placeholder,
    // before there is a photo.
    m_editor->hide();

    // Every control waits while the edit exports.
    for (QWidget *control : std::initializer_list<QWidget *>{m_resetButton, m_doneButton, m_rotateButton, m_cropBox})
        m_exporting->addControl(control);
    for (QToolButton *chip : std::as_const(m_chips))
        m_exporting->addControl(chip);
    for (SliderRow *row : std::as_const(m_rows))
        m_exporting->addControl(row->slider);

    m_scaffold = new AppScaffold(m_body, this);
    m_scaffold->setAppBar(bar);
    layout->addWidget(m_scaffold);
    // With neither image nor error yet, this shows the loading placeholder. It reads the preview,
    // chips, rows and crop box, so it can run only once they exist.
    refresh();
    startDetached(decode());
}

// The rows are plain structs outside Qt's parent tree and have to be freed by hand; their widgets
// belong to the panel.
PhotoEditScreen::~PhotoEditScreen() { qDeleteAll(m_rows); }

// The answer travels as a QVariant: close() puts a QByteArray in it, and a result of another type
// or none at all becomes nullopt. A context without a navigator gives nullopt as well.
QCoro::Task<std::optional<QByteArray>> PhotoEditScreen::open(const QWidget *context, QByteArray bytes)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto *page = new PhotoEditScreen(std::move(bytes));
    // Should the guard below be asked after the page is gone, the cleared pointer makes it allow
    // the pop.
    QPointer<PhotoEditScreen> guarded(page);
    auto pushing = navigator->push(page, QStringLiteral("PhotoEditScreen"));
    // Leaving is refused while an export runs (a guard is kept by the page's route, which exists
    // once the push has started).
    navigator->setPopGuard(page, std::function<bool()>([guarded] { return !guarded || !guarded->isBusy(); }));
    const QVariant result = co_await std::move(pushing);
    if (!result.isValid() || result.typeId() != QMetaType::QByteArray)
        co_return std::nullopt;
    co_return result.toByteArray();
}

// Builds the panel from top to bottom and fills m_chips and m_rows. The sliders and chips get no
// values here; the refresh() at the end of the constructor sets them.
void PhotoEditScreen::buildControls(QWidget *panel)
{
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(6);

    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::of(this);
    auto *chipRow = new QWidget;
    ThemeFollower::styleSheet(chipRow, [](const MaterialTheme &theme) {
        return QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; padding: 0 12px; min-height: 32px; }")
            .arg(ThemeStyle::css(CampusPalette::fromTheme(theme).border()));
    });
    auto *chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    for (const QString &name : photoFilterNames()) {
        auto *chip = new QToolButton;
        // Qt reads a single ampersand in button text as a shortcut mark, so "A&B" would lose it.
        // The untouched name goes into the property, where refresh() compares it with m_filter.
        chip->setText(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        chip->setProperty("filter", name);
        chip->setCheckable(true);
        chip->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // A click toggles a checkable button by itself, so clicking the active filter unchecks it;
        // the refresh() in setFilter() checks it again and unchecks the others.
        connect(chip, &QToolButton::clicked, this, [this, name] { setFilter(name); });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    auto *chipScroll = new QScrollArea;
    chipScroll->setWidget(chipRow);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Measured after the loop, since the size hint has to include the chips.
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 12);
    layout->addWidget(chipScroll);

    // The reference captures last only as long as this method. What is kept longer, the row's two
    // functions and the slider's connection, captures this or the row pointer by value.
    auto addRow = [&](const QString &label, double min, double max, std::function<double()> get,
                      std::function<void(double)> set) {
        auto *row = new SliderRow{label, new QWidget, new QSlider(Qt::Horizontal), min, max, std::move(get), std::move(set)};
        auto *rowLayout = new QHBoxLayout(row->row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *text = new QLabel(label);
        text->setProperty("textStyle", "body");
        text->setMinimumWidth(90);
        rowLayout->addWidget(text);
        row->slider->setRange(0, kSliderSteps);
        row->slider->setAccessibleName(label);
        rowLayout->addWidget(row->slider, 1);
        // refresh() sets the value with the slider's signals blocked: only the user's moves land.
        connect(row->slider, &QSlider::valueChanged, this, [row](int position) { row->set(row->value(position)); });
        layout->addWidget(row->row);
        m_rows.append(row);
    };
    // The ranges here repeat the clamps in the setters. If a slider reached further than its
    // setter allows, refresh() would pull the thumb back during the drag.
    addRow(QStringLiteral("Intensity"), 0, 1, [this] { return m_intensity; }, [this](double v) { setIntensity(v); });
    addRow(QStringLiteral("Brightness"), -0.5, 0.5, [this] { return m_brightness; }, [this](double v) { setBrightness(v); });
    addRow(QStringLiteral("Contrast"), 0.5, 1.5, [this] { return m_contrast; }, [this](double v) { setContrast(v); });
    addRow(QStringLiteral("Saturation"), 0, 2, [this] { return m_saturation; }, [this](double v) { setSaturation(v); });

    auto *cropRow = new QHBoxLayout;
    auto *cropIcon = new QLabel;
    cropIcon->setPixmap(AppFonts::icon(QStringLiteral("crop"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24).pixmap(24, 24));
    cropRow->addWidget(cropIcon);
    m_cropBox = new QComboBox;
    m_cropBox->setPlaceholderText(QStringLiteral("Original size"));
    for (const CropChoice &choice : cropChoices())
        m_cropBox->addItem(choice.label);
    m_cropBox->setCurrentIndex(-1);
    // activated comes only from the user's choice, so the setCurrentIndex() in refresh() does not
    // lead back here. Choosing the first entry clears the ratio, and refresh() then returns the
    // box to index -1, which shows the placeholder.
    connect(m_cropBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < cropChoices().size())
            setAspectRatio(cropChoices().at(index).ratio);
    });
    cropRow->addWidget(m_cropBox);
    cropRow->addStretch(1);
    m_rotateButton = new QToolButton;
    m_rotateButton->setIcon(AppFonts::icon(QStringLiteral("rotate_right"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24));
    m_rotateButton->setToolTip(QStringLiteral("Rotate"));
    m_rotateButton->setAccessibleName(QStringLiteral("Rotate"));
    connect(m_rotateButton, &QToolButton::clicked, this, &PhotoEditScreen::rotate);
    cropRow->addWidget(m_rotateButton);
    layout->addLayout(cropRow);

    addRow(QStringLiteral("Crop zoom"), 1, 3, [this] { return m_cropZoom; }, [this](double v) { setCropZoom(v); });
    addRow(QStringLiteral("Horizontal"), 0, 1, [this] { return m_horizontal; }, [this](double v) { setHorizontal(v); });
    addRow(QStringLiteral("Vertical"), 0, 1, [this] { return m_vertical; }, [this](double v) { setVertical(v); });
    layout->addStretch(1);
}

QSlider *PhotoEditScreen::slider(const QString &label) const
{
    for (SliderRow *row : m_rows) {
        if (row->label == label)
            return row->slider;
    }
    return nullptr;
}

// isHidden() tells whether the row itself was hidden, so the answer holds even while the editor
// around it is not on screen. An unknown label gives false.
bool PhotoEditScreen::isRowShown(const QString &label) const
{
    for (SliderRow *row : m_rows) {
        if (row->label == label)
            return !row->row->isHidden();
    }
    return false;
}

// The worker gets its own handle on the bytes, and the result lands in locals first, so the page
// may be destroyed during the wait. Afterwards either m_error or m_image is set, and refresh()
// chooses between the sentence and the editor by them.
QCoro::Task<> PhotoEditScreen::decode()
{
    QPointer self(this);
    const QByteArray bytes = m_bytes;
    QImage decoded;
    bool failed = false;
    try {
        // Built before the wait: a lambda temporary inside co_await is destroyed twice by GCC 12.
        QCoro::Task<QImage> decoding = runOnWorker([bytes] { return decodePhoto(bytes); });
        decoded = co_await std::move(decoding);
    } catch (const std::exception &failure) {
        qCWarning(lcMedia) << "could not decode a photo:" << failure.what();
        failed = true;
    }
    if (!self)
        co_return; // the frame goes with `decoded`
    if (failed)
        m_error = kOpenFailed;
    else
        m_image = std::move(decoded);
    refresh();
}

// With no ratio and a zoom of 1, crop() covers the whole photo; the room left over is 0, so a
// position of 0.2 and one of 0.9 both give the same frame.
bool PhotoEditScreen::hasChanges() const
{
    // Intensity and the crop position alone change nothing that shows.
    return m_filter != QLatin1String("Original") || m_brightness != 0.0 || m_contrast != 1.0 || m_saturation != 1.0 ||
           m_aspectRatio.has_value() || m_cropZoom != 1.0 || m_quarterTurns != 0;
}

bool PhotoEditScreen::isBusy() const
{
    return m_exporting->isRunning();
}

QCoro::Task<> PhotoEditScreen::done()
{
    // There is nothing to export until the photo is decoded, and a second call during an export
    // returns at once.
    if (m_image.isNull() || isBusy())
        co_return;
    if (!hasChanges()) {
        // The input goes back byte for byte, whereas an edit is made from the decoded picture, at
        // most kDecodeWidth pixels wide.
        close(m_bytes);
        co_return;
    }
    QPointer self(this);
    // The edit is fixed here, on the UI thread, so the worker never reads the page's fields.
    // crop() and matrix() are what refresh() gives the preview, so both work from the same frame
    // and colours.
    const QImage image = m_image;
    const QRectF rect = crop();
    const ColorMatrix colors = matrix();
    const int turns = m_quarterTurns;
    auto exportEdit = [self, image, rect, colors, turns]() -> QCoro::Task<> {
        std::optional<QByteArray> png;
        try {
            QCoro::Task<QByteArray> exporting = runOnWorker(
                [image, rect, colors, turns] { return exportEditedPhoto(image, rect, colors, turns, kMaxOutputBytes); });
            png = co_await std::move(exporting);
        } catch (const std::exception &failure) {
            qCWarning(lcMedia) << "could not export a photo:" << failure.what();
        }
        if (!self)
            co_return;
        // An empty optional means the worker threw. The page then stays open with its fields as
        // they were, so the user can press Done again.
        if (png) {
            self->close(*png);
            co_return;
        }
        self->m_error = kSaveFailed;
    };
    // Given a name before the wait for the reason noted in decode().
    auto running = m_exporting->run(std::move(exportEdit));
    co_await std::move(running);
}

// The QVariant must hold a QByteArray, since open() checks for that type. This overload hides
// QWidget::close(), so a call without an argument does not compile in this class.
void PhotoEditScreen::close(const QByteArray &result)
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant(result));
}

// These values must match the member initialisers in the header and the tests in hasChanges();
// otherwise a reset page would count as edited.
void PhotoEditScreen::reset()
{
    m_filter = QStringLiteral("Original");
    m_intensity = 1.0;
    m_brightness = 0.0;
    m_contrast = 1.0;
    m_saturation = 1.0;
    m_cropZoom = 1.0;
    m_horizontal = 0.5;
    m_vertical = 0.5;
    m_aspectRatio.reset();
    m_quarterTurns = 0;
    refresh();
}

// The frame is in pixels of the decoded photo before turning. A 1600 x 1200 photo with ratio 1 and
// zoom 2 gives 1200 x 1200, then 600 x 600, and centred positions of 0.5 put it at left 500, top
// 300. Without an image the rectangle is empty.
QRectF PhotoEditScreen::crop() const
{
    const double w = m_image.width();
    const double h = m_image.height();
    if (w <= 0 || h <= 0)
        return {};
    double cw = w;
    double ch = h;
    if (m_aspectRatio) {
        const double r = *m_aspectRatio;
        // Takes the largest frame of the ratio that fits: a photo wider than the ratio keeps its
        // full height, another its full width. For 1600 x 1200 and 16:9, 1.33 is below 1.78, so
        // the frame is 1600 x 900.
        if (w / h > r) {
            cw = r * h;
            ch = h;
        } else {
            cw = w;
            ch = w / r;
        }
    }
    // Dividing both sides by the same zoom keeps the ratio.
    cw /= m_cropZoom;
    ch /= m_cropZoom;
    const double left = (w - cw) * m_horizontal;
    const double top = (h - ch) * m_vertical;
    return QRectF(left, top, cw, ch);
}

ColorMatrix PhotoEditScreen::matrix() const
{
    // Four of the arguments are doubles, so a swapped pair would still compile; contrast comes
    // before intensity here.
    return photoColorMatrix(m_filter, m_brightness, m_contrast, m_intensity, m_saturation);
}

void PhotoEditScreen::setFilter(const QString &filter)
{
    m_filter = filter;
    refresh();
}
void PhotoEditScreen::setIntensity(double value)
{
    m_intensity = std::clamp(value, 0.0, 1.0);
    refresh();
}
void PhotoEditScreen::setBrightness(double value)
{
    m_brightness = std::clamp(value, -0.5, 0.5);
    refresh();
}
void PhotoEditScreen::setContrast(double value)
{
    m_contrast = std::clamp(value, 0.5, 1.5);
    refresh();
}
void PhotoEditScreen::setSaturation(double value)
{
    m_saturation = std::clamp(value, 0.0, 2.0);
    refresh();
}
void PhotoEditScreen::setCropZoom(double value)
{
    // The lower bound of 1 keeps the frame from growing past the photo and the division in crop()
    // away from zero.
    m_cropZoom = std::clamp(value, 1.0, 3.0);
    refresh();
}
void PhotoEditScreen::setHorizontal(double value)
{
    // From 0 to 1 the frame slides from the left edge to the right one without leaving the photo.
    m_horizontal = std::clamp(value, 0.0, 1.0);
    refresh();
}
void PhotoEditScreen::setVertical(double value)
{
    m_vertical = std::clamp(value, 0.0, 1.0);
    refresh();
}
void PhotoEditScreen::setAspectRatio(std::optional<double> ratio)
{
    m_aspectRatio = ratio;
    refresh();
}
void PhotoEditScreen::rotate()
{
    // After 3 comes 0, so four turns count as no change in hasChanges().
    m_quarterTurns = (m_quarterTurns + 1) % 4;
    refresh();
}

// Redraws the page from the fields and is called after each change to them. It must not write an
// edit field itself, or setters and refresh() would feed each other.
void PhotoEditScreen::refresh()
{
    if (m_image.isNull()) {
        if (m_error)
            m_body->showEmpty();
        else
            m_body->showLoading();
    } else {
        m_body->showContent(m_editor);
        m_preview->setPhoto(m_image, crop(), matrix(), m_quarterTurns);
    }
    m_message->setText(m_error.value_or(QString()));
    m_message->setVisible(m_error.has_value());
    m_busyBar->setVisible(isBusy());

    for (QToolButton *chip : m_chips)
        chip->setChecked(chip->property("filter").toString() == m_filter);
    for (SliderRow *row : m_rows) {
        // Without the block, setValue() would send the rounded position back through set: a
        // brightness of 0.1234 sits at step 623 and would be overwritten with 0.123.
        const QSignalBlocker quiet(row->slider);
        row->slider->setValue(row->position(row->get()));
    }
    // The position rows matter only when the frame can be smaller than the photo. Both appear
    // together, even if one direction has no room, as with a square frame at zoom 1.
    const bool framed = m_aspectRatio.has_value() || m_cropZoom > 1.0;
    for (SliderRow *row : m_rows) {
        if (row->label == QLatin1String("Intensity"))
            row->row->setHidden(m_filter == QLatin1String("Original"));
        else if (row->label == QLatin1String("Horizontal") || row->label == QLatin1String("Vertical"))
            row->row->setHidden(!framed);
    }
    int cropIndex = -1;
    const QList<CropChoice> choices = cropChoices();
    for (int i = 0; i < choices.size() && m_aspectRatio; ++i) {
        // Comparing doubles for equality works because the chosen ratio was copied from this same
        // list. With no ratio the loop does not run and the index stays -1.
        if (choices.at(i).ratio == m_aspectRatio)
            cropIndex = i;
    }
    m_cropBox->setCurrentIndex(cropIndex);
}

} // namespace nestova
