// The views of the listing editor: the form, the photo tiles and the location controls.
#include "app/screens/accommodation/stay_create_page.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/utils/phone_number.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/check_box_label.h"
#include "app/widgets/current_location_button.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/page_text.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/stay_photo.h"
#include "app/widgets/tile_close_button.h"
#include "app/widgets/toggle_switch.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// The keys are what the page stores in m_amenities, and the labels are what the user reads. The
// order here is the order of the rows that optionCheckboxes builds. The list is made on the first
// call and shared by reference afterwards.
const QList<QPair<QString, QString>> &stayEditorFacilities()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("wifi"), QStringLiteral("Wi-Fi")},
        {QStringLiteral("gas_cooking"), QStringLiteral("Gas cooking")},
        {QStringLiteral("electric_cooking"), QStringLiteral("Electric cooking")},
        {QStringLiteral("solar_backup"), QStringLiteral("Solar backup")},
        {QStringLiteral("chairs_desks"), QStringLiteral("Chairs and desks")},
        {QStringLiteral("cupboards"), QStringLiteral("Cupboards")},
        {QStringLiteral("borehole_water"), QStringLiteral("Borehole water")},
    };
    return list;
}

// "mixed" is a choice of this drop-down and not a gender: a mixed place holds two entries in
// m_studentGenders, which is what isMixed() tests. buildPage turns the stored list back into one
// of these keys when it preselects the box.
const QList<QPair<QString, QString>> &stayEditorAudiences()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("mixed"), QStringLiteral("Mixed")},
        {QStringLiteral("male"), QStringLiteral("Boys only")},
        {QStringLiteral("female"), QStringLiteral("Girls only")},
    };
    return list;
}

// Unlike the audience, this is one stored value, so "either" is a key of its own and is not split
// into two genders. The choice is offered while the place is mixed.
const QList<QPair<QString, QString>> &stayEditorVacancies()
{
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("male"), QStringLiteral("Boys only")},
        {QStringLiteral("female"), QStringLiteral("Girls only")},
        {QStringLiteral("either"), QStringLiteral("Either boys or girls")},
    };
    return list;
}

// A note under a field's input, above its error line.
void stayEditorAddNote(FormField *field, const QString &text, int maxLines = 0)
{
    // The note goes in at position 2 of the field's layout, so the field must already have its
    // first two items. The cast is unchecked: FormField has to keep a QVBoxLayout, or this line
    // breaks without a compile error.
    auto *note = plainText(text, "caption", field);
    // Caps the note at a number of text lines, with 2 pixels to spare; 0 means no cap. With a line
    // spacing of 16 and maxLines 2 the limit is 16 * 2 + 2 = 34 pixels.
    if (maxLines > 0)
        note->setMaximumHeight(note->fontMetrics().lineSpacing() * maxLines + 2);
    static_cast<QVBoxLayout *>(field->layout())->insertWidget(2, note);
}

// "12/180" under a text field, kept up to date.
void stayEditorAddCounter(FormField *field, QLineEdit *edit)
{
    // The counter is the context object of the connection, so the connection ends with the label.
    // It listens to textChanged, which also fires for setText, so text that buildPage fills in
    // later is counted too. The limit is read from the edit, so the caller must set the maximum
    // length before this call for the first count to show it.
    auto *counter = plainText(QString(), "caption", field);
    counter->setAlignment(Qt::AlignRight);
    const auto update = [counter, edit] {
        counter->setText(QStringLiteral("%1/%2").arg(edit->text().size()).arg(edit->maxLength()));
    };
    QObject::connect(edit, &QLineEdit::textChanged, counter, update);
    // Shows the count for the text present now, since no signal comes until the text changes.
    update();
    field->layout()->addWidget(counter);
}

QComboBox *stayEditorCombo(const QList<QPair<QString, QString>> &entries, const QString &placeholder, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    for (const auto &[key, label] : entries)
        box->addItem(label, key);
    // Adding the first item to an empty QComboBox selects it. Going back to -1 leaves the box
    // without a choice, so the placeholder shows and the user has to pick. Callers that know a
    // value select it afterwards.
    box->setPlaceholderText(placeholder);
    box->setCurrentIndex(-1);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

// A new photo's tile: its picture cropped to fill, rounded; a broken-image mark when the bytes
// are no picture; a quiet square while the worker decodes it.
class StayEditorPhotoTile : public QWidget {
public:
    StayEditorPhotoTile(QImage image, bool decoded, QWidget *parent) : QWidget(parent)
    {
        setFixedSize(StayCreatePage::kTileSize, StayCreatePage::kTileSize);
        setImage(std::move(image), decoded);
    }

    // The picture and the flag belong together: not decoded means "decoding", decoded with a null
    // picture means "broken", and decoded with a picture means "shown". The state is also put into
    // a property, so it can be read from outside without knowing this class. showThumbnail calls
    // this when a picture arrives, so the tile keeps its place in the flow.
    void setImage(QImage image, bool decoded)
    {
        m_image = std::move(image);
        m_decoded = decoded;
        setProperty("photoState", !decoded ? "decoding" : m_image.isNull() ? "broken" : "shown");
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        // The clip has to be set before anything is drawn, because it is what rounds the corners
        // of both the picture and the plain fill.
        painter.setClipPath(clip);
        const CampusPalette palette = CampusPalette::of(this);
        if (!m_image.isNull()) {
            const QSizeF source = m_image.size();
            // The larger of the two ratios makes the picture cover the tile, and the overhang is
            // split evenly. A 200 x 100 picture in a 100 x 100 tile gives max(0.5, 1) = 1, so it
            // is drawn 200 wide from x = -50 and its middle half shows. A picture that is not null
            // has no zero side, so the divisions hold.
            const double scale = std::max(width() / source.width(), height() / source.height());
            const QSizeF shown = source * scale;
            painter.drawImage(QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown), m_image);
            return;
        }
        // Reached without a picture. The flag separates the two reasons: bytes that proved to be
        // no image get the broken-image colour and icon, while a picture still being decoded gets
        // the quiet fill alone.
        painter.fillRect(rect(), QColor::fromRgba(m_decoded ? palette.brokenImageTile() : palette.chrome()));
        if (m_decoded) {
            painter.setFont(AppFonts::iconFont(32));
            painter.setPen(QColor::fromRgba(palette.brokenImageIcon()));
            painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("broken_image")));
        }
    }

private:
    QImage m_image;
    bool m_decoded = false;
};

// An existing photo's tile: its picture, and a press opens the gallery.
class StayEditorRetainedTile : public QAbstractButton {
public:
    StayEditorRetainedTile(const QString &url, QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(StayCreatePage::kTileSize, StayCreatePage::kTileSize);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Listing photo"));
        // The picture is a child that covers the whole button, so it must let the mouse through,
        // or presses would land on it and clicked would not fire. There is no layout here: the
        // geometry is set by hand, after setFixedSize has given rect() its final size.
        auto *photo = new StayPhoto(this);
        photo->setGeometry(rect());
        photo->setAttribute(Qt::WA_TransparentForMouseEvents);
        photo->setPhoto(url);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The button draws nothing of its own but a focus frame; the picture is the child's work.
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(QColor::fromRgba(ThemeScope::of(this).scheme.primary), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

// A row of the form that acts as one button: a card edged in the theme's border colour.
class StayEditorRowButton : public QAbstractButton {
public:
    // The texts and icons are child widgets that buildPage lays out on top; this class supplies
    // the card behind them. Strong focus lets the keyboard reach the row, and the focus is then
    // shown by a thicker border in the primary colour.
    explicit StayEditorRowButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const CampusPalette palette = CampusPalette::of(this);
        const ColorScheme &scheme = ThemeScope::of(this).scheme;
        painter.setPen(QPen(QColor::fromRgba(hasFocus() ? scheme.primary : palette.border()), hasFocus() ? 2 : 1));
        painter.setBrush(QColor::fromRgba(isDown() ? palette.chrome() : scheme.surface));
        // The half-pixel inset puts the centre of a one-pixel pen on the middle of the edge
        // pixels, so the border is drawn inside the widget and stays sharp.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

// The outlined "Add photos" tile.
class StayEditorAddTile : public QAbstractButton {
public:
    explicit StayEditorAddTile(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("addPhotosTile"));
        setFixedSize(StayCreatePage::kTileSize, StayCreatePage::kTileSize);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const CampusPalette palette = CampusPalette::of(this);
        const ColorScheme &scheme = ThemeScope::of(this).scheme;
        // A disabled tile is shown by its ink alone: icon and text turn to the muted colour.
        // updateControls disables the tile while a save or a pick is running.
        const QColor ink = QColor::fromRgba(isEnabled() ? scheme.primary : palette.muted());
        painter.setPen(QPen(QColor::fromRgba(hasFocus() ? scheme.primary : palette.border()), hasFocus() ? 2 : 1));
        painter.setBrush(isDown() ? QColor::fromRgba(palette.chrome()) : Qt::transparent);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.setPen(ink);
        painter.setFont(AppFonts::iconFont(28));
        painter.drawText(QRect(0, 18, width(), 32), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("add_photo_alternate")));
        // Back to the widget's own font; otherwise the caption would be drawn in the icon font set
        // for the glyph above. The text comes from updateControls, which switches it between "Add
        // photos" and the opening message, so it is read at paint time.
        painter.setFont(font());
        painter.drawText(QRect(4, 56, width() - 8, 24), Qt::AlignCenter, text());
    }
};

} // namespace

// Builds the page once, as it installs the widget's layout. The page's values (listing, city,
// type, institution, genders, fee flag) must be set before the call, because the controls take
// their first selection from them. Inputs are wrapped in FormFields that join m_form and are
// entered in m_fields under their body key; the anchors follow once the widgets exist, and the
// parts that change later are filled at the end.
void StayCreatePage::buildPage()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    m_scroll = CentredColumn::scrolling(kMaxFormWidth, &column);
    m_scroll->setObjectName(QStringLiteral("stayEditorScroll"));
    column->setSpacing(14);
    // The content widget inside the scroll area, which scrolling() reaches through the column it
    // hands back. The controls are parented to it so that they scroll with the page.
    QWidget *body = column->parentWidget();
    auto *scaffold = new AppScaffold(m_scroll, this);
    m_appBar = new AppBar(isEditing() ? QStringLiteral("Edit listing") : QStringLiteral("List a place"));
    scaffold->setAppBar(m_appBar);
    outer->addWidget(scaffold);
    m_form = new FormState(this);

    // Registers the widget that a problem with this body key scrolls to. A widget that already has
    // an object name keeps it, so the label is also stored as a property: "title" gives
    // "listing-error-title" in either case. The list holds a QPointer, so an anchor that is
    // destroyed reads as null.
    const auto addAnchor = [this](const QString &key, QWidget *widget) {
        if (widget->objectName().isEmpty())
            widget->setObjectName(QStringLiteral("listing-error-") + key);
        widget->setProperty("anchorLabel", QStringLiteral("listing-error-") + key);
        m_anchors.append({key, widget});
    };
    // textEdited fires for typing but not for setText, so filling in an existing listing does not
    // run the validators and show errors before the user has touched the page.
    const auto validateOnEdit = [](QLineEdit *edit, FormField *field) {
        QObject::connect(edit, &QLineEdit::textEdited, field, [field] { field->validate(); });
    };

    // 1. The heading.
    auto *heading = plainText(QStringLiteral("Make someone feel at home"), "headline", body);
    heading->setObjectName(QStringLiteral("stayEditorHeading"));
    column->addWidget(heading);
    column->addWidget(plainText(QStringLiteral("Add clear photos and honest details. Your listing will be visible to students when you publish it."), "muted", body));

    // 2. Photos.
    column->addWidget(buildPhotoSection());

    // 3. Title.
    m_title = new QLineEdit(body);
    m_title->setObjectName(QStringLiteral("listingTitle"));
    m_title->setMaxLength(180);
    m_title->setPlaceholderText(QStringLiteral("Bright private room near campus"));
    auto *titleField = new FormField(m_form, QStringLiteral("Listing title"), m_title, [this](const QString &value) {
        return fieldValidation(QStringLiteral("title"), value, 5, QStringLiteral("Listing title must contain at least 5 characters."));
    }, body);
    stayEditorAddCounter(titleField, m_title);
    validateOnEdit(m_title, titleField);
    m_fields.insert(QStringLiteral("title"), titleField);
    column->addWidget(titleField);

    // 4. Type of place.
    m_typeBox = stayEditorCombo(selectablePropertyTypes(), QString(), body);
    m_typeBox->setObjectName(QStringLiteral("listingPropertyType"));
    // A type that is not among the selectable ones gives index -1, and the box then shows no
    // choice. The box reports through activated, which answers to the user and not to
    // setCurrentIndex, so this selection does not run setPropertyType.
    m_typeBox->setCurrentIndex(m_typeBox->findData(m_propertyType));
    connect(m_typeBox, &QComboBox::activated, this, [this](int index) { setPropertyType(m_typeBox->itemData(index).toString()); });
    auto *typeField = new FormField(m_form, QStringLiteral("Type of place"), m_typeBox, {}, body);
    m_fields.insert(QStringLiteral("propertyType"), typeField);
    column->addWidget(typeField);

    // 5. Institution: only the campuses the provider serves.
    QList<CampusInstitution> served;
    // Keeps the order of m_institutions. A provider without campus ids gets an empty picker.
    for (const CampusInstitution &institution : m_institutions)
        if (m_profile.campusIds.contains(institution.id))
            served.append(institution);
    InstitutionPickerOptions pickerOptions;
    pickerOptions.compact = true;
    pickerOptions.label = QStringLiteral("University / college");
    m_institutionPicker = new InstitutionPicker(
        served, false, [this](const QStringList &ids) { setInstitution(ids); },
        m_institutionId ? QStringList{*m_institutionId} : QStringList(), pickerOptions, m_form, body);
    // The picker is itself a FormField, so it goes into the table directly, without a wrapper like
    // the other inputs have.
    m_fields.insert(QStringLiteral("institutionId"), m_institutionPicker);
    column->addWidget(m_institutionPicker);

    // 6. City.
    m_cityBox = new QComboBox(body);
    m_cityBox->setObjectName(QStringLiteral("listingCity"));
    // cityEntries adds the current city when it is not one of the towns, so an existing listing
    // with an unusual city still finds its entry below. An empty city selects nothing and shows
    // the placeholder.
    m_cityBox->addItems(cityEntries(m_city));
    m_cityBox->setPlaceholderText(QStringLiteral("City or town"));
    m_cityBox->setCurrentIndex(m_city.isEmpty() ? -1 : m_cityBox->findText(m_city));
    m_cityBox->setMaxVisibleItems(12);
    auto *cityField = new FormField(m_form, QStringLiteral("City or town"), m_cityBox, [this](const QString &) {
        return fieldValidation(QStringLiteral("city"), m_city, 2, QStringLiteral("Enter the city or town."));
    }, body);
    // m_city is the value of this field, and the box is just the way to change it. The validator
    // ignores its argument and reads the same member, so the form and the check cannot disagree.
    cityField->setValueReader([this] { return m_city; });
    connect(m_cityBox, &QComboBox::activated, this, [this, cityField](int index) {
        // m_city must change before the field validates, since the validator reads the member and
        // would otherwise judge the previous city.
        m_city = m_cityBox->itemText(index);
        cityField->validate();
    });
    m_fields.insert(QStringLiteral("city"), cityField);
    column->addWidget(cityField);

    // 7. Address.
    m_address = new QLineEdit(body);
    m_address->setObjectName(QStringLiteral("listingAddress"));
    m_address->setMaxLength(255);
    auto *addressField = new FormField(m_form, QStringLiteral("House address"), m_address, [this](const QString &value) {
        return fieldValidation(QStringLiteral("address"), value, 3, QStringLiteral("Enter the property address."));
    }, body);
    stayEditorAddNote(addressField, QStringLiteral("Only include location details you want students to see."));
    stayEditorAddCounter(addressField, m_address);
    validateOnEdit(m_address, addressField);
    m_fields.insert(QStringLiteral("address"), addressField);
    column->addWidget(addressField);

    // 8.–12. The property's position.
    m_locationButton = new CurrentLocationButton([this](LatLng point) { applyLocation(point); }, true, m_location,
                                                 [this](bool busy) {
                                                     Q_UNUSED(busy);
                                                     // The flag is not needed, because updateControls
                                                     // asks isLocating() itself. The call matters at both
                                                     // ends of a search: it locks the city, the address,
                                                     // the pin button and the submit button, and then
                                                     // frees them.
                                                     updateControls();
                                                 }, body);
    column->addWidget(m_locationButton);
    m_pinButton = new QPushButton(QStringLiteral("Pin property on free map"), body);
    m_pinButton->setObjectName(QStringLiteral("pinPropertyButton"));
    m_pinButton->setProperty("variant", "outlined");
    m_pinButton->setCursor(Qt::PointingHandCursor);
    m_pinButton->setIcon(AppFonts::icon(QStringLiteral("map"), QColor::fromRgba(ThemeScope::of(this).scheme.primary), 20));
    connect(m_pinButton, &QPushButton::clicked, this, [this] { startDetached(pickLocation()); });
    column->addWidget(m_pinButton);
    column->addWidget(plainText(QStringLiteral("Use this only when you are at the property. Confirm the location before publishing."), "caption", body));
    // An empty holder that keeps the place below the location buttons. rebuildLocation fills it,
    // empties it and hides it as the coordinates come and go.
    m_locationBox = new QWidget(body);
    auto *locationLayout = new QVBoxLayout(m_locationBox);
    locationLayout->setContentsMargins(0, 0, 0, 0);
    locationLayout->setSpacing(8);
    column->addWidget(m_locationBox);

    // 13. Rent.
    m_rent = new QLineEdit(body);
    m_rent->setObjectName(QStringLiteral("listingRent"));
    m_rent->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    if (m_listing)
        m_rent->setText(amountText(m_listing->monthlyPrice));
    auto *rentField = new FormField(m_form, QStringLiteral("Rent per head (USD / month)"), m_rent,
                                    [](const QString &value) { return rentError(value); }, body);
    stayEditorAddNote(rentField, QStringLiteral("Amount each student pays monthly, not the whole room."), 2);
    m_fields.insert(QStringLiteral("monthlyPrice"), rentField);
    column->addWidget(rentField);

    // 14. Places.
    m_students = new QLineEdit(body);
    m_students->setObjectName(QStringLiteral("listingStudents"));
    m_students->setInputMethodHints(Qt::ImhDigitsOnly);
    // A listing that names no number of places is treated like a new one and starts at 1, so the
    // field is not blank.
    m_students->setText(m_listing && m_listing->studentsNeeded ? QString::number(*m_listing->studentsNeeded)
                                                                : QStringLiteral("1"));
    // The type is read when the check runs, not when the field is built, so the same number can
    // pass or fail after the type changes: with "room_2" the most is 2.
    auto *studentsField = new FormField(m_form, QStringLiteral("Number of students needed"), m_students,
                                        [this](const QString &value) { return studentsError(value, m_propertyType); }, body);
    stayEditorAddNote(studentsField, QStringLiteral("How many student places are still available?"));
    m_fields.insert(QStringLiteral("studentsNeeded"), studentsField);
    column->addWidget(studentsField);

    // 15. Booking fee.
    m_fee = new QLineEdit(body);
    m_fee->setObjectName(QStringLiteral("listingFee"));
    m_fee->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_fee->setText(m_listing ? amountText(m_listing->bookingFee) : QStringLiteral("0"));
    // The outcome depends on two other controls, the switch and the rent text, both read when the
    // check runs. After a change to either of them an earlier result for the fee may no longer
    // hold, and the field has to be validated again.
    auto *feeField = new FormField(m_form, QStringLiteral("Registration / booking fee (USD)"), m_fee,
                                   [this](const QString &value) { return feeError(value, m_feeIncluded, m_rent->text()); }, body);
    stayEditorAddNote(feeField, QStringLiteral("Enter 0 if there is no fee. The app does not collect payments."));
    m_fields.insert(QStringLiteral("bookingFee"), feeField);
    column->addWidget(feeField);

    // 16. Fee included.
    auto *feeRow = new QWidget(body);
    auto *feeRowLayout = new QHBoxLayout(feeRow);
    feeRowLayout->setContentsMargins(0, 0, 0, 0);
    auto *feeTexts = new QVBoxLayout;
    feeTexts->setSpacing(2);
    m_feeSwitch = new ToggleSwitch(m_feeIncluded, feeRow);
    m_feeSwitch->setObjectName(QStringLiteral("feeIncludedSwitch"));
    feeTexts->addWidget(new CheckBoxLabel(QStringLiteral("Fee included in rent"), m_feeSwitch, feeRow));
    m_feeSubtitle = plainText(QString(), "caption", feeRow);
    m_feeSubtitle->setObjectName(QStringLiteral("feeIncludedSubtitle"));
    feeTexts->addWidget(m_feeSubtitle);
    feeRowLayout->addLayout(feeTexts, 1);
    feeRowLayout->addWidget(m_feeSwitch);
    // The click asks for the opposite of the page's flag instead of reading the switch.
    // m_feeIncluded is the source, and updateControls brings the switch into line with it.
    connect(m_feeSwitch, &ToggleSwitch::clicked, this, [this] { setFeeIncluded(!m_feeIncluded); });
    column->addWidget(feeRow);

    // 17. Facilities.
    auto *facilities = new QWidget(body);
    auto *facilitiesLayout = new QVBoxLayout(facilities);
    facilitiesLayout->setContentsMargins(0, 0, 0, 0);
    facilitiesLayout->setSpacing(6);
    auto *facilitiesHeading = plainText(QStringLiteral("Facilities available"), "title", facilities);
    facilitiesLayout->addWidget(facilitiesHeading);
    facilitiesLayout->addWidget(plainText(QStringLiteral("Tick only what this property provides."), "muted", facilities));
    // Passing m_amenities itself matters: optionCheckboxes recognises this list by its address and
    // then sends ticks through setAmenity.
    facilitiesLayout->addWidget(optionCheckboxes(m_amenities));
    column->addWidget(facilities);

    // 18. Accommodation for.
    m_audienceBox = stayEditorCombo(stayEditorAudiences(), QStringLiteral("Select an option"), body);
    m_audienceBox->setObjectName(QStringLiteral("accommodation-audience"));
    // Turns the stored genders into one key: two entries select "mixed", and a single "male"
    // selects "Boys only". A new listing is left without a selection, so the provider has to
    // decide.
    if (isEditing() && !m_studentGenders.isEmpty())
        m_audienceBox->setCurrentIndex(m_audienceBox->findData(isMixed() ? QStringLiteral("mixed") : m_studentGenders.first()));
    auto *audienceField = new FormField(m_form, QStringLiteral("Accommodation for"), m_audienceBox,
                                        [this](const QString &) -> std::optional<QString> {
                                            if (m_studentGenders.isEmpty())
                                                return QStringLiteral("Choose mixed, boys only or girls only.");
                                            return std::nullopt;
                                        }, body);
    // The stored list is the value, not the text of the box. Joined, a place for both genders
    // reads as two names with a comma, and an empty list reads as an empty value.
    audienceField->setValueReader([this] { return m_studentGenders.join(QLatin1Char(',')); });
    connect(m_audienceBox, &QComboBox::activated, this, [this](int index) { chooseAudience(m_audienceBox->itemData(index).toString()); });
    m_fields.insert(QStringLiteral("studentGenders"), audienceField);
    column->addWidget(audienceField);

    // 19. Available room for: its place on the page; the field itself exists while the place is mixed.
    m_vacancyAnchor = new QWidget(body);
    auto *vacancyLayout = new QVBoxLayout(m_vacancyAnchor);
    vacancyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_vacancyAnchor);

    // 20. Contact.
    m_phone = new QLineEdit(body);
    m_phone->setObjectName(QStringLiteral("listingPhone"));
    m_phone->setMaxLength(32);
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->addAction(AppFonts::icon(QStringLiteral("phone"), QColor::fromRgba(CampusPalette::of(this).muted()), 20),
                       QLineEdit::LeadingPosition);
    // The listing's own number comes first, then the one from the profile, then an empty field. A
    // listing with a number therefore keeps it when the profile has a different one.
    m_phone->setText(m_listing && m_listing->contactPhone ? *m_listing->contactPhone : m_profile.phone.value_or(QString()));
    auto *phoneField = new FormField(m_form, QStringLiteral("Listing contact number"), m_phone,
                                     [](const QString &value) { return validatePhoneNumber(value); }, body);
    stayEditorAddNote(phoneField,
                      QStringLiteral("Students will use this number for this property. It can differ from your profile number."));
    stayEditorAddCounter(phoneField, m_phone);
    validateOnEdit(m_phone, phoneField);
    m_fields.insert(QStringLiteral("contactPhone"), phoneField);
    column->addWidget(phoneField);

    // 21. Available from.
    m_dateRow = new StayEditorRowButton(body);
    m_dateRow->setObjectName(QStringLiteral("availableFromRow"));
    m_dateRow->setMinimumHeight(64);
    m_dateRow->setAccessibleName(QStringLiteral("Available from"));
    auto *dateLayout = new QHBoxLayout(m_dateRow);
    dateLayout->setContentsMargins(14, 8, 8, 8);
    auto *calendar = new QLabel(AppFonts::iconGlyph(QStringLiteral("calendar_month")), m_dateRow);
    calendar->setFont(AppFonts::iconFont(22));
    dateLayout->addWidget(calendar);
    auto *dateTexts = new QVBoxLayout;
    dateTexts->setSpacing(2);
    dateTexts->addWidget(plainText(QStringLiteral("Available from"), "subtitle", m_dateRow));
    m_dateText = plainText(QString(), "muted", m_dateRow);
    m_dateText->setObjectName(QStringLiteral("availableFromText"));
    dateTexts->addWidget(m_dateText);
    dateLayout->addLayout(dateTexts, 1);
    m_dateChevron = new QLabel(AppFonts::iconGlyph(QStringLiteral("chevron_right")), m_dateRow);
    m_dateChevron->setFont(AppFonts::iconFont(22));
    dateLayout->addWidget(m_dateChevron);
    m_clearDate = new QToolButton(m_dateRow);
    m_clearDate->setObjectName(QStringLiteral("clearAvailableFrom"));
    m_clearDate->setToolTip(QStringLiteral("Available now"));
    m_clearDate->setAccessibleName(QStringLiteral("Available now"));
    m_clearDate->setFont(AppFonts::iconFont(20));
    m_clearDate->setText(AppFonts::iconGlyph(QStringLiteral("close")));
    m_clearDate->setAutoRaise(true);
    dateLayout->addWidget(m_clearDate);
    // Lets presses on the icons and texts reach the row button beneath them. It must come after
    // the labels have been created, because it covers those found at this moment. The clear button
    // is not a QLabel, so it keeps its own clicks and does not open the date picker.
    for (QLabel *label : m_dateRow->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_dateRow, &QAbstractButton::clicked, this, [this] { startDetached(chooseAvailableFrom()); });
    // No date stands for "available now", which is why the button's tooltip says so.
    connect(m_clearDate, &QToolButton::clicked, this, [this] { setAvailableFrom(std::nullopt); });
    column->addWidget(m_dateRow);

    // 22. Progress.
    m_progressRow = new QWidget(body);
    auto *progressLayout = new QHBoxLayout(m_progressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    auto *indicator = new ButtonLoadingIndicator(QStringLiteral("Loading"), std::nullopt, m_progressRow);
    indicator->setFixedSize(18, 18);
    progressLayout->addWidget(indicator);
    m_progressLabel = plainText(QString(), "body", m_progressRow);
    m_progressLabel->setObjectName(QStringLiteral("stayEditorProgress"));
    progressLayout->addWidget(m_progressLabel, 1);
    column->addWidget(m_progressRow);

    // 23. Submit.
    m_submit = new QPushButton(isEditing() ? QStringLiteral("Save changes") : QStringLiteral("Publish listing"), body);
    m_submit->setObjectName(QStringLiteral("stayEditorSubmit"));
    m_submit->setProperty("variant", "filled");
    m_submit->setMinimumHeight(48);
    m_submit->setCursor(Qt::PointingHandCursor);
    connect(m_submit, &QPushButton::clicked, this, [this] { startDetached(submit()); });
    column->addWidget(m_submit);
    column->addStretch();

    // The box for the vacancy is missing here because it is created on demand; buildVacancyField
    // installs the filter on it.
    for (QComboBox *box : {m_typeBox, m_cityBox, m_audienceBox})
        box->installEventFilter(this);

    // The anchors, in the order in which an error is looked for.
    addAnchor(QStringLiteral("photoIds"), m_photosHeading);
    addAnchor(QStringLiteral("title"), titleField);
    addAnchor(QStringLiteral("propertyType"), typeField);
    addAnchor(QStringLiteral("institutionId"), m_institutionPicker);
    addAnchor(QStringLiteral("city"), cityField);
    addAnchor(QStringLiteral("address"), addressField);
    addAnchor(QStringLiteral("latitude"), m_locationButton);
    addAnchor(QStringLiteral("monthlyPrice"), rentField);
    addAnchor(QStringLiteral("studentsNeeded"), studentsField);
    addAnchor(QStringLiteral("bookingFee"), feeField);
    addAnchor(QStringLiteral("contactPhone"), phoneField);
    addAnchor(QStringLiteral("studentGenders"), audienceField);
    addAnchor(QStringLiteral("vacancyGender"), m_vacancyAnchor);
    addAnchor(QStringLiteral("amenities"), facilitiesHeading);

    if (m_listing) {
        // Set after the counters are connected, so the counts follow, and by setText, so the
        // validators that run on typing stay quiet.
        m_title->setText(m_listing->title);
        m_address->setText(m_listing->address);
    }
    // From here the changeable parts are filled from the page's values, each into a holder made
    // above. updateControls closes the sequence so that enabled states, the fee subtitle and the
    // progress row fit what has just been built.
    buildVacancyField();
    rebuildLocation();
    rebuildPhotos();
    updateDateRow();
    updateControls();
}

// The section is returned without a parent; the column in buildPage adopts it. The heading stays
// empty and the tiles stay absent until rebuildPhotos runs. The FlowLayout installs itself on
// m_tiles, and rebuildPhotos relies on finding it there.
QWidget *StayCreatePage::buildPhotoSection()
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_photosHeading = plainText(QString(), "title", section);
    layout->addWidget(m_photosHeading);
    m_tiles = new QWidget(section);
    m_tiles->setObjectName(QStringLiteral("stayEditorPhotoTiles"));
    new FlowLayout(10, 10, false, m_tiles);
    layout->addWidget(m_tiles);
    return section;
}

// The boxes write back to `set` for as long as they exist, so the list must outlive the card. The
// card has no parent yet: the caller has to put it into a layout or otherwise take it over.
QWidget *StayCreatePage::optionCheckboxes(QStringList &set)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("facilitiesCard"));
    card->setProperty("role", "card");
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(2);
    QStringList *options = &set;
    for (const auto &[key, label] : stayEditorFacilities()) {
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("listing-option-") + key);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 4, 0, 4);
        auto *box = new QCheckBox(row);
        box->setObjectName(QStringLiteral("listing-option-box-") + key);
        box->setChecked(options->contains(key));
        box->setAccessibleName(label);
        rowLayout->addWidget(box);
        rowLayout->addWidget(new CheckBoxLabel(label, box, row), 1);
        // A named copy for the handler below, so that the box keeps its own key after the loop has
        // moved on.
        const QString option = key;
        // Connected after setChecked, so the first ticks do not count as changes. The page's own
        // facilities go through setAmenity; another list is edited in place, where a key is added
        // at most once and unticking removes each occurrence.
        connect(box, &QCheckBox::toggled, this, [this, options, option](bool ticked) {
            if (options == &m_amenities) {
                setAmenity(option, ticked);
                return;
            }
            if (ticked && !options->contains(option))
                options->append(option);
            else if (!ticked)
                options->removeAll(option);
        });
        // Remembered so that updateControls can lock the boxes during a save. Boxes over another
        // list are not entered.
        if (options == &m_amenities)
            m_amenityBoxes.append(box);
        layout->addWidget(row);
    }
    return card;
}

// Brings the field into line with the audience, and may be called repeatedly. Not mixed: the field
// is removed. Mixed with a field present: it is left alone, together with its state. Mixed without
// one: a new field is made, showing m_vacancyGender if that is set. The stored gender itself is
// not changed here.
void StayCreatePage::buildVacancyField()
{
    if (!m_vacancyAnchor)
        return;
    FormField *existing = m_fields.value(QStringLiteral("vacancyGender"));
    if (!isMixed()) {
        // Hidden: it leaves the form, and joins it again (last) when it comes back.
        if (existing) {
            // The entry leaves the table before the field is deleted, so fieldOf gives null and
            // not a dead pointer. Clearing m_vacancyBox serves the same end: updateControls tests
            // it before use.
            m_fields.remove(QStringLiteral("vacancyGender"));
            delete existing;
            m_vacancyBox = nullptr;
        }
        m_vacancyAnchor->hide();
        return;
    }
    m_vacancyAnchor->show();
    if (existing)
        return;
    m_vacancyBox = stayEditorCombo(stayEditorVacancies(), QString(), m_vacancyAnchor);
    m_vacancyBox->setObjectName(QStringLiteral("vacancy-gender"));
    m_vacancyBox->installEventFilter(this);
    if (m_vacancyGender)
        m_vacancyBox->setCurrentIndex(m_vacancyBox->findData(*m_vacancyGender));
    auto *field = new FormField(m_form, QStringLiteral("Available room for"), m_vacancyBox,
                                [this](const QString &) -> std::optional<QString> {
                                    if (!m_vacancyGender)
                                        return QStringLiteral("Choose who the available room is for.");
                                    return std::nullopt;
                                }, m_vacancyAnchor);
    field->setValueReader([this] { return m_vacancyGender.value_or(QString()); });
    stayEditorAddNote(field, QStringLiteral("This property is mixed. Who can take the available room?"), 2);
    connect(m_vacancyBox, &QComboBox::activated, this,
            [this](int index) { chooseVacancyGender(m_vacancyBox->itemData(index).toString()); });
    m_fields.insert(QStringLiteral("vacancyGender"), field);
    m_vacancyAnchor->layout()->addWidget(field);
    // The field may be created after the last updateControls, so it takes the saving state by
    // itself.
    m_vacancyBox->setEnabled(!isSaving());
}

// Replaces the whole set of tiles instead of patching it, because the handlers capture list
// positions. After photo 0 of 3 is removed, the former photo 1 is at 0, and an old handler would
// act on its neighbour. Code that adds or removes a photo must therefore call this afterwards.
void StayCreatePage::rebuildPhotos()
{
    if (!m_tiles)
        return;
    m_photosHeading->setText(QStringLiteral("Photos (%1/%2)").arg(photoCount()).arg(kMaxPhotos));
    QLayout *flow = m_tiles->layout();
    while (QLayoutItem *item = flow->takeAt(0)) {
        // Later: a tile's own close button may be what asked for this.
        if (QWidget *widget = item->widget()) {
            // A widget under deleteLater remains a child of m_tiles until the event loop runs. It
            // is hidden so that it does not show beside the new tiles, and it loses its name and
            // kind so that the searches in showThumbnail and updateControls do not take it for a
            // live tile.
            widget->hide();
            widget->setObjectName(QString());
            widget->setProperty("tileKind", QVariant());
            widget->deleteLater();
        }
        // takeAt hands over the layout item, which is separate from the widget in it and has to be
        // deleted here.
        delete item;
    }
    // Stays null when the page is full, so updateControls has to test it.
    m_addTile = nullptr;
    for (int i = 0; i < int(m_retainedPhotoUrls.size()); ++i) {
        auto *tile = new StayEditorRetainedTile(m_retainedPhotoUrls.at(i), m_tiles);
        tile->setObjectName(QStringLiteral("retainedPhoto"));
        tile->setProperty("tileKind", "retained");
        connect(tile, &QAbstractButton::clicked, this, [this, i] { startDetached(openRetainedPhoto(i)); });
        QAbstractButton *close = new TileCloseButton(QStringLiteral("Remove existing photo"), 26, tile);
        close->setProperty("tileKind", "retained");
        connect(close, &QAbstractButton::clicked, this, [this, i] { removeRetainedPhoto(i); });
        flow->addWidget(tile);
    }
    for (int i = 0; i < int(m_newPhotos.size()); ++i) {
        const NewPhoto &photo = m_newPhotos.at(i);
        auto *tile = new StayEditorPhotoTile(photo.thumbnail, photo.decoded, m_tiles);
        tile->setObjectName(QStringLiteral("newPhoto"));
        // The key stays with a photo while its position may change, so a picture that finishes
        // decoding after a rebuild still finds the right tile.
        tile->setProperty("photoKey", photo.key);
        QAbstractButton *close = new TileCloseButton(QStringLiteral("Remove photo"), 26, tile);
        close->setProperty("tileKind", "new");
        connect(close, &QAbstractButton::clicked, this, [this, i] { removeNewPhoto(i); });
        flow->addWidget(tile);
    }
    // With 6 kept and 4 new photos the count is 10, so the add tile is left out; removing one
    // photo brings it back on the next rebuild.
    if (photoCount() < kMaxPhotos) {
        m_addTile = new StayEditorAddTile(m_tiles);
        m_addTile->setAccessibleName(QStringLiteral("Add photos"));
        connect(m_addTile, &QAbstractButton::clicked, this, [this] { startDetached(pick()); });
        flow->addWidget(m_addTile);
    }
    // New tiles start out enabled. This call gives them the state that fits a running save or
    // pick, and gives the add tile its text.
    updateControls();
}

void StayCreatePage::showThumbnail(const NewPhoto &photo)
{
    // Searches the direct children, as the tiles sit straight in m_tiles. The cast below depends
    // on the name: "newPhoto" must be given to StayEditorPhotoTile objects and to nothing else. If
    // the photo was removed in the meantime no key matches, and the picture is dropped.
    for (QWidget *tile : m_tiles->findChildren<QWidget *>(QStringLiteral("newPhoto"), Qt::FindDirectChildrenOnly)) {
        if (tile->property("photoKey").toULongLong() == photo.key) {
            static_cast<StayEditorPhotoTile *>(tile)->setImage(photo.thumbnail, photo.decoded);
            return;
        }
    }
}

void StayCreatePage::rebuildLocation()
{
    if (!m_locationBox)
        return;
    QLayout *layout = m_locationBox->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old widgets are on their way out, so the pointers are cleared before the conditions
    // below decide whether there are new ones. updateControls tests m_locationActions for this
    // reason.
    m_coordinatesCard = nullptr;
    m_locationActions = nullptr;
    // A latitude is enough for the card, while the actions further down need both numbers to form
    // a point.
    if (!m_latitude.isEmpty()) {
        auto *card = new QFrame(m_locationBox);
        card->setObjectName(QStringLiteral("coordinatesCard"));
        card->setProperty("role", "card");
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 14, 10);
        auto *icon = new QLabel(AppFonts::iconGlyph(QStringLiteral("location_on")), card);
        icon->setFont(AppFonts::iconFont(22));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainText(QStringLiteral("Property location coordinates"), "subtitle", card));
        auto *value = plainText(m_latitude + QStringLiteral(", ") + m_longitude, "muted", card);
        value->setObjectName(QStringLiteral("coordinatesText"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(value);
        row->addLayout(texts, 1);
        layout->addWidget(card);
        m_coordinatesCard = card;
    }
    if (!m_latitude.isEmpty() && !m_longitude.isEmpty()) {
        auto *actions = new PropertyLocationActions(LatLng{m_latitude.toDouble(), m_longitude.toDouble()}, true, false,
                                                    m_locationBox);
        layout->addWidget(actions);
        m_locationActions = actions;
    }
    // An empty holder is hidden, because a visible one would still take the column's spacing and
    // leave a gap above the rent.
    m_locationBox->setVisible(m_coordinatesCard || m_locationActions);
}

// The chevron and the clear button take turns: without a date the row invites a choice, and with
// one it offers to drop it.
void StayCreatePage::updateDateRow()
{
    if (!m_dateRow)
        return;
    m_dateText->setText(availableFromText());
    m_dateChevron->setVisible(!m_availableFrom);
    m_clearDate->setVisible(m_availableFrom.has_value());
}

// Derives the state of the controls from the page's flags and can be called at any time, also
// repeatedly. Code that changes the saving, picking or locating state, the fee flag or the
// progress text has to call it for the page to show the change.
void StayCreatePage::updateControls()
{
    // The submit button is the last control that buildPage creates, so once it exists the pointers
    // used without a test below are set. Earlier calls, such as one from the location button, do
    // nothing.
    if (!m_submit)
        return;
    const bool saving = isSaving();
    const bool locating = isLocating();
    for (QWidget *control : std::initializer_list<QWidget *>{m_title, m_typeBox, m_rent, m_students, m_fee, m_feeSwitch,
                                                              m_audienceBox, m_phone, m_dateRow, m_clearDate})
        control->setEnabled(!saving);
    if (m_vacancyBox)
        m_vacancyBox->setEnabled(!saving);
    for (QCheckBox *box : m_amenityBoxes)
        box->setEnabled(!saving);
    // These three also wait for the location search, unlike the controls above, which stay usable
    // while the position is being found.
    m_cityBox->setEnabled(!saving && !locating);
    m_address->setEnabled(!saving && !locating);
    m_pinButton->setEnabled(!saving && !locating);
    m_locationButton->setOwnerEnabled(!saving);
    // Besides a second save, this holds back a save while photos are still being picked or the
    // position is still being found.
    m_submit->setEnabled(!saving && !m_picking && !locating);
    m_feeSubtitle->setText(m_feeIncluded ? QStringLiteral("No additional charge beyond the stated rent")
                                         : QStringLiteral("Fee is charged separately from rent"));
    // Pulls the switch to the page's flag when the two differ, and leaves it untouched when they
    // already agree.
    if (m_feeSwitch->isOn() != m_feeIncluded)
        m_feeSwitch->setOn(m_feeIncluded);
    m_progressRow->setVisible(saving);
    m_progressLabel->setText(m_progressText);
    if (m_addTile) {
        m_addTile->setText(m_picking ? QString::fromUtf8("Opening\u2026") : QStringLiteral("Add photos"));
        m_addTile->setEnabled(!saving && !m_picking);
    }
    // The search goes through the nested children too, which is how it reaches the close buttons
    // inside the tiles. A kept photo's tile and its close button are both marked "retained" and
    // are locked during a save and a pick. For a new photo just the close button is marked, and it
    // stays usable during a pick.
    for (QWidget *child : m_tiles->findChildren<QWidget *>()) {
        const QVariant kind = child->property("tileKind");
        if (kind == QLatin1String("retained"))
            child->setEnabled(!saving && !m_picking);
        else if (kind == QLatin1String("new"))
            child->setEnabled(!saving);
    }
    if (m_locationActions)
        m_locationActions->setEnabled(!saving);
}

QCoro::Task<> StayCreatePage::openRetainedPhoto(int index)
{
    // Repeats the condition under which the tiles are disabled, for a call that arrives by another
    // way than a press. The index comes from the handler made in rebuildPhotos and refers to the
    // list as it was then.
    if (isSaving() || m_picking)
        co_return;
    auto opening = PropertyPhotoScreen::open(this, m_retainedPhotoUrls, index);
    co_await std::move(opening);
}

bool StayCreatePage::eventFilter(QObject *watched, QEvent *event)
{
    // A QComboBox under the pointer would take the wheel and step through its entries. The event
    // is passed to the viewport of the page instead, and returning true keeps it from the box. The
    // filter sits on the box and not on its pop-up list, so an open list still scrolls.
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox *>(watched) && m_scroll) {
        QCoreApplication::sendEvent(m_scroll->viewport(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StayCreatePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A page can be shown more than once, but the guard is set a single time. If no navigator is
    // found, the flag stays false and the next show tries again.
    if (m_guardSet)
        return;
    if (Navigator *navigator = Navigator::of(this)) {
        m_guardSet = true;
        QPointer self(this);
        // The guard refuses to leave the page while a save is running. It holds a QPointer,
        // because the navigator may still have the function after the page is gone; in that case
        // it allows the pop.
        navigator->setPopGuard(this, std::function<bool()>([self] { return !self || !self->isSaving(); }));
    }
}

} // namespace nestova
