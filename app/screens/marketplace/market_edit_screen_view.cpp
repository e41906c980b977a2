// The views of the item editor: the form, the photo strip, the store block and the publish button.
#include "app/screens/marketplace/market_edit_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/config/campus_palette.h"
#include "app/services/business/market_vocabulary.h"
#include "app/utils/number_text.h"
#include "app/utils/price_error.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/market_category_fields.h"
#include "app/widgets/market_city_picker.h"
#include "app/widgets/market_form_heading.h"
#include "app/widgets/market_form_style.h"
#include "app/screens/marketplace/market_location_field.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/page_text.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/tile_close_button.h"
#include "app/utils/image_decoder.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Builds the listing editor's widget tree and keeps it in step with the form's state. buildPage
// creates the sections from top to bottom, with a layout fixed by service or product mode, and
// then copies the stored values into the inputs. User choices go through the screen's setters into
// member values; the rebuild methods redraw the photo strip, the condition list and the store
// block from those members, and updateControls settles what is visible, enabled and worded. The
// first show starts the store load and queues a guard that holds the page open while a save runs.
constexpr int kMarketTileRadius = 14;

// A note under a field's input, above its error line, of at most `maxLines` lines.
QLabel *marketEditorNote(FormField *field, const QString &text, int maxLines)
{
    QLabel *note = plainText(text, "caption", field);
    // The cap is counted in line heights of the note's own font, plus 2 pixels of slack: with a
    // line spacing of 16 and three lines, the note can grow to 50 pixels.
    note->setMaximumHeight(note->fontMetrics().lineSpacing() * maxLines + 2);
    // Index 2 places the note after the field's first two layout entries, so it depends on the
    // order in which FormField fills its layout. The cast also requires that layout to be a
    // QVBoxLayout.
    static_cast<QVBoxLayout *>(field->layout())->insertWidget(2, note);
    return note;
}

// Fills a drop-down from key and label pairs: the label is what the user reads, the key travels as
// item data. Handlers and findData work with the key, so a label can be reworded without touching
// the stored values.
QComboBox *marketEditorCombo(const MarketLabels &entries, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    for (const auto &[key, label] : entries)
        box->addItem(label, key);
    // Qt makes the first item current when it is added to an empty box. Resetting to -1 leaves the
    // box blank, so that it doesn't show a choice that the form's state doesn't hold.
    box->setCurrentIndex(-1);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// The tile picture of picked bytes: decoded at no more than the size it needs.
QImage marketEditorThumbnail(const QByteArray &bytes, int side)
{
    return ImageDecoder::decode(bytes, QSize(side, side), ImageFit::Cover);
}

// One photo of the strip: picked bytes drawn from memory, cropped to fill; a stored photo (or
// bytes that are no picture) through MarketPhoto.
class MarketEditorPhotoTile : public QWidget {
public:
    // Chooses how the tile shows its photo. A null picture, from a stored photo or from bytes that
    // didn't decode, gets a MarketPhoto child covering the tile, with an empty address if there is
    // none; otherwise paintEvent draws the picture itself. The tile is 112 by 112, since the strip
    // height of 120 gives up 8 pixels.
    MarketEditorPhotoTile(const DraftPhoto &photo, const QImage &picture, QWidget *parent) : QWidget(parent), m_picture(picture)
    {
        setObjectName(QStringLiteral("marketPhotoTile"));
        setFixedSize(MarketEditScreen::kTileWidth, MarketEditScreen::kStripHeight - 8);
        if (m_picture.isNull()) {
            auto *stored = new MarketPhoto(photo.url.value_or(QString()), this);
            stored->setCornerRadius(kMarketTileRadius);
            stored->setGeometry(rect());
            // The child covers the whole tile, so it lets mouse events through to the tile below
            // it. The close button is added to the tile later and therefore lies above the photo.
            stored->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }

protected:
    // Draws only tiles that hold a decoded picture; in the others the MarketPhoto child does the
    // painting.
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kMarketTileRadius, kMarketTileRadius);
        painter.setClipPath(clip);
        const QSizeF source = m_picture.size();
        // The larger of the two ratios makes the picture fill both sides, and the overflow is
        // cropped evenly. A 200 by 100 picture in the 112 by 112 tile gets the scale 1.12 and is
        // drawn 224 by 112 from x = -56, so 56 pixels fall outside the clip on the left and on the
        // right.
        const double scale = std::max(width() / source.width(), height() / source.height());
        const QSizeF shown = source * scale;
        painter.drawImage(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), m_picture);
    }

private:
    QImage m_picture;
};

// The last tile: an add-photo icon over its text.
class MarketEditorAddTile : public QAbstractButton {
public:
    explicit MarketEditorAddTile(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("addPhotosTile"));
        setFixedSize(MarketEditScreen::kTileWidth, MarketEditScreen::kStripHeight - 8);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Paints the whole button, since QAbstractButton draws nothing of its own. Focus gives a
    // thicker border in the primary colour, a press changes the fill, and a disabled tile gets
    // muted ink. The caption comes from text(), which updateControls switches while photos are
    // being picked.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const CampusPalette palette = CampusPalette::of(this);
        const ColorScheme &scheme = ThemeScope::of(this).scheme;
        const QColor ink = QColor::fromRgba(isEnabled() ? scheme.primary : palette.muted());
        painter.setPen(QPen(QColor::fromRgba(hasFocus() ? scheme.primary : scheme.outlineVariant), hasFocus() ? 2 : 1));
        painter.setBrush(QColor::fromRgba(isDown() ? palette.chrome() : scheme.surfaceContainerLowest));
        // The half-pixel inset puts a one-pixel border on whole pixels and keeps it inside the
        // tile.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kMarketTileRadius, kMarketTileRadius);
        painter.setPen(ink);
        painter.setFont(AppFonts::iconFont(28));
        painter.drawText(QRect(0, 22, width(), 32), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("add_photo_alternate")));
        painter.setFont(font());
        painter.drawText(QRect(4, 62, width() - 8, 24), Qt::AlignCenter, text());
    }
};

} // namespace

// Finds the form field that wraps an input by comparing pointers. Gives null for a null input,
// before the form exists, and for an input that was never put in a field, such as the stock edit
// in a service form.
FormField *MarketEditScreen::fieldOf(QWidget *input) const
{
    if (!input || !m_form)
        return nullptr;
    for (FormField *field : m_form->fields())
        if (field->input() == input)
            return field;
    return nullptr;
}

// Reads the wording back from the label, so it matches what updateControls last wrote; empty until
// the label is built.
QString MarketEditScreen::publishText() const
{
    return m_publishLabel ? m_publishLabel->text() : QString();
}

// Builds the page once. The category, subcategory, audience, city, campus, pin, pricing and
// delivery members must hold their starting values before this runs, because the pickers and
// drop-downs are set from them here. Service type, pricing and delivery boxes exist only in a
// service form and the category fields only in a product form; the pointers of the other mode stay
// null, so code that uses them must check.
void MarketEditScreen::buildPage()
{
    const bool service = serviceForm();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    m_scroll = CentredColumn::scrolling(kMaxFormWidth, &column);
    m_scroll->setObjectName(QStringLiteral("marketEditorScroll"));
    m_scrollController = new CampusScrollController;
    m_scrollController->attach(m_scroll);
    column->setSpacing(14);
    // The scrolling column hands back its layout; the widget that carries it becomes the parent of
    // the page's fields.
    QWidget *body = column->parentWidget();
    auto *scaffold = new AppScaffold(new MarketFormStyle(m_scroll), this);
    const QString title = isEditing() ? (service ? QStringLiteral("Edit service") : QStringLiteral("Edit product"))
                                      : (service ? QStringLiteral("Offer a service") : QStringLiteral("Sell an item"));
    m_appBar = new AppBar(title);
    scaffold->setAppBar(m_appBar);
    outer->addWidget(scaffold);
    m_form = new FormState(this);

    // 1. The opening lines.
    auto *heading = plainText(service ? QStringLiteral("Service details") : QStringLiteral("Product details"), "title", body);
    heading->setObjectName(QStringLiteral("marketEditorHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(plainText(QStringLiteral("Add photos and a few details. Customers can message you here."), "muted", body));

    // 2. Photos.
    column->addWidget(buildPhotoSection(body));

    // 3–5. Details.
    column->addWidget(new MarketFormHeading(QStringLiteral("Details"), std::nullopt, body));
    m_title = new QLineEdit(body);
    m_title->setObjectName(QStringLiteral("marketTitle"));
    m_title->setMaxLength(kMaxTitle);
    m_title->setPlaceholderText(service ? QStringLiteral("e.g. Laptop repairs or tutoring") : QStringLiteral("e.g. Samsung Galaxy A15"));
    column->addWidget(new FormField(m_form, service ? QStringLiteral("Service name") : QStringLiteral("Item title"), m_title,
                                    &MarketEditScreen::titleError, body));
    if (service) {
        const MarketLabels *types = marketSubcategoriesOf(QStringLiteral("services"));
        m_serviceType = marketEditorCombo(types ? *types : MarketLabels(), body);
        m_serviceType->setObjectName(QStringLiteral("serviceType"));
        // The check ignores the text it is given and looks at m_subcategory, the value the form
        // keeps. The value reader below hands out the same member, so field and check agree even
        // when the box shows nothing.
        auto *typeField = new FormField(m_form, QStringLiteral("Service type"), m_serviceType,
                                        [this](const QString &) -> std::optional<QString> {
                                            if (!m_subcategory)
                                                return QStringLiteral("Choose a service type");
                                            return std::nullopt;
                                        }, body);
        typeField->setValueReader([this] { return m_subcategory.value_or(QString()); });
        // The activated signal comes only from a user's choice. Setting the index from code, as
        // the end of this method does, therefore doesn't run the setter; the other drop-downs
        // built here rely on the same thing.
        connect(m_serviceType, &QComboBox::activated, this,
                [this](int index) { setSubcategory(m_serviceType->itemData(index).toString()); });
        column->addWidget(typeField);
    } else {
        // The three callbacks lead back into this screen's setters, so the category widget reports
        // choices while the members here remain the form's values.
        m_categoryFields = marketCategoryFields(
            m_form, m_category, m_subcategory, m_audience, [this](std::optional<QString> v) { setCategory(std::move(v)); },
            [this](std::optional<QString> v) { setSubcategory(std::move(v)); },
            [this](std::optional<QString> v) { setAudience(std::move(v)); });
        column->addWidget(m_categoryFields);
    }

    // 6–7. Price and availability.
    column->addWidget(new MarketFormHeading(QStringLiteral("Price & availability"), std::nullopt, body));
    if (service) {
        m_pricingBox = marketEditorCombo({{QStringLiteral("fixed"), QStringLiteral("Fixed price")},
                                          {QStringLiteral("from"), QStringLiteral("Starting from")},
                                          {QStringLiteral("hourly"), QStringLiteral("Per hour")},
                                          {QStringLiteral("quote"), QStringLiteral("Ask for a quote")}},
                                         body);
        m_pricingBox->setObjectName(QStringLiteral("servicePricing"));
        connect(m_pricingBox, &QComboBox::activated, this,
                [this](int index) { setPricingType(m_pricingBox->itemData(index).toString()); });
        column->addWidget(new FormField(m_form, QStringLiteral("Service pricing"), m_pricingBox, {}, body));
        m_deliveryBox = marketEditorCombo({{QStringLiteral("visit"), QStringLiteral("Customers visit me")},
                                           {QStringLiteral("mobile"), QStringLiteral("I travel to customers")},
                                           {QStringLiteral("online"), QStringLiteral("Online")}},
                                          body);
        m_deliveryBox->setObjectName(QStringLiteral("serviceDelivery"));
        connect(m_deliveryBox, &QComboBox::activated, this,
                [this](int index) { setServiceDelivery(m_deliveryBox->itemData(index).toString()); });
        column->addWidget(new FormField(m_form, QStringLiteral("How you provide the service"), m_deliveryBox, {}, body));
    }
    // Made in both modes, although only a service with travel to customers shows it. That lets the
    // filling code and updateControls use the field without a null check.
    m_area = new QLineEdit(body);
    m_area->setObjectName(QStringLiteral("serviceArea"));
    m_area->setMaxLength(kMaxArea);
    // A hidden field is still part of the form, so the check has to pass by itself whenever the
    // area isn't asked for; otherwise publishing would stop at an error the user can't see.
    m_areaField = new FormField(m_form, QStringLiteral("Area served"), m_area, [this](const QString &text) -> std::optional<QString> {
        if (!serviceForm() || m_serviceDelivery != QLatin1String("mobile"))
            return std::nullopt;
        return areaError(text);
    }, body);
    column->addWidget(m_areaField);

    // 8. Stock or duration: two text fields, the form shows the one of its mode.
    m_stock = new QLineEdit(QStringLiteral("1"), body);
    m_stock->setObjectName(QStringLiteral("stock"));
    m_duration = new QLineEdit(body);
    m_duration->setObjectName(QStringLiteral("duration"));
    // The hint only selects a digit keyboard where the platform has one. Other text can still be
    // typed or pasted, so the validators have to check it.
    for (QLineEdit *edit : {m_stock, m_duration})
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
    (service ? m_stock : m_duration)->hide();
    // Only the edit of the current mode becomes a field, with the validator that belongs to it, so
    // the form never checks the hidden one.
    auto *stockField = new FormField(m_form, service ? QStringLiteral("Appointment duration (minutes)") : QStringLiteral("Available stock"),
                                     service ? m_duration : m_stock,
                                     service ? &MarketEditScreen::durationError : &MarketEditScreen::stockError, body);
    marketEditorNote(stockField,
                     service ? QStringLiteral("Optional. Blank uses your default appointment length for this service.")
                             : QStringLiteral("Units available for new orders. Confirmed orders have already reserved their units."),
                     3);
    column->addWidget(stockField);

    // 9. Contact.
    m_contact = new QLineEdit(body);
    m_contact->setObjectName(QStringLiteral("contactPhone"));
    m_contact->setMaxLength(kMaxPhone);
    m_contact->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // The action starts with an empty icon; the theme follower below gives it one in the theme's
    // colour, and draws it again when the theme changes.
    QAction *phoneIcon = m_contact->addAction(QIcon(), QLineEdit::LeadingPosition);
    ThemeFollower::follow(m_contact, [phoneIcon](const MaterialTheme &theme) {
        phoneIcon->setIcon(AppFonts::icon(QStringLiteral("phone"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 20));
    });
    auto *contactField = new FormField(m_form, QStringLiteral("Public contact number (optional)"), m_contact,
                                       &MarketEditScreen::contactError, body);
    marketEditorNote(contactField, QStringLiteral("Shown to customers. Linked store numbers are also available."), 2);
    column->addWidget(contactField);

    // 10–11. Price and condition.
    m_priceRow = new QWidget(body);
    auto *priceLayout = new QHBoxLayout(m_priceRow);
    priceLayout->setContentsMargins(0, 0, 0, 0);
    priceLayout->setSpacing(12);
    m_price = new QLineEdit(m_priceRow);
    m_price->setObjectName(QStringLiteral("price"));
    m_price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // In a service form with quote pricing the price row is hidden, so the check passes whatever
    // the edit holds. In every other case the price text is checked.
    priceLayout->addWidget(new FormField(m_form, QStringLiteral("Price (USD)"), m_price, [this](const QString &text) -> std::optional<QString> {
        if (serviceForm() && m_pricingType == QLatin1String("quote"))
            return std::nullopt;
        return priceError(text);
    }, m_priceRow), 1, Qt::AlignTop);
    // Left empty here: rebuildConditionBox fills it at the end of this method and selects the
    // current condition.
    m_conditionBox = new QComboBox(m_priceRow);
    m_conditionBox->setObjectName(QStringLiteral("condition"));
    m_conditionBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A condition is required only for a product in a category that needs one, the same test by
    // which updateControls shows the field. The two must stay alike, or a hidden field could block
    // publishing.
    auto *conditionField = new FormField(m_form, QStringLiteral("Condition"), m_conditionBox, [this](const QString &) -> std::optional<QString> {
        if (!serviceForm() && marketNeedsCondition(m_category.value_or(QString())) && !m_condition)
            return QStringLiteral("Choose condition");
        return std::nullopt;
    }, m_priceRow);
    conditionField->setValueReader([this] { return m_condition.value_or(QString()); });
    m_conditionField = conditionField;
    connect(m_conditionBox, &QComboBox::activated, this,
            [this](int index) { setCondition(m_conditionBox->itemData(index).toString()); });
    priceLayout->addWidget(conditionField, 1, Qt::AlignTop);
    column->addWidget(m_priceRow);
    // Starts without text; updateControls words it for the current pricing type.
    m_priceNote = plainText(QString(), "caption", body);
    m_priceNote->setObjectName(QStringLiteral("priceNote"));
    column->addWidget(m_priceNote);

    // 12–17. Location and store.
    column->addWidget(new MarketFormHeading(QStringLiteral("Location"), QStringLiteral("Help nearby customers find your listing."), body));
    m_cityPicker = marketCityPicker(m_form, m_city, [this](std::optional<QString> city) { setCity(std::move(city)); });
    column->addWidget(m_cityPicker);
    CampusDiscoveryPicker::Config campus;
    campus.institutionId = m_institutionId;
    campus.showCity = false;
    campus.showInstitution = true;
    campus.anyInstitutionLabel = QStringLiteral("All campuses");
    campus.includeAllCategories = false;
    // The campus goes straight into its member without a setter, because nothing that
    // updateControls shows depends on it. The picker's second value is ignored.
    m_campusPicker = new CampusDiscoveryPicker(campus, [this](std::optional<QString> institutionId, std::optional<QString>) {
        m_institutionId = std::move(institutionId);
    }, body);
    column->addWidget(m_campusPicker);
    m_locationBlock = new QWidget(body);
    auto *locationLayout = new QVBoxLayout(m_locationBlock);
    locationLayout->setContentsMargins(0, 0, 0, 0);
    locationLayout->setSpacing(6);
    m_locationField = new MarketLocationField(m_location, [this](std::optional<LatLng> pin) { setLocation(pin); }, true, false,
                                              m_locationBlock);
    locationLayout->addWidget(m_locationField);
    m_storeLocation = new QPushButton(QStringLiteral("Use store location"), m_locationBlock);
    m_storeLocation->setObjectName(QStringLiteral("useStoreLocation"));
    m_storeLocation->setProperty("variant", "text");
    connect(m_storeLocation, &QPushButton::clicked, this, &MarketEditScreen::useStoreLocation);
    locationLayout->addWidget(m_storeLocation, 0, Qt::AlignLeft);
    column->addWidget(m_locationBlock);

    m_storeLoading = new SkeletonLoadingBar(8, body);
    m_storeLoading->setObjectName(QStringLiteral("storeLoading"));
    column->addWidget(m_storeLoading);
    m_storeErrorRow = new FailureView(FailureView::Form::box, kStoreError, body);
    connect(m_storeErrorRow, &FailureView::retryRequested, this, [this] { startDetached(loadStore()); });
    column->addWidget(m_storeErrorRow);
    m_storeBox = new QComboBox(body);
    m_storeBox->setObjectName(QStringLiteral("store"));
    // The box takes its width from 12 characters and not from its longest entry, so a long store
    // name can't push the form wider than the page.
    m_storeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_storeBox->setMinimumContentsLength(12);
    m_storeBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The entry "No store" carries an empty string as its key. It is turned into an absent value
    // here, so that m_storeId never receives an empty id from this box.
    connect(m_storeBox, &QComboBox::activated, this, [this](int index) {
        const QString id = m_storeBox->itemData(index).toString();
        setStoreId(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    m_storeField = new FormField(m_form, QStringLiteral("Store"), m_storeBox, {}, body);
    column->addWidget(m_storeField);

    // 18–19. Description.
    column->addWidget(new MarketFormHeading(QStringLiteral("Description"),
                                            QStringLiteral("Include what customers should know before getting in touch."), body));
    m_about = new QPlainTextEdit(body);
    m_about->setObjectName(QStringLiteral("about"));
    m_about->setPlaceholderText(QStringLiteral("Include sizes, specifications, what is included and any faults."));
    const int line = m_about->fontMetrics().lineSpacing();
    // The box grows from four to eight lines of text, with 34 pixels for its frame and margins: a
    // line spacing of 20 gives heights from 114 to 194.
    m_about->setMinimumHeight(4 * line + 34);
    m_about->setMaximumHeight(8 * line + 34);
    // QPlainTextEdit has no maximum length, so the limit is kept by hand. Setting the shortened
    // text raises textChanged again; that inner call finds exactly 5000 characters and stops. The
    // cursor goes to the end because setPlainText moves it to the start.
    connect(m_about, &QPlainTextEdit::textChanged, this, [this] {
        if (m_about->toPlainText().size() > kMaxAbout) {
            m_about->setPlainText(m_about->toPlainText().left(kMaxAbout));
            m_about->moveCursor(QTextCursor::End);
        }
    });
    column->addWidget(new FormField(m_form, QStringLiteral("About"), m_about, &MarketEditScreen::aboutError, body));

    // 20. Publish.
    m_publish = new QPushButton(body);
    m_publish->setObjectName(QStringLiteral("marketPublish"));
    m_publish->setProperty("variant", "filled");
    m_publish->setMinimumHeight(48);
    m_publish->setCursor(Qt::PointingHandCursor);
    // The button's content is a layout of its own, not the button's text, so that icon and loading
    // indicator can take each other's place beside the label. The stretches on both sides keep the
    // group centred.
    auto *publishLayout = new QHBoxLayout(m_publish);
    publishLayout->setContentsMargins(16, 0, 16, 0);
    publishLayout->setSpacing(8);
    publishLayout->addStretch();
    m_publishIcon = new QLabel(AppFonts::iconGlyph(QStringLiteral("storefront")), m_publish);
    m_publishIcon->setFont(AppFonts::iconFont(20));
    publishLayout->addWidget(m_publishIcon);
    m_publishIndicator = new ButtonLoadingIndicator(QStringLiteral("Loading"), qRgb(255, 255, 255), m_publish);
    m_publishIndicator->setFixedSize(18, 18);
    publishLayout->addWidget(m_publishIndicator);
    m_publishLabel = new QLabel(m_publish);
    m_publishLabel->setObjectName(QStringLiteral("marketPublishLabel"));
    publishLayout->addWidget(m_publishLabel);
    publishLayout->addStretch();
    // Without this the icon and the label would be the targets of clicks that are meant for the
    // button around them.
    for (QLabel *label : {m_publishIcon, m_publishLabel})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Must come after the icon and the label are created, because the callback styles both through
    // their members.
    ThemeFollower::follow(m_publish, [this](const MaterialTheme &theme) {
        const QString ink = QStringLiteral("color: %1; background: transparent;").arg(ThemeStyle::css(theme.scheme.onPrimary));
        m_publishIcon->setStyleSheet(ink);
        m_publishLabel->setStyleSheet(ink + QStringLiteral(" font-weight: 600;"));
    });
    connect(m_publish, &QPushButton::clicked, this, [this] { startDetached(publish()); });
    column->addWidget(m_publish);
    column->addStretch();

    // Wheel handling is added to every drop-down that exists at this point, including those inside
    // the category fields and the city picker, so it must run after all sections are built.
    for (QComboBox *box : m_scroll->widget()->findChildren<QComboBox *>())
        box->installEventFilter(this);
    // The campus drop-down comes once the institutions are loaded.
    m_campusPicker->installEventFilter(this);

    // The values of an edited item.
    if (m_item) {
        m_title->setText(m_item->title);
        m_about->setPlainText(m_item->description);
        m_price->setText(decimalText(m_item->price));
        m_stock->setText(QString::number(m_item->stockQuantity));
        m_duration->setText(m_item->durationMinutes ? QString::number(*m_item->durationMinutes) : QString());
        m_area->setText(m_item->serviceArea.value_or(QString()));
        m_contact->setText(m_item->contactPhone.value_or(QString()));
    }
    // findData gives -1 for a key that isn't in the list. The box is then blank while the member
    // keeps its value.
    if (m_serviceType && m_subcategory)
        m_serviceType->setCurrentIndex(m_serviceType->findData(*m_subcategory));
    if (m_pricingBox)
        m_pricingBox->setCurrentIndex(m_pricingBox->findData(m_pricingType));
    if (m_deliveryBox)
        m_deliveryBox->setCurrentIndex(m_deliveryBox->findData(m_serviceDelivery));
    // These run last because they need the finished page: the photo and store rebuilds end in
    // updateControls, which sets the first visibility, texts and enabled states.
    rebuildConditionBox();
    rebuildPhotos();
    rebuildStoreBlock();
}

// Builds the heading, the sideways scrolling strip and the error line, all still empty;
// rebuildPhotos supplies the texts and the tiles.
QWidget *MarketEditScreen::buildPhotoSection(QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_photoHeading = plainText(QString(), "subtitle", section);
    m_photoHeading->setObjectName(QStringLiteral("marketPhotoHeading"));
    layout->addWidget(m_photoHeading);
    auto *strip = new QScrollArea(section);
    strip->setObjectName(QStringLiteral("marketPhotoStrip"));
    strip->setFixedHeight(kStripHeight);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->viewport()->setAutoFillBackground(false);
    // Created without a parent, because the scroll area takes ownership of it in setWidget.
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("marketPhotoTiles"));
    m_strip->setAutoFillBackground(false);
    auto *tiles = new QHBoxLayout(m_strip);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(10);
    // This stretch stays the last entry of the layout for good. It keeps a few tiles at the left,
    // and rebuildPhotos counts on it being there.
    tiles->addStretch();
    strip->setWidget(m_strip);
    layout->addWidget(strip);
    m_photoError = plainText(QString(), "error", section);
    m_photoError->setObjectName(QStringLiteral("marketPhotoError"));
    layout->addWidget(m_photoError);
    return section;
}

// Throws away the tiles and makes new ones from m_photos, so it must run after each change to that
// list. It also refreshes the count in the heading and the photo error, then calls updateControls,
// because the new tiles need their enabled state and the add tile its text.
void MarketEditScreen::rebuildPhotos()
{
    if (!m_strip)
        return;
    m_photoHeading->setText(QString::fromUtf8("Photos \u00b7 %1 / %2").arg(m_photos.size()).arg(kMaxPhotos));
    auto *layout = static_cast<QHBoxLayout *>(m_strip->layout());
    // A focused tile that goes would hand the focus to the next field, and the page would
    // scroll to it: the focus stays in the strip instead.
    QWidget *focused = QApplication::focusWidget();
    const bool focusInStrip = focused && m_strip->isAncestorOf(focused);
    if (focusInStrip)
        focused->clearFocus();
    // Stops at one entry, which is the stretch. takeAt gives up the layout item but not its
    // widget, so the two are released separately.
    while (layout->count() > 1) {
        QLayoutItem *item = layout->takeAt(0);
        if (QWidget *widget = item->widget()) {
            // A tile's own close button may be what asked for this.
            widget->hide();
            widget->setObjectName(QString());
            for (QWidget *child : widget->findChildren<QWidget *>())
                child->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
    // The old add tile is about to be deleted. With a full set of photos no new one is made, and
    // the pointer must not keep the old address.
    m_addTile = nullptr;
    // Pictures are decoded for at least twice the tile width: 224 pixels at a device ratio of 1 or
    // 2, and 336 at a ratio of 3.
    const int side = int(kTileWidth * std::max<qreal>(2.0, devicePixelRatioF()));
    int at = 0;
    for (int i = 0; i < int(m_photos.size()); ++i) {
        const DraftPhoto &photo = m_photos.at(i);
        QImage picture;
        if (photo.bytes)
            picture = marketEditorThumbnail(*photo.bytes, side);
        auto *tile = new MarketEditorPhotoTile(photo, picture, m_strip);
        auto *close = new TileCloseButton(QStringLiteral("Remove photo %1").arg(i + 1), 28, tile);
        close->setEnabled(!isSaving());
        // The index is fixed when the button is made. It stays right only because every rebuild
        // replaces all the buttons: after photo 0 of three is removed, the former photo 1 gets a
        // new button that carries 0.
        connect(close, &QAbstractButton::clicked, this, [this, i] { removePhoto(i); });
        layout->insertWidget(at++, tile);
    }
    // The add tile exists only while a slot is free, so with 10 photos m_addTile stays null and
    // its users must check.
    if (m_photos.size() < kMaxPhotos) {
        m_addTile = new MarketEditorAddTile(m_strip);
        m_addTile->setAccessibleName(QStringLiteral("Add photos"));
        connect(m_addTile, &QAbstractButton::clicked, this, [this] { startDetached(pick()); });
        layout->insertWidget(at++, m_addTile);
    }
    if (focusInStrip && m_addTile)
        m_addTile->setFocus(Qt::OtherFocusReason);
    m_photoError->setText(m_photoErrorText.value_or(QString()));
    m_photoError->setVisible(m_photoErrorText.has_value());
    updateControls();
}

// Fills the list anew and selects the entry of m_condition, or none. The field is told explicitly,
// because selecting an entry from code doesn't send the activated signal.
void MarketEditScreen::rebuildConditionBox()
{
    if (!m_conditionBox)
        return;
    m_conditionBox->clear();
    for (const auto &[key, label] : marketConditionLabels())
        m_conditionBox->addItem(label, key);
    m_conditionBox->setCurrentIndex(m_condition ? m_conditionBox->findData(*m_condition) : -1);
    if (FormField *field = fieldOf(m_conditionBox))
        field->noteValueChanged();
}

// Shows the state of the store load: a loading bar while a ticket is out, the failure box while
// there is an error text, and the drop-down once the list has stores. None of this changes
// m_storeId.
void MarketEditScreen::rebuildStoreBlock()
{
    if (!m_storeBox)
        return;
    m_storeLoading->setVisible(isLoadingStores());
    m_storeErrorRow->setVisible(m_storeErrorText.has_value());
    if (m_storeErrorText)
        m_storeErrorRow->setMessage(*m_storeErrorText);
    m_storeBox->clear();
    m_storeBox->addItem(QStringLiteral("No store"), QString());
    // Position 0 is "No store" and remains the choice when the selected id isn't in the list. With
    // stores A and B and B selected, the box holds three entries when B is added, so the position
    // becomes 2.
    int shown = 0;
    for (const MarketStore &store : std::as_const(m_stores)) {
        m_storeBox->addItem(store.name, store.id);
        if (m_storeId && store.id == *m_storeId)
            shown = m_storeBox->count() - 1;
    }
    m_storeBox->setCurrentIndex(shown);
    m_storeField->setVisible(!m_stores.isEmpty());
    updateControls();
}

// Derives visibility, wording and enabled state from the members alone, so it can be called after
// any change and as often as needed. Setters that alter the mode, the pricing, the delivery or the
// pin depend on it to make the change visible.
void MarketEditScreen::updateControls()
{
    // The publish button belongs to the last section, so once it exists the controls above it
    // exist too, and those made in both modes are used below without a check.
    if (!m_publish)
        return;
    const bool saving = isSaving();
    const bool picking = isPicking();
    // A focused control that is disabled hands the focus to the next one, and the page would
    // scroll to it: while busy the page itself holds the focus.
    if (saving || picking) {
        QWidget *focused = QApplication::focusWidget();
        if (focused && isAncestorOf(focused))
            setFocus(Qt::OtherFocusReason);
    }
    const bool service = serviceForm();
    // Both flags include the service test, so a product form keeps its price and location whatever
    // the pricing and delivery members hold.
    const bool quote = service && m_pricingType == QLatin1String("quote");
    const bool online = service && m_serviceDelivery == QLatin1String("online");

    // The list contains null pointers for the boxes that the current mode doesn't have; the check
    // inside the loop skips them.
    for (QWidget *control : std::initializer_list<QWidget *>{m_title, m_serviceType, m_pricingBox, m_deliveryBox, m_area, m_stock, m_duration,
                                                              m_contact, m_price, m_conditionBox, m_storeBox, m_about,
                                                              m_storeLocation})
        if (control)
            control->setEnabled(!saving);
    if (m_categoryFields)
        m_categoryFields->setFieldsEnabled(!saving);
    m_cityPicker->setFieldsEnabled(!saving);

    // Hiding doesn't take a field out of the form. The validators in buildPage repeat the
    // conditions for area, price and condition, so a change here needs the same change there.
    m_areaField->setVisible(service && m_serviceDelivery == QLatin1String("mobile"));
    m_priceRow->setVisible(!quote);
    m_conditionField->setVisible(!service && marketNeedsCondition(m_category.value_or(QString())));
    m_priceNote->setText(quote ? QStringLiteral("Customers will contact you for a quote.")
                         : service && m_pricingType == QLatin1String("hourly")
                             ? QStringLiteral("Price per hour. Describe what is included in About.")
                         : service ? QStringLiteral("Price per service. Describe what is included in About.")
                                   : QStringLiteral("Enter 0 if this listing is free."));

    m_locationBlock->setVisible(!online);
    // The pin is handed over on every refresh, so the field shows m_location no matter which
    // action set it.
    m_locationField->setLocation(m_location);
    m_locationField->setFieldEnabled(!saving);
    m_storeLocation->setVisible(ownStore().has_value());

    if (m_addTile) {
        m_addTile->setText(picking ? QString::fromUtf8("Opening\u2026") : QStringLiteral("Add photos"));
        m_addTile->setEnabled(!saving && !picking);
    }
    // Covers the close buttons of tiles that already exist when saving starts or ends;
    // rebuildPhotos sets the same state on those it creates.
    for (QAbstractButton *close : m_strip->findChildren<QAbstractButton *>(QStringLiteral("removePhoto")))
        close->setEnabled(!saving);

    m_publishLabel->setText(saving ? QString::fromUtf8("Publishing\u2026")
                            : isEditing() ? QStringLiteral("Save changes")
                            : m_category == QStringLiteral("services") ? QStringLiteral("Publish service")
                                                                        : QStringLiteral("Publish item"));
    m_publish->setAccessibleName(m_publishLabel->text());
    m_publishIcon->setVisible(!saving);
    m_publishIndicator->setVisible(saving);
    // Publishing is also blocked while photos are being picked, so a save can't be started from
    // this button before the picked photos are in the list.
    m_publish->setEnabled(!saving && !picking);
}

// Does two jobs: it catches drop-downs that the campus picker adds later, and it passes wheel
// events from a drop-down on to the page.
bool MarketEditScreen::eventFilter(QObject *watched, QEvent *event)
{
    // A layout request signals that the picker's content may have changed, so its drop-downs are
    // looked up again. Installing the same filter twice on one object is harmless, as Qt keeps a
    // single entry.
    if (watched == m_campusPicker && event->type() == QEvent::LayoutRequest) {
        for (QComboBox *box : m_campusPicker->findChildren<QComboBox *>())
            box->installEventFilter(this);
    }
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox *>(watched) && m_scroll) {
        QCoreApplication::sendEvent(m_scroll->viewport(), event);
        // Returning true ends the event here; otherwise the drop-down would also handle the wheel
        // and change its choice.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MarketEditScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, for example when the user comes back to this page. The
    // flag limits the automatic store load to the first show; later loads come from the retry.
    if (!m_started) {
        m_started = true;
        startDetached(loadStore());
    }
    if (m_guardSet)
        return;
    // The page shows before its route is in place: the guard is set once the push is done.
    QTimer::singleShot(0, this, [this] {
        Navigator *navigator = Navigator::of(this);
        if (m_guardSet || !navigator || !Navigator::isShown(this))
            return;
        m_guardSet = true;
        QPointer self(this);
        // The guard may be asked after the screen is gone, so it holds a QPointer and not a plain
        // pointer. It answers true for a destroyed or idle screen and false while a save is
        // running.
        navigator->setPopGuard(this, std::function<bool()>([self] { return !self || !self->isSaving(); }));
    });
}

} // namespace nestova
