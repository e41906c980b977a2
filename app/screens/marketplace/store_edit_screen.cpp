/*
 * Builds the form that creates a store or edits an existing one, and writes or deletes the store
 * through the marketplace API. Photos, hours, city, category, campus and pin are held in members,
 * while the texts stay in their input widgets. Most changes to a member end in redraw(), which
 * sets the widgets from the present state. Saving and deleting run through m_writing, which locks
 * the form and, by way of the pop guard, holds the page open. save() checks the form, writeStore()
 * uploads new photos and sends the request, and the page closes only after success.
 */
#include "app/screens/marketplace/store_edit_screen.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/accommodation/stay_contact.h"
#include "app/screens/marketplace/market_location_field.h"
#include "app/screens/marketplace/store_hours_picker.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/worker_task.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/market_city_picker.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/market_form_heading.h"
#include "app/widgets/market_form_style.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/page_text.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_style.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/unsaved_input.h"
#include "app/widgets/validate_and_reveal.h"
#include "app/utils/image_decoder.h"
#include "engine/app_bar.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kStoreFormWidth = 720;

// An unset value is sent as an explicit JSON null, so its key is present in the request either
// way.
QJsonValue textOrNull(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A field with its character counter ("12/120") under it, at the right.
QWidget *withCounter(FormField *field, QWidget *input, int maximum)
{
    auto *holder = new QWidget;
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(field);
    auto *counter = new QLabel(holder);
    counter->setObjectName(input->objectName() + QStringLiteral("Counter"));
    counter->setProperty("textStyle", "muted");
    counter->setAlignment(Qt::AlignRight);
    column->addWidget(counter);
    // The label is also the receiver of both connections below, so they end with it and this
    // captured pointer is not used afterwards.
    auto update = [counter, maximum](qsizetype length) { counter->setText(QStringLiteral("%1/%2").arg(length).arg(maximum)); };
    if (auto *line = qobject_cast<QLineEdit *>(input)) {
        line->setMaxLength(maximum);
        QObject::connect(line, &QLineEdit::textChanged, counter, [update](const QString &text) { update(text.size()); });
        // The fields are empty when they are built, so the counter starts at 0. The texts of an
        // existing store are set later and reach the counter through textChanged.
        update(0);
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(input)) {
        QObject::connect(text, &QPlainTextEdit::textChanged, counter, [text, update, maximum] {
            // A plain text field has no length cap of its own: a paste beyond it is cut.
            if (text->toPlainText().size() > maximum) {
                // Without the blocker, setPlainText() would call this handler again from within
                // itself. The cursor is moved because replacing the text puts it back at the
                // start. With a maximum of 120, a paste of 150 characters leaves the first 120 and
                // the counter at "120/120".
                const QSignalBlocker blocker(text);
                text->setPlainText(text->toPlainText().left(maximum));
                text->moveCursor(QTextCursor::End);
            }
            update(text->toPlainText().size());
        });
        update(0);
    }
    return holder;
}

void storeFormIcon(QAbstractButton *button, const QString &icon)
{
    // The icon is a coloured image, so it has to be made again with the new primary colour when
    // the theme changes.
    ThemeFollower::follow(button, [button, icon](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.primary), 18));
    });
}

} // namespace

std::optional<QString> StoreEditScreen::textError(const QString &label, int minimum, const QString &value)
{
    // Spaces around the text do not count: with a minimum of 2, " A " has length 1 and gives
    // "Enter store name". The upper limit needs no check here because withCounter() enforces it
    // while typing.
    if (value.trimmed().size() < minimum)
        return QStringLiteral("Enter ") + label.toLower();
    return std::nullopt;
}

std::optional<QString> StoreEditScreen::phoneError(const QStringList &phones, int index)
{
    // An index outside the list, such as -1 for a field no longer in it, yields an empty text and
    // so no error. An empty number is fine because every phone field is optional.
    const QString phone = phones.value(index).trimmed();
    if (phone.isEmpty())
        return std::nullopt;
    // An optional plus, then 6 to 30 characters out of digits, spaces, brackets and hyphens. "+12
    // 345" passes with exactly six after the plus; "12345" is one short.
    static const QRegularExpression pattern(QStringLiteral("^\\+?[0-9 ()-]{6,30}$"));
    if (!pattern.match(phone).hasMatch())
        return kInvalidPhoneText;
    const QString digits = phoneDigits(phone);
    // The loop also meets the number being checked, so a unique number counts 1. Two fields with
    // the same phoneDigits() count 2, and the error then applies to both of them.
    int same = 0;
    for (const QString &other : phones) {
        const QString trimmed = other.trimmed();
        if (!trimmed.isEmpty() && phoneDigits(trimmed) == digits)
            ++same;
    }
    if (same > 1)
        return kDuplicatePhoneText;
    return std::nullopt;
}

StoreEditScreen::StoreEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketStore> store, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_store(std::move(store)), m_form(new FormState(this))
{
    // Photos, hours and the pinned place live outside the form's inputs.
    UnsavedInput::watch(this, [this] {
        // The watcher gets one comparable value made of everything that is not a form input. Each
        // photo adds two entries: its id, or else its url or an empty text, and its byte count,
        // which is -1 for a photo already stored.
        QVariantList held{m_openingHours,
                          m_location ? QVariant(QStringLiteral("%1,%2").arg(m_location->latitude).arg(m_location->longitude)) : QVariant()};
        for (const StorePhoto &photo : std::as_const(m_photos))
            held << photo.id.value_or(photo.url.value_or(QString())) << (photo.bytes ? photo.bytes->size() : -1);
        return QVariant(held);
    });
    setObjectName(QStringLiteral("storeEditScreen"));
    m_writing = new BusyAction(this);
    // The start and the end of a save or deletion both redraw the page, which locks the form and
    // releases it again, and also brings up an error set during the work.
    connect(m_writing, &BusyAction::runningChanged, this, [this] { redraw(); });
    // These members are set before buildForm() because the pickers take their first values from
    // them. The text fields are filled after it, since they do not exist yet.
    if (m_store) {
        const MarketStore &s = *m_store;
        // A category the vocabulary does not know becomes "other", so the box has an entry to show
        // and the request carries a known key.
        m_category = marketLabelOf(storeCategories(), s.category) ? s.category : QStringLiteral("other");
        if (!s.city.isEmpty())
            m_city = s.city;
        m_openingHours = s.openingHours;
        m_institution = s.institutionId;
        m_location = LatLng{s.latitude, s.longitude};
        // Ids and image urls belong together by position, so only positions present in both lists
        // are taken: 3 ids and 2 urls give 2 photos.
        const qsizetype shared = std::min(s.photoIds.size(), s.images.size());
        for (qsizetype i = 0; i < shared && i < kMaxPhotos; ++i)
            m_photos.append(StorePhoto{s.photoIds[i], s.images[i], std::nullopt});
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kStoreFormWidth, &column);
    body->setObjectName(QStringLiteral("storeEditScroll"));
    column->setSpacing(14);
    m_formBody = column->parentWidget();
    auto *scaffold = new AppScaffold(new MarketFormStyle(body), this);
    scaffold->setAppBar(new AppBar(m_store ? QStringLiteral("Edit store") : QStringLiteral("Create store")));
    outer->addWidget(scaffold);
    m_scroll = body;
    buildForm(column);
    // The wheel scrolls the form; it never turns a choice the pointer happens to pass over.
    for (QComboBox *box : body->findChildren<QComboBox *>())
        box->installEventFilter(this);
    if (m_store) {
        m_name->setText(m_store->name);
        m_description->setPlainText(m_store->description);
        m_address->setText(m_store->address);
        const QStringList &phones = m_store->phones;
        if (!phones.isEmpty())
            m_phones.first()->setText(phones.first());
        // buildForm() has already made the first phone field, so this adds fields from the second
        // number on. The bound matters: at the limit addPhoneField() adds nothing, and last()
        // would then overwrite the previous number.
        for (qsizetype i = 1; i < std::min<qsizetype>(phones.size(), kMaxPhones); ++i) {
            addPhoneField();
            m_phones.last()->setText(phones[i]);
        }
    }
    redraw();
    // The page shows before its route is in place: the back guard is set once the push is done.
    QTimer::singleShot(0, this, [this] { guardBack(); });
}

StoreEditScreen::~StoreEditScreen() = default;

bool StoreEditScreen::isSaving() const
{
    // True during a deletion as well, since both run through the same BusyAction. The checks on it
    // therefore keep the two from overlapping.
    return m_writing->isRunning();
}

void StoreEditScreen::guardBack()
{
    Navigator *navigator = Navigator::of(this);
    // Without a navigator the flag stays unset, so that a later call could still install the
    // guard.
    if (m_guardSet || !navigator)
        return;
    m_guardSet = true;
    QPointer self(this);
    // Leaving is refused while a write or deletion runs. If the editor is already gone the guard
    // lets the pop through, so a leftover guard cannot block navigation.
    navigator->setPopGuard(this, std::function<bool()>([self] { return !self || !self->isSaving(); }));
}

// Lays out the sections from top to bottom and expects the members of an existing store to be set
// already. Most widgets it creates are used by redraw() without null tests, so it has to run
// first.
void StoreEditScreen::buildForm(QVBoxLayout *column)
{
    QWidget *body = m_formBody;
    // 1. The opening lines.
    auto *heading = plainText(QStringLiteral("Your store"), "title", body);
    heading->setObjectName(QStringLiteral("storeEditHeading"));
    QFont semiBold = heading->font();
    semiBold.setWeight(QFont::DemiBold);
    heading->setFont(semiBold);
    column->addWidget(heading);
    column->addWidget(
        plainText(QStringLiteral("Give customers a place to find your products, services and contact details."), "muted", body));

    // 2. Photos.
    m_photoCounter = plainText(QString(), "label", body);
    m_photoCounter->setObjectName(QStringLiteral("storePhotoCounter"));
    column->addWidget(m_photoCounter);
    m_photoTiles = new QWidget(body);
    m_photoTiles->setObjectName(QStringLiteral("storePhotoTiles"));
    auto *tiles = new FlowLayout(8, 8, false, m_photoTiles);
    tiles->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_photoTiles);
    m_addPhotos = new QPushButton(QStringLiteral("Add photos"), body);
    m_addPhotos->setObjectName(QStringLiteral("storeAddPhotos"));
    m_addPhotos->setProperty("variant", "outlined");
    storeFormIcon(m_addPhotos, QStringLiteral("add_a_photo"));
    connect(m_addPhotos, &QPushButton::clicked, this, [this] { startDetached(pick()); });
    column->addWidget(m_addPhotos, 0, Qt::AlignLeft);

    // 3. Store details.
    column->addWidget(new MarketFormHeading(QStringLiteral("Store details"), std::nullopt, body));
    // Ties an input to its label, its check in m_form and its counter. The label also makes up the
    // error text, and the minimum applies to the trimmed value.
    const auto textField = [this, body, column](QWidget *input, const QString &label, int minimum, int maximum) {
        auto *field = new FormField(
            m_form, label, input, [label, minimum](const QString &value) { return textError(label, minimum, value); }, body);
        column->addWidget(withCounter(field, input, maximum));
    };
    m_name = new QLineEdit(body);
    m_name->setObjectName(QStringLiteral("storeNameField"));
    textField(m_name, QStringLiteral("Store name"), 2, kMaxName);
    m_description = new QPlainTextEdit(body);
    m_description->setObjectName(QStringLiteral("storeDescriptionField"));
    const int line = m_description->fontMetrics().lineSpacing();
    // Four lines of text plus 34 pixels for the frame and padding: with a line spacing of 20 the
    // field is 114 high.
    m_description->setFixedHeight(4 * line + 34);
    textField(m_description, QStringLiteral("About the store"), 10, kMaxDescription);
    m_address = new QLineEdit(body);
    m_address->setObjectName(QStringLiteral("storeAddressField"));
    textField(m_address, QStringLiteral("Shop address"), 3, kMaxAddress);

    m_cityPicker = marketCityPicker(m_form, m_city, [this](std::optional<QString> city) { setCity(std::move(city)); });
    m_cityPicker->setObjectName(QStringLiteral("storeCityPicker"));
    column->addWidget(m_cityPicker);

    m_categoryBox = new QComboBox(body);
    m_categoryBox->setObjectName(QStringLiteral("storeCategoryBox"));
    m_categoryBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_categoryBox->setMinimumContentsLength(12);
    for (const auto &[key, label] : storeCategories())
        m_categoryBox->addItem(label, key);
    // The key is kept as item data beside the visible label. findData() gives -1 for a key that is
    // not listed, and max() turns that into the first entry.
    m_categoryBox->setCurrentIndex(std::max(0, m_categoryBox->findData(m_category)));
    // `activated` comes only from the user's choice, not from setCurrentIndex(), so redraw() can
    // set the box without ending up back in setCategory().
    connect(m_categoryBox, &QComboBox::activated, this, [this](int index) { setCategory(m_categoryBox->itemData(index).toString()); });
    column->addWidget(new FormField(m_form, QStringLiteral("Store category"), m_categoryBox, {}, body));

    // 4. Opening hours: the picker hands back each new text, kept without a redraw.
    column->addWidget(new MarketFormHeading(QStringLiteral("Opening hours"), std::nullopt, body));
    auto *hours = new StoreHoursPicker(m_openingHours, [this](const QString &text) { setOpeningHours(text); }, body);
    hours->setObjectName(QStringLiteral("storeHoursPicker"));
    column->addWidget(hours);

    // 5. Contact.
    column->addWidget(new MarketFormHeading(QStringLiteral("Contact"), QStringLiteral("Add up to three phone numbers customers can call."), body));
    m_phoneColumn = new QVBoxLayout;
    m_phoneColumn->setSpacing(8);
    column->addLayout(m_phoneColumn);
    m_addPhone = new QPushButton(QStringLiteral("Add phone number"), body);
    m_addPhone->setObjectName(QStringLiteral("storeAddPhone"));
    m_addPhone->setProperty("variant", "text");
    storeFormIcon(m_addPhone, QStringLiteral("add"));
    connect(m_addPhone, &QPushButton::clicked, this, [this] { addPhoneField(); });
    column->addWidget(m_addPhone, 0, Qt::AlignLeft);
    // The form starts with one phone field, and removePhoneField() refuses to take the last one
    // away, so m_phones.first() is valid from here on.
    addPhoneField();

    // 6. Campus and pin.
    column->addWidget(new MarketFormHeading(QStringLiteral("Find your store"), QStringLiteral("Choose a campus and pin your shop on the map."), body));
    CampusDiscoveryPicker::Config campus;
    campus.institutionId = m_institution;
    campus.showCity = false;
    campus.anyInstitutionLabel = QStringLiteral("All campuses");
    campus.includeAllCategories = false;
    // Only the institution is taken from this picker. Its city part is switched off, and the
    // second argument is ignored because the city comes from the picker further up.
    m_campusPicker = new CampusDiscoveryPicker(
        campus, [this](std::optional<QString> institutionId, std::optional<QString>) { setInstitution(std::move(institutionId)); },
        body);
    m_campusPicker->setObjectName(QStringLiteral("storeCampusPicker"));
    column->addWidget(m_campusPicker);
    m_locationField = new MarketLocationField(m_location, [this](std::optional<LatLng> location) { setLocation(location); }, true, true, body);
    m_locationField->setObjectName(QStringLiteral("storeLocationField"));
    column->addWidget(m_locationField);

    // 7–9. The error, saving and deleting.
    m_errorLabel = plainText(QString(), "error", body);
    m_errorLabel->setObjectName(QStringLiteral("storeEditError"));
    column->addWidget(m_errorLabel);
    m_saveButton = new QPushButton(QStringLiteral("Save store"), body);
    m_saveButton->setObjectName(QStringLiteral("storeSaveButton"));
    m_saveButton->setProperty("variant", "filled");
    connect(m_saveButton, &QPushButton::clicked, this, [this] { startDetached(save()); });
    column->addWidget(m_saveButton);
    // A new store has nothing to delete, so the button is missing in that case and redraw() tests
    // for it.
    if (m_store) {
        m_deleteButton = new QPushButton(QStringLiteral("Delete store profile"), body);
        m_deleteButton->setObjectName(QStringLiteral("storeDeleteButton"));
        m_deleteButton->setProperty("variant", "text");
        m_deleteButton->setProperty("role", "destructive");
        connect(m_deleteButton, &QPushButton::clicked, this, [this] { startDetached(remove()); });
        column->addWidget(m_deleteButton, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

bool StoreEditScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && qobject_cast<QComboBox *>(watched) && m_scroll) {
        // The event goes to the viewport, so the form scrolls as if the pointer were beside the
        // box. Returning true ends it there; otherwise the box would change its choice too.
        QCoreApplication::sendEvent(m_scroll->viewport(), event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StoreEditScreen::addPhoneField()
{
    // Does nothing at the limit. The "Add phone number" button is hidden by then, but the
    // constructor calls this as well.
    if (m_phones.size() >= kMaxPhones)
        return;
    auto *row = new QWidget(m_formBody);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *field = new QLineEdit(row);
    field->setMaxLength(kMaxPhone);
    field->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // The field and its row go into two parallel lists that must keep the same order and length.
    // Appending first also makes the size the new field's number: the first one is labelled 1.
    m_phones.append(field);
    m_phoneRows.append(row);
    // The label carries the field's place, so the fields are relabelled after each removal.
    auto *formField = new FormField(m_form, QStringLiteral("Phone number %1 (optional)").arg(m_phones.size()), field, [this, field](const QString &) {
        // The check reads all phone fields each time it runs, because a duplicate can arise from a
        // change in another one. The field's index is looked up then too, since a removal shifts
        // the later ones.
        QStringList texts;
        for (QLineEdit *phone : std::as_const(m_phones))
            texts << phone->text();
        return phoneError(texts, int(m_phones.indexOf(field)));
    }, row);
    line->addWidget(formField, 1);
    auto *remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("storeRemovePhone"));
    remove->setToolTip(QStringLiteral("Remove phone number"));
    remove->setAccessibleName(QStringLiteral("Remove phone number"));
    remove->setAutoRaise(true);
    remove->setIconSize(QSize(24, 24));
    ThemeFollower::follow(remove, [remove](const MaterialTheme &theme) {
        remove->setIcon(AppFonts::icon(QStringLiteral("remove_circle_outline"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24));
    });
    // The row is captured rather than its number, which would be wrong after an earlier row has
    // been removed.
    connect(remove, &QToolButton::clicked, this, [this, row] { removePhoneField(int(m_phoneRows.indexOf(row))); });
    line->addWidget(remove, 0, Qt::AlignBottom);
    m_phoneColumn->addWidget(row);
    rebuildPhones();
}

void StoreEditScreen::removePhoneField(int index)
{
    // At least one phone field stays. The range test also catches the -1 that indexOf() gives for
    // a row already taken out.
    if (isSaving() || m_phones.size() < 2 || index < 0 || index >= m_phones.size())
        return;
    m_phones.removeAt(index);
    QWidget *row = m_phoneRows.takeAt(index);
    // Hidden at once because the actual deletion comes later, and the row would otherwise remain
    // on screen until then.
    row->hide();
    m_phoneColumn->removeWidget(row);
    // Released after the current event: the click that asked for it is still on its button.
    row->deleteLater();
    rebuildPhones();
}

void StoreEditScreen::rebuildPhones()
{
    // Runs after each addition or removal, so names and labels follow the current order: with the
    // first of three rows gone, the second and third become 1 and 2. The remove buttons show only
    // while there are at least two rows.
    for (qsizetype i = 0; i < m_phones.size(); ++i) {
        QLineEdit *field = m_phones[i];
        field->setObjectName(QStringLiteral("storePhoneField%1").arg(i + 1));
        if (auto *formField = qobject_cast<FormField *>(field->parentWidget()))
            for (QLabel *label : formField->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
                if (label->property("role") == QStringLiteral("fieldLabel"))
                    label->setText(QStringLiteral("Phone number %1 (optional)").arg(i + 1));
        if (auto *remove = m_phoneRows[i]->findChild<QToolButton *>(QStringLiteral("storeRemovePhone")))
            remove->setVisible(m_phones.size() >= 2);
    }
    if (m_addPhone)
        m_addPhone->setVisible(m_phones.size() < kMaxPhones);
}

QList<QToolButton *> StoreEditScreen::phoneRemoveButtons() const
{
    QList<QToolButton *> buttons;
    // isHidden() reports only an explicit hide, so a button counts even before the page itself is
    // on screen, where isVisible() would be false.
    for (QWidget *row : m_phoneRows)
        if (auto *remove = row->findChild<QToolButton *>(QStringLiteral("storeRemovePhone")); remove && !remove->isHidden())
            buttons.append(remove);
    return buttons;
}

QList<QToolButton *> StoreEditScreen::photoRemoveButtons() const
{
    // The tiles in the layout: those of an earlier drawing may still await their deletion.
    QList<QToolButton *> buttons;
    QLayout *tiles = m_photoTiles->layout();
    for (int i = 0; i < tiles->count(); ++i)
        if (QWidget *tile = tiles->itemAt(i)->widget())
            if (auto *remove = tile->findChild<QToolButton *>(QStringLiteral("storeRemovePhoto")))
                buttons.append(remove);
    return buttons;
}

void StoreEditScreen::setInstitution(std::optional<QString> institutionId)
{
    m_institution = std::move(institutionId);
    redraw();
}

void StoreEditScreen::setLocation(std::optional<LatLng> location)
{
    m_location = location;
    redraw();
}

void StoreEditScreen::setCategory(std::optional<QString> category)
{
    // No value leaves the category as it is, so the form cannot end up without one.
    if (category)
        m_category = *category;
    redraw();
}

void StoreEditScreen::setCity(std::optional<QString> city)
{
    m_city = std::move(city);
    redraw();
}

void StoreEditScreen::setOpeningHours(QString hours)
{
    m_openingHours = std::move(hours);
}

void StoreEditScreen::removePhoto(int index)
{
    if (isSaving() || index < 0 || index >= m_photos.size())
        return;
    // Only the form's list changes. For a photo already stored, the removal takes effect with the
    // next save, whose list of ids then lacks it.
    m_photos.removeAt(index);
    redraw();
}

QCoro::Task<> StoreEditScreen::pick()
{
    // One picker at a time, and none during a write. save() and remove() test m_picking in turn,
    // so the photo list does not grow underneath them.
    if (m_picking || isSaving())
        co_return;
    QPointer<StoreEditScreen> self(this);
    m_picking = true;
    redraw();
    // The failure is carried out of the handler and dealt with below, after the test for
    // cancellation and the test that the editor still exists.
    std::exception_ptr failure;
    try {
        // Only as many files are asked for as there are free places, and with none left the picker
        // is not opened.
        const int free = kMaxPhotos - int(m_photos.size());
        QList<PickedFile> files;
        if (free > 0) {
            auto picking = pickPhotoFiles(this, free);
            files = co_await std::move(picking);
        }
        // Every file is read at once; the bytes are awaited in the picker's order.
        std::vector<QCoro::Task<QByteArray>> readings;
        for (const PickedFile &file : std::as_const(files)) {
            // Files that come with their bytes get a trivial task, so both kinds sit in one list
            // and the loop below needs no distinction and keeps their order.
            if (file.bytes) {
                const QByteArray bytes = *file.bytes;
                readings.push_back(runOnWorker([bytes] { return bytes; }));
            } else {
                const QString path = file.path;
                // Runs on a worker so that reading a large file does not stall the interface. It
                // gets a copy of the path and touches nothing of the editor.
                readings.push_back(runOnWorker([path] {
                    QFile source(path);
                    if (!source.open(QIODevice::ReadOnly))
                        throw NestovaException(QStringLiteral("FileSystemException"), source.errorString());
                    return source.readAll();
                }));
            }
        }
        QList<QByteArray> contents;
        for (auto &reading : readings)
            contents.append(co_await std::move(reading));
        if (!self)
            co_return;
        // All sizes are checked before any photo is added: one file that is too large rejects the
        // whole selection, and the form never holds half of it.
        for (const QByteArray &bytes : std::as_const(contents))
            if (bytes.size() > kMaxPhotoBytes)
                throw StateException(kTooLargeText);
        for (const QByteArray &bytes : std::as_const(contents)) {
            // Checked again because the number of free places was worked out before the picker
            // opened.
            if (m_photos.size() >= kMaxPhotos)
                break;
            m_photos.append(StorePhoto{std::nullopt, std::nullopt, bytes});
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    // The error is shown by a separate task, so the button is freed below without waiting for the
    // message to be dismissed.
    if (failure)
        startDetached(campusError(this, failure));
    m_picking = false;
    redraw();
}

QJsonObject StoreEditScreen::body(const QStringList &photoIds) const
{
    // The first number that is not empty becomes "phone", and all of them go into "phones" in
    // order. Fields holding "", "111 222" and "333 444" give "111 222" as the phone and the last
    // two as the list.
    QString phone;
    QJsonArray phones;
    for (QLineEdit *field : m_phones) {
        const QString number = field->text().trimmed();
        if (number.isEmpty())
            continue;
        if (phone.isEmpty())
            phone = number;
        phones.append(number);
    }
    QJsonObject body{
        {QStringLiteral("name"), m_name->text().trimmed()},
        {QStringLiteral("category"), m_category},
        {QStringLiteral("description"), m_description->toPlainText().trimmed()},
        {QStringLiteral("city"), textOrNull(m_city)},
        {QStringLiteral("address"), m_address->text().trimmed()},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("phones"), phones},
        {QStringLiteral("openingHours"), m_openingHours},
        {QStringLiteral("institutionId"), textOrNull(m_institution)},
        {QStringLiteral("latitude"), m_location ? m_location->latitude : 0.0},
        {QStringLiteral("longitude"), m_location ? m_location->longitude : 0.0},
        {QStringLiteral("photoIds"), QJsonArray::fromStringList(photoIds)},
    };
    // The id is sent only when an existing store is edited; a new one goes without it.
    if (m_store)
        body.insert(QStringLiteral("id"), m_store->id);
    return body;
}

QCoro::Task<> StoreEditScreen::save()
{
    if (isSaving() || m_picking)
        co_return;
    QPointer<StoreEditScreen> self(this);
    // Runs first and unconditionally, so that mistakes in the inputs are shown even when the form
    // would already fail for want of a photo or a pin.
    const bool valid = validateAndReveal(m_form);
    if (!valid || m_photos.isEmpty() || !m_location) {
        m_error = kIncompleteText;
        redraw();
        startDetached(showAppError(this, kIncompleteText));
        co_return;
    }
    // Popped once the write has ended: the back guard holds the page while it runs.
    auto written = std::make_shared<bool>(false);
    auto writing = m_writing->run([this, written] { return writeStore(written); });
    // The outcome is read from the shared flag afterwards. Both coroutines own it, so it remains
    // valid even if the editor is destroyed while the write runs.
    co_await std::move(writing);
    // After a failure the page stays open with what was entered, and the message sits above the
    // save button.
    if (self && *written)
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
}

QCoro::Task<> StoreEditScreen::writeStore(std::shared_ptr<bool> written)
{
    QPointer<StoreEditScreen> self(this);
    m_error.reset();
    redraw();

    // Client and photos are copied as well, so from the first await up to the last discard nothing
    // is read from the editor.
    auto api = m_api;
    const QList<StorePhoto> photos = m_photos;
    // Everything but the photo ids is read now, so that the save ends even if the editor goes.
    QJsonObject request = body({});
    // `photoIds` lists every photo of the store in display order, `uploaded` only those sent by
    // this save. With stored photo A and new photo B they hold A, B and just B, so cleaning up
    // cannot touch a photo the store already had.
    QStringList uploaded;
    QStringList photoIds;
    // C++ does not allow co_await inside a catch handler, so the failure is kept here and the
    // uploads are discarded after the block.
    std::exception_ptr failure;
    // Set once it is certain that no stored profile uses the new photos; until then they are kept.
    bool discard = false;
    try {
        for (const StorePhoto &photo : photos) {
            if (photo.id) {
                photoIds.append(*photo.id);
                continue;
            }
            QJsonObject reply;
            try {
                reply = co_await api->upload(photo.bytes.value_or(QByteArray()));
            } catch (...) {
                // The store request has not been sent at this point, so the photos uploaded before
                // this one belong to nothing.
                discard = true;
                throw;
            }
            const QString id = reply.value(QStringLiteral("id")).toString();
            if (id.isEmpty()) {
                discard = true;
                throw FormatException(QStringLiteral("The uploaded photo has no id."));
            }
            uploaded.append(id);
            photoIds.append(id);
        }
        // Replaces the empty list put in at the start, now that every photo has an id.
        request.insert(QStringLiteral("photoIds"), QJsonArray::fromStringList(photoIds));
        try {
            co_await api->writeStore(request);
        } catch (const AccommodationException &refused) {
            // A refusal means the store was not written; without a reply it may have been, with
            // these photos, so they stay.
            discard = refused.statusCode().has_value();
            throw;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation leaves here as an exception: nothing is discarded and no error text is set.
    rethrowIfCancelled(failure);
    if (!failure) {
        *written = true;
        co_return;
    }
    if (discard) {
        for (const QString &id : std::as_const(uploaded)) {
            // Each discard has its own handler, so one that fails is logged and the others are
            // still tried. The user sees only the original failure.
            try {
                co_await api->discard(id);
            } catch (...) {
                qCInfo(lcUi).noquote() << "an uploaded store photo could not be discarded:" << chatFailureDetails(std::current_exception());
            }
        }
    } else if (!uploaded.isEmpty()) {
        qCInfo(lcUi) << "the store write ended without a reply; its" << uploaded.size() << "new photos are kept";
    }
    // The clean-up above is done even when the editor has closed; only the message needs it.
    if (!self)
        co_return;
    m_error = chatFailureDetails(failure);
}

QCoro::Task<> StoreEditScreen::remove()
{
    if (!m_store || isSaving() || m_picking)
        co_return;
    QPointer<StoreEditScreen> self(this);
    auto asking = confirmRemoval(this, QStringLiteral("store profile"),
                                 QStringLiteral("The store profile and its photos will be removed. Your products will remain in "
                                                "Market and your services in Freelance."));
    // Goes on only with a clear yes from a dialog whose page still exists.
    if (!co_await std::move(asking) || !self)
        co_return;
    auto deleted = std::make_shared<bool>(false);
    auto deleting = m_writing->run([this, deleted] { return deleteStore(deleted); });
    co_await std::move(deleting);
    if (self && *deleted)
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
}

QCoro::Task<> StoreEditScreen::deleteStore(std::shared_ptr<bool> deleted)
{
    QPointer<StoreEditScreen> self(this);
    auto api = m_api;
    // Copied before the await, because m_store goes away with the editor.
    const QString id = m_store->id;
    std::exception_ptr failure;
    try {
        co_await api->deleteStore(id);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    // The flag is set only on success, and remove() closes the page only then. Otherwise the
    // message is shown by the redraw that follows the end of the action.
    if (failure)
        m_error = chatFailureDetails(failure);
    else
        *deleted = true;
}

void StoreEditScreen::rebuildPhotos()
{
    auto *tiles = static_cast<FlowLayout *>(m_photoTiles->layout());
    // The tiles are all made anew on each redraw. That keeps the index captured by each remove
    // button in step with m_photos, as long as changes to the list are followed by redraw().
    clearLayout(tiles);
    for (int i = 0; i < m_photos.size(); ++i) {
        const StorePhoto &photo = m_photos[i];
        auto *tile = new QWidget(m_photoTiles);
        tile->setObjectName(QStringLiteral("storePhotoTile"));
        tile->setFixedSize(kPhotoTileWidth, kPhotoTileHeight);
        // A picked photo has no address yet, so the empty text leaves the placeholder, which also
        // remains visible if the bytes cannot be decoded.
        auto *picture = new MarketPhoto(photo.bytes ? QString() : photo.url.value_or(QString()), tile);
        picture->setGeometry(0, 0, kPhotoTileWidth, kPhotoTileHeight);
        picture->setCornerRadius(12);
        if (photo.bytes) {
            // A picked photo is shown from its bytes, over the placeholder.
            auto *thumb = new QLabel(tile);
            thumb->setGeometry(0, 0, kPhotoTileWidth, kPhotoTileHeight);
            // The user's own picked photo, read at the tile's size.
            const QImage image =
                ImageDecoder::decode(*photo.bytes, QSize(kPhotoTileWidth, kPhotoTileHeight) * 2, ImageFit::Cover);
            if (!image.isNull()) {
                // The picture is scaled until it covers the tile, and the excess is cut equally on
                // both sides. For a 100 by 100 tile, a 400 by 200 image becomes 200 by 100 and is
                // drawn from x = (100 - 200) / 2 = -50.
                const QImage cover = image.scaled(kPhotoTileWidth, kPhotoTileHeight, Qt::KeepAspectRatioByExpanding,
                                                  Qt::SmoothTransformation);
                QPixmap rounded(kPhotoTileWidth, kPhotoTileHeight);
                // A new pixmap has undefined content, so it is cleared first; the corners outside
                // the rounded clip then stay transparent.
                rounded.fill(Qt::transparent);
                QPainter painter(&rounded);
                painter.setRenderHint(QPainter::Antialiasing);
                QPainterPath clip;
                clip.addRoundedRect(QRectF(0, 0, kPhotoTileWidth, kPhotoTileHeight), 12, 12);
                painter.setClipPath(clip);
                painter.drawImage(QPoint((kPhotoTileWidth - cover.width()) / 2, (kPhotoTileHeight - cover.height()) / 2), cover);
                // Painting has to be finished before the pixmap is handed on, because the painter
                // is still active on it until then.
                painter.end();
                thumb->setPixmap(rounded);
            }
        }
        auto *remove = new QToolButton(tile);
        remove->setObjectName(QStringLiteral("storeRemovePhoto"));
        remove->setToolTip(QStringLiteral("Remove photo"));
        remove->setAccessibleName(QStringLiteral("Remove photo"));
        remove->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(CampusPalette::of(tile).onMedia()), 18));
        remove->setIconSize(QSize(18, 18));
        remove->setFixedSize(28, 28);
        // A dark disc over the photo, the same in every theme.
        QColor disc = QColor::fromRgba(CampusPalette::of(tile).mediaBackdrop());
        // About 59 percent opaque (150 of 255), so the photo shows through. The radius of 14 below
        // is half of the 28 pixel button, which makes it a circle.
        disc.setAlpha(150);
        remove->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 14px; padding: 0; "
                                             "min-width: 28px; max-width: 28px; min-height: 28px; max-height: 28px; }")
                                  .arg(ThemeStyle::css(disc.rgba())));
        remove->move(kPhotoTileWidth - 28 - 4, 4);
        remove->setEnabled(!isSaving());
        connect(remove, &QToolButton::clicked, this, [this, i] { removePhoto(i); });
        tiles->addWidget(tile);
    }
    m_photoTiles->setVisible(!m_photos.isEmpty());
}

// Brings the widgets in line with the members and may be called as often as needed once
// buildForm() has run. Name, description, address and phones are not set here, so typing is not
// overwritten.
void StoreEditScreen::redraw()
{
    rebuildPhotos();
    m_photoCounter->setText(QStringLiteral("Store photos (%1/10)").arg(m_photos.size()));
    {
        // The choice is only mirrored here, so the box's signals are held back while its index is
        // set.
        const QSignalBlocker blocker(m_categoryBox);
        m_categoryBox->setCurrentIndex(std::max(0, m_categoryBox->findData(m_category)));
    }
    // The campus picker shows the choice made in it; rebuilding it here would take the focus
    // away from its drop-down and scroll the form.
    m_locationField->setLocation(m_location);
    m_cityPicker->setCity(m_city);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
    // Saving is also barred while photos are being picked, since the list may still grow.
    m_saveButton->setEnabled(!isSaving() && !m_picking);
    m_saveButton->setText(isSaving() ? QStringLiteral("Saving…") : QStringLiteral("Save store"));
    m_addPhotos->setVisible(m_photos.size() < kMaxPhotos);
    m_addPhotos->setEnabled(!m_picking && !isSaving());
    m_addPhotos->setText(m_picking ? QStringLiteral("Opening…") : QStringLiteral("Add photos"));
    if (m_deleteButton)
        m_deleteButton->setEnabled(!isSaving());
    // While saving the form takes no input.
    m_formBody->setEnabled(!isSaving());
    m_saveButton->setEnabled(!isSaving() && !m_picking);
}

} // namespace nestova
