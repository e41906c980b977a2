/*
 * Builds the form page that creates or edits a campus channel or a campus event; one flag, fixed
 * at construction, picks the fields, the limits and the API call. Input that lives outside plain
 * text fields is kept in members, which the setters and pickers change before redraw() derives the
 * widgets' state from them. Loading universities, picking a picture, picking a date and saving are
 * detached coroutines, so each keeps a QPointer to the page and tests it after waiting, before it
 * writes to members. save() validates, takes a snapshot through body(), sends it and pops the
 * route on success. While m_saving runs, a second save is refused and the page cannot be left.
 */
#include "app/screens/connect/campus_editor.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/utils/local_now.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/accommodation_exception.h"
#include "app/utils/campus_date.h"
#include "app/utils/iso_time.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/campus_picture.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/picked_picture.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/time_date_pickers.h"
#include "app/widgets/toggle_switch.h"
#include "app/widgets/unsaved_input.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/image_picker.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// The preview sizes serve twice, as the size asked of CampusPicture and as the fixed size of the
// widget, so that both stay in step.
constexpr int kEventPreviewHeight = 180;
constexpr int kChannelPreviewSize = 112;

// A missing item, a value that is not a string and an empty string all come back as nullopt. A
// stored city of "" therefore counts as no city, and body() sends null for it.
std::optional<QString> editorTextOf(const std::optional<QJsonObject> &item, const char *key)
{
    if (!item)
        return std::nullopt;
    const QJsonValue value = item->value(QString::fromLatin1(key));
    return value.isString() && !value.toString().isEmpty() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Times are held in local time inside the page, because the pickers and datesValid() work with
// local values; utcText() turns them back when they are sent. Text that readIsoTime() cannot read
// leaves the time unset, and its row then asks for a date.
std::optional<QDateTime> editorTime(const std::optional<QJsonObject> &item, const char *key)
{
    const std::optional<QString> text = editorTextOf(item, key);
    if (!text)
        return std::nullopt;
    const std::optional<QDateTime> read = readIsoTime(*text);
    return read ? std::optional<QDateTime>(read->toLocalTime()) : std::nullopt;
}

QDateTime editorNow()
{
    return localNow();
}

// For example, 14:30 at an offset of UTC+2 is written with the time part 12:30:00.000Z.
QString utcText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// A channel may still hold a category outside this list; the constructor adds that one to its own
// box.
const QStringList &CampusEditor::categories()
{
    static const QStringList list{QStringLiteral("General"),  QStringLiteral("Campus life"),   QStringLiteral("Education"),
                                  QStringLiteral("News"),     QStringLiteral("Sports"),        QStringLiteral("Entertainment"),
                                  QStringLiteral("Business"), QStringLiteral("Technology"),    QStringLiteral("Lifestyle")};
    return list;
}

// The members are filled from the existing item before any widget is made, since the widgets take
// their first values from them. Channel-only and event-only widgets are created in separate
// branches, so code that serves both kinds must test those pointers or m_event first.
CampusEditor::CampusEditor(CampusApi api, bool event, std::optional<QJsonObject> existing, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_event(event), m_existing(std::move(existing)), m_saving(new BusyAction(this)),
      m_form(new FormState(this))
{
    // This redraw locks the inputs when a save starts and unlocks them when it ends, whether it
    // succeeded or failed.
    connect(m_saving, &BusyAction::runningChanged, this, [this] { redraw(); });
    // The picture and the times are picked outside the form's inputs.
    UnsavedInput::watch(this, [this] {
        // An unset time is given as an invalid QVariant, so choosing one for the first time makes
        // the list differ from before.
        return QVariant(QVariantList{m_pictureChanged, m_start ? QVariant(*m_start) : QVariant(), m_end ? QVariant(*m_end) : QVariant()});
    });
    setObjectName(QStringLiteral("CampusEditor"));
    m_start = editorTime(m_existing, "startsAt");
    m_end = editorTime(m_existing, "endsAt");
    m_institutionId = editorTextOf(m_existing, "institutionId");
    m_city = editorTextOf(m_existing, "city");
    m_category = editorTextOf(m_existing, "category").value_or(QStringLiteral("General"));
    // Only a JSON true counts; a missing key, null or the text "true" reads as not private.
    m_private = m_existing && m_existing->value(QStringLiteral("isPrivate")) == QJsonValue(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    auto *bar = new AppBar(pageTitle());
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(kMaxWidth, &column, nullptr, QMargins(20, 20, 20, 20));
    scaffold->setBody(scroll);
    outer->addWidget(scaffold);
    column->setSpacing(12);

    m_previewSlot = new QWidget;
    m_previewSlot->setObjectName(QStringLiteral("campusEditorPreview"));
    // rebuildPreview() casts this layout to QHBoxLayout to add its stretches, so the type has to
    // stay the same in both places.
    new QHBoxLayout(m_previewSlot);
    m_previewSlot->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_previewSlot);

    auto *pictureRow = new QHBoxLayout;
    pictureRow->addStretch(1);
    m_pictureButton = new QPushButton(m_event ? QStringLiteral("Set event cover") : QStringLiteral("Set channel picture"));
    m_pictureButton->setObjectName(QStringLiteral("campusEditorPicture"));
    m_pictureButton->setProperty("variant", "text");
    connect(m_pictureButton, &QPushButton::clicked, this, [this] { startDetached(choosePicture()); });
    pictureRow->addWidget(m_pictureButton);
    m_removePicture = new QPushButton(QStringLiteral("Remove picture"));
    m_removePicture->setObjectName(QStringLiteral("campusEditorRemovePicture"));
    m_removePicture->setProperty("variant", "text");
    connect(m_removePicture, &QPushButton::clicked, this, [this] { removePicture(); });
    pictureRow->addWidget(m_removePicture);
    pictureRow->addStretch(1);
    column->addLayout(pictureRow);

    // The title is stored under a different key for each kind, "title" for an event and "name" for
    // a channel, and body() writes it back under the same one.
    const QString titleText = m_existing ? m_existing->value(m_event ? QStringLiteral("title") : QStringLiteral("name")).toString()
                                         : QString();
    m_title = new QLineEdit(titleText);
    m_title->setObjectName(QStringLiteral("campusEditorTitle"));
    m_title->setMaxLength(m_event ? kEventTitleMax : kChannelTitleMax);
    column->addWidget(new FormField(m_form, m_event ? QStringLiteral("Event title") : QStringLiteral("Channel name"), m_title,
                                    &CampusEditor::titleError));

    m_about = new QPlainTextEdit(editorTextOf(m_existing, "description").value_or(QString()));
    m_about->setObjectName(QStringLiteral("campusEditorAbout"));
    // The box is between three and six text lines high, plus 16 pixels. With a line spacing of 18
    // that is 70 to 124 pixels.
    const int line = m_about->fontMetrics().lineSpacing();
    m_about->setMinimumHeight(3 * line + 16);
    m_about->setMaximumHeight(6 * line + 16);
    const int aboutMax = m_event ? kEventAboutMax : kChannelAboutMax;
    // QPlainTextEdit has no length limit of its own, so text over the limit is cut here.
    // setPlainText() fires textChanged again, but the second pass finds the text exactly at the
    // limit and stops. It also puts the cursor at the start, hence the move to the end.
    connect(m_about, &QPlainTextEdit::textChanged, this, [this, aboutMax] {
        if (m_about->toPlainText().size() > aboutMax) {
            m_about->setPlainText(m_about->toPlainText().left(aboutMax));
            m_about->moveCursor(QTextCursor::End);
        }
    });
    // A channel keeps the empty validator, so its description may be left blank; an event needs
    // one.
    FormField::Validator aboutRule;
    if (m_event)
        aboutRule = &CampusEditor::eventAboutError;
    column->addWidget(new FormField(m_form, QStringLiteral("About"), m_about, aboutRule));

    if (!m_event) {
        m_categoryBox = new QComboBox;
        m_categoryBox->setObjectName(QStringLiteral("campusEditorCategory"));
        m_categoryBox->addItems(categories());
        // A stored category that is not in the list gets its own entry. Without it
        // setCurrentText() would find no match, and the box would show the first entry while
        // m_category held another value.
        if (!categories().contains(m_category))
            m_categoryBox->addItem(m_category);
        m_categoryBox->setCurrentText(m_category);
        // Connected after the first selection, so filling the box does not call setCategory().
        connect(m_categoryBox, &QComboBox::currentTextChanged, this, [this](const QString &text) { setCategory(text); });
        column->addWidget(new FormField(m_form, QStringLiteral("Channel category"), m_categoryBox, {}));
        // Privacy is chosen only when a channel is created: the switch is left out for an existing
        // one, setPrivateChannel() refuses it, and body() sends the flag only for a new channel.
        if (!m_existing) {
            m_privateRow = new QWidget;
            m_privateRow->setObjectName(QStringLiteral("campusEditorPrivate"));
            auto *row = new QHBoxLayout(m_privateRow);
            row->setContentsMargins(0, 4, 0, 4);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(new QLabel(QStringLiteral("Private channel")));
            auto *subtitle = new QLabel(QStringLiteral("Invitation only. Only admins publish; updates are visible to members."));
            subtitle->setWordWrap(true);
            subtitle->setProperty("textStyle", "muted");
            texts->addWidget(subtitle);
            row->addLayout(texts, 1);
            m_privateSwitch = new ToggleSwitch(m_private);
            // The click flips m_private, and redraw() then sets the switch from that member, which
            // keeps the member as the value that counts.
            connect(m_privateSwitch, &ToggleSwitch::clicked, this, [this] { setPrivateChannel(!m_private); });
            row->addWidget(m_privateSwitch);
            column->addWidget(m_privateRow);
        }
    } else {
        // The slot keeps its place in the column while rebuildUniversity() swaps its content
        // between the loading bar, the failure and the picker.
        m_universitySlot = new QWidget;
        new QVBoxLayout(m_universitySlot);
        m_universitySlot->layout()->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_universitySlot);
        m_clearUniversity = new QPushButton(QStringLiteral("Clear university"));
        m_clearUniversity->setObjectName(QStringLiteral("campusEditorClearUniversity"));
        m_clearUniversity->setProperty("variant", "text");
        // Clearing goes through setInstitution(), so the university picker and the city picker
        // both drop the old value.
        connect(m_clearUniversity, &QPushButton::clicked, this, [this] { setInstitution(std::nullopt); });
        column->addWidget(m_clearUniversity, 0, Qt::AlignRight);
        auto *hint = new QLabel(QStringLiteral("Select the university hosting the event, or leave blank for an off-campus event."));
        hint->setWordWrap(true);
        hint->setProperty("textStyle", "caption");
        column->addWidget(hint);

        m_venue = new QLineEdit(editorTextOf(m_existing, "venue").value_or(QString()));
        m_venue->setObjectName(QStringLiteral("campusEditorVenue"));
        m_venue->setMaxLength(kVenueMax);
        column->addWidget(new FormField(m_form, QStringLiteral("Venue / address"), m_venue, &CampusEditor::venueError));

        // The city picker is given the university even though showInstitution is off, because its
        // callback hands back both values and setPlace() stores both.
        CampusDiscoveryPicker::Config config;
        config.institutionId = m_institutionId;
        config.city = m_city;
        config.showInstitution = false;
        config.includeAllCategories = false;
        config.anyInstitutionLabel = QStringLiteral("Off campus / not specified");
        m_cityPicker = new CampusDiscoveryPicker(config, [this](std::optional<QString> institutionId, std::optional<QString> city) {
            setPlace(std::move(institutionId), std::move(city));
        });
        m_cityPicker->setObjectName(QStringLiteral("campusEditorCity"));
        column->addWidget(m_cityPicker);

        // The label is kept as a property on the button, because redraw() writes the whole text
        // anew each time as label, line break and value.
        const auto dateRow = [&](const QString &name, const QString &label) {
            auto *button = new QPushButton;
            button->setObjectName(name);
            button->setProperty("variant", "text");
            button->setProperty("rowLabel", label);
            button->setMinimumHeight(52);
            button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; }"));
            column->addWidget(button);
            return button;
        };
        m_startRow = dateRow(QStringLiteral("campusEditorStarts"), QStringLiteral("Starts"));
        m_endRow = dateRow(QStringLiteral("campusEditorEnds"), QStringLiteral("Ends"));
        connect(m_startRow, &QPushButton::clicked, this, [this] { startDetached(date(false)); });
        connect(m_endRow, &QPushButton::clicked, this, [this] { startDetached(date(true)); });
        m_dateErrorLabel = new QLabel;
        m_dateErrorLabel->setObjectName(QStringLiteral("campusEditorDateError"));
        m_dateErrorLabel->setProperty("textStyle", "error");
        m_dateErrorLabel->setWordWrap(true);
        column->addWidget(m_dateErrorLabel);
    }

    m_save = new QPushButton;
    m_save->setObjectName(QStringLiteral("campusEditorSave"));
    m_save->setProperty("variant", "filled");
    m_save->setMinimumHeight(44);
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save()); });
    column->addWidget(m_save);
    column->addStretch(1);

    ThemeFollower::follow(this, [this](const MaterialTheme &) { redraw(); });

    // The page cannot be left while a save runs.
    QPointer self(this);
    // Queued so that the navigator is looked up after construction, once control is back in the
    // event loop; during the constructor the page may not be inside one yet. The page can also be
    // gone by then, so both lambdas test the pointer, and the guard allows leaving when it is
    // null.
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        if (Navigator *navigator = Navigator::of(self))
            navigator->setPopGuard(self, std::function<bool()>([self] { return !self || !self->saving(); }));
    }, Qt::QueuedConnection);

    // The university slot comes first, since redraw() sets the enabled state of the picker made
    // there. For a channel this call returns at once.
    rebuildUniversity();
    redraw();
    // Started last because a QCoro task runs at once up to its first wait, and that part already
    // rebuilds the slot and redraws, which needs every widget in place.
    if (m_event)
        startDetached(loadUniversities());
}

CampusEditor::~CampusEditor() = default;

QString CampusEditor::pageTitle() const
{
    return (m_existing ? QStringLiteral("Edit ") : QStringLiteral("Create ")) + (m_event ? QStringLiteral("event") : QStringLiteral("channel"));
}

// Counts the text without outer spaces, as body() sends it: " a " has one character and fails,
// "ab" passes.
std::optional<QString> CampusEditor::titleError(const QString &text)
{
    if (text.trimmed().size() < 2)
        return QStringLiteral("Enter at least two characters.");
    return std::nullopt;
}

std::optional<QString> CampusEditor::eventAboutError(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Describe your event.");
    return std::nullopt;
}

std::optional<QString> CampusEditor::venueError(const QString &text)
{
    if (text.trimmed().size() < 2)
        return QStringLiteral("Enter the venue.");
    return std::nullopt;
}

// Both comparisons are strict. With now at 10:00, a start of 10:00 fails, 10:01 to 10:01 fails and
// 10:01 to 10:02 passes. save() applies this to edited events as well as new ones, so the start
// must always lie ahead.
bool CampusEditor::datesValid(const std::optional<QDateTime> &start, const std::optional<QDateTime> &end, const QDateTime &now)
{
    return start && end && *start > now && *end > *start;
}

std::optional<QString> CampusEditor::existingPicture() const
{
    return editorTextOf(m_existing, m_event ? "coverUrl" : "pictureUrl");
}

// No redraw is needed, as the box already shows the new choice. Empty text is ignored, so
// m_category keeps its last real value.
void CampusEditor::setCategory(const QString &category)
{
    if (saving() || category.isEmpty())
        return;
    m_category = category;
}

void CampusEditor::setPrivateChannel(bool on)
{
    if (saving() || m_existing || m_event)
        return;
    m_private = on;
    redraw();
}

// Reached from the university picker and from the clear button. The ids are compared first, so a
// choice that came from the picker is not written back into it, while a change from elsewhere does
// update it. The city is kept and passed on unchanged.
void CampusEditor::setInstitution(std::optional<QString> institutionId)
{
    if (saving())
        return;
    m_institutionId = std::move(institutionId);
    const QStringList ids = m_institutionId ? QStringList{*m_institutionId} : QStringList{};
    if (m_picker && m_picker->ids() != ids)
        m_picker->setInitialIds(ids);
    if (m_cityPicker)
        m_cityPicker->setValues(m_institutionId, m_city);
    redraw();
}

// The change comes from the city picker, so only the university picker has to be brought into line
// here.
void CampusEditor::setPlace(std::optional<QString> institutionId, std::optional<QString> city)
{
    m_city = std::move(city);
    m_institutionId = std::move(institutionId);
    const QStringList ids = m_institutionId ? QStringList{*m_institutionId} : QStringList{};
    if (m_picker && m_picker->ids() != ids)
        m_picker->setInitialIds(ids);
    redraw();
}

// Also clears a picture that was just picked. If the item had a stored one, that does not come
// back: m_pictureChanged stays true, so the preview is empty and body() sends null.
void CampusEditor::removePicture()
{
    if (saving())
        return;
    m_picked.reset();
    m_pictureChanged = true;
    redraw();
}

// Built from the current inputs and members without checking them; save() runs the validators and
// the date rule first.
QJsonObject CampusEditor::body() const
{
    QJsonObject body;
    body.insert(m_event ? QStringLiteral("title") : QStringLiteral("name"), m_title->text().trimmed());
    body.insert(QStringLiteral("description"), m_about->toPlainText().trimmed());
    if (!m_event)
        body.insert(QStringLiteral("category"), m_category);
    if (!m_event && !m_existing)
        body.insert(QStringLiteral("private"), m_private);
    // The key has three states: left out when the picture was not touched, null when it was
    // removed, and base64 text when a new one was picked.
    if (m_pictureChanged)
        body.insert(QStringLiteral("pictureData"), m_picked ? QJsonValue(QString::fromLatin1(m_picked->toBase64())) : QJsonValue());
    if (m_event) {
        // Unset event values are sent as an explicit null rather than left out, so a cleared
        // university or city is part of the request.
        body.insert(QStringLiteral("institutionId"), m_institutionId ? QJsonValue(*m_institutionId) : QJsonValue());
        body.insert(QStringLiteral("city"), m_city ? QJsonValue(*m_city) : QJsonValue());
        body.insert(QStringLiteral("venue"), m_venue->text().trimmed());
        body.insert(QStringLiteral("startsAt"), m_start ? QJsonValue(utcText(*m_start)) : QJsonValue());
        body.insert(QStringLiteral("endsAt"), m_end ? QJsonValue(utcText(*m_end)) : QJsonValue());
    }
    return body;
}

QCoro::Task<> CampusEditor::loadUniversities()
{
    // Each load takes a new ticket, so after a retry the older load fails the isCurrent() test
    // below and cannot overwrite the newer result.
    const quint64 ticket = m_institutionLoads.next();
    m_institutionsError.reset();
    rebuildUniversity();
    redraw();
    QPointer self(this);
    std::exception_ptr failure;
    QList<CampusInstitution> loaded;
    try {
        auto loading = CampusInstitution::load();
        loaded = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled load ends the coroutine here instead of being shown to the user as a failure.
    rethrowIfCancelled(failure);
    // A reply to a load that a newer one replaced is dropped.
    if (!self || !m_institutionLoads.isCurrent(ticket))
        co_return;
    // On failure the list from an earlier load is left as it was; the error alone decides what the
    // slot shows.
    if (failure)
        m_institutionsError = kInstitutionsError;
    else
        m_institutions = std::move(loaded);
    // Stored for a failure as well as a success, and ahead of the rebuild that chooses between
    // loading bar, failure and picker.
    m_institutionsAnswered = ticket;
    rebuildUniversity();
    redraw();
}

// Asks for the source, picks one image, lets the user review it and reads its bytes. Nothing is
// stored until all steps succeed, so backing out of any of them leaves the earlier picture in
// place.
QCoro::Task<> CampusEditor::choosePicture()
{
    if (saving() || m_picking)
        co_return;
    // Blocks a second pick and, through redraw(), disables the picture and save buttons, so a save
    // cannot start with a pick still open.
    m_picking = true;
    redraw();
    QPointer self(this);
    std::exception_ptr failure;
    std::optional<QByteArray> chosen;
    try {
        auto asking = choosePhotoSource(this);
        const std::optional<ImageSource> source = co_await std::move(asking);
        // The page may be destroyed during each wait, and the next step uses it as its parent, so
        // the pointer is tested again every time.
        if (source && self) {
            ImagePickOptions options;
            options.maxWidth = kPictureMaxWidth;
            options.imageQuality = kPictureQuality;
            options.requestFullMetadata = false;
            auto picking = platform<ImagePicker>().pickImage(*source, options);
            const std::optional<PickedFile> picked = co_await std::move(picking);
            if (picked && self) {
                auto reviewing = reviewPhotoFiles(this, QList<PickedFile>{*picked});
                const QList<PickedFile> kept = co_await std::move(reviewing);
                if (!kept.isEmpty()) {
                    QByteArray bytes;
                    // A picked file brings either its bytes or only a path, and in the second case
                    // the file is read here.
                    if (kept.first().bytes) {
                        bytes = *kept.first().bytes;
                    } else {
                        QFile file(kept.first().path);
                        if (!file.open(QIODevice::ReadOnly))
                            throw AccommodationException(kPictureError);
                        bytes = file.readAll();
                    }
                    // An empty file is refused like one that is too large; a file of exactly the
                    // maximum size is accepted. The exception lands in the catch below, so it
                    // takes the same way out as any other failure.
                    if (bytes.isEmpty() || bytes.size() > kMaxPictureBytes)
                        throw AccommodationException(kPictureError);
                    chosen = bytes;
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (chosen) {
        m_picked = std::move(chosen);
        m_pictureChanged = true;
    }
    // Cleared before the error message is awaited, so the buttons work again without waiting for
    // it.
    m_picking = false;
    redraw();
    // Whatever went wrong, the user sees the one picture message; the caught exception itself is
    // not shown.
    if (failure)
        co_await campusError(this, std::make_exception_ptr(AccommodationException(kPictureError)));
}

// Asks for the day and then the time, and stores the result only when both were given. Cancelling
// the time also discards the chosen day.
QCoro::Task<> CampusEditor::date(bool end)
{
    if (saving())
        co_return;
    QPointer self(this);
    const QDateTime now = editorNow();
    const std::optional<QDateTime> current = end ? m_end : m_start;
    // With no time set yet, the proposal is tomorrow at the present time of day.
    const QDateTime proposal = current.value_or(now.addDays(1));
    // The picker's range begins today, so a past proposal opens on today instead. An event that
    // started three days ago at 18:00 opens on today's date, still with 18:00 proposed as the
    // time.
    const QDate initial = proposal < now ? now.date() : proposal.date();
    std::shared_ptr<TimeDatePickers> pickers = TimeDatePickers::shared();
    auto pickingDay = pickers->pickDate(this, now.date(), now.addDays(kDateRangeDays).date(), initial, QString());
    const std::optional<QDate> day = co_await std::move(pickingDay);
    if (!day || !self)
        co_return;
    auto pickingTime = pickers->pickTime(this, QTime(proposal.time().hour(), proposal.time().minute()), QString(), true);
    const std::optional<QTime> time = co_await std::move(pickingTime);
    if (!time || !self)
        co_return;
    const QDateTime chosen(*day, QTime(time->hour(), time->minute(), 0), Qt::LocalTime);
    if (end)
        m_end = chosen;
    else
        m_start = chosen;
    // The old message goes as soon as either time changes; the pair is checked again only on the
    // next save.
    m_dateError.reset();
    redraw();
}

bool CampusEditor::saving() const
{
    return m_saving->isRunning();
}

QCoro::Task<> CampusEditor::save()
{
    // These are the same conditions under which redraw() disables the button, repeated because
    // save() can be called without it. An event has to wait for the university list, and a failed
    // load must be retried before saving.
    if (saving() || m_picking || (m_event && (loadingInstitutions() || m_institutionsError)))
        co_return;
    // The form's fields are checked before the dates, so a date error appears only once the fields
    // pass.
    if (!validateAndReveal(m_form))
        co_return;
    if (m_event && !datesValid(m_start, m_end, editorNow())) {
        m_dateError = kDateError;
        redraw();
        co_return;
    }
    QPointer self(this);
    // The API object, the body, the id and the kind are copied out of the page, so the request
    // does not touch the page's members while it runs. An item without an id passes nullopt.
    CampusApi api = m_api;
    const QJsonObject sent = body();
    const std::optional<QString> id = editorTextOf(m_existing, "id");
    const bool event = m_event;
    std::exception_ptr failure;
    try {
        auto running = m_saving->run([api, sent, id, event]() mutable -> QCoro::Task<> {
            auto saving = event ? api.saveEvent(sent, id) : api.saveChannel(sent, id);
            co_await std::move(saving);
        });
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    // After a failure the page stays open with everything still entered, so the user can try
    // again.
    if (failure) {
        co_await campusError(this, failure);
        co_return;
    }
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, true);
}

// Called on every redraw, so it rebuilds the picture only when its key has changed.
void CampusEditor::rebuildPreview()
{
    // Once the picture was changed, the stored address no longer counts; after a removal this
    // gives the empty CampusPicture.
    const std::optional<QString> stored = m_pictureChanged ? std::nullopt : existingPicture();
    // A picked picture is identified by hash and size, a stored one by its address. For example,
    // hash 991 and 20480 bytes give "991:20480", while no picture at all gives "url:".
    const QString key = m_picked ? QString::number(qHash(*m_picked)) + QLatin1Char(':') + QString::number(m_picked->size())
                                 : QStringLiteral("url:") + stored.value_or(QString());
    if (key == m_previewKey && !m_previewSlot->layout()->isEmpty())
        return;
    m_previewKey = key;
    clearLayout(m_previewSlot->layout());
    QWidget *shown;
    if (m_picked) {
        shown = new PickedPicture(*m_picked, !m_event);
        shown->setObjectName(QStringLiteral("campusEditorPicked"));
    } else {
        auto *picture = new CampusPicture(stored.value_or(QString()), m_event ? kEventPreviewHeight : kChannelPreviewSize, !m_event);
        shown = picture;
    }
    // An event cover fills the width at a fixed height; a channel picture is a fixed square,
    // centred by a stretch on each side.
    if (m_event) {
        shown->setMinimumHeight(kEventPreviewHeight);
        shown->setMaximumHeight(kEventPreviewHeight);
        shown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_previewSlot->layout()->addWidget(shown);
    } else {
        shown->setFixedSize(kChannelPreviewSize, kChannelPreviewSize);
        static_cast<QHBoxLayout *>(m_previewSlot->layout())->addStretch(1);
        m_previewSlot->layout()->addWidget(shown);
        static_cast<QHBoxLayout *>(m_previewSlot->layout())->addStretch(1);
    }
}

void CampusEditor::rebuildUniversity()
{
    // The slot exists only for events.
    if (!m_universitySlot)
        return;
    clearLayout(m_universitySlot->layout());
    // The old picker goes with the cleared content, so the pointer is reset before the early
    // returns below; the setters and redraw() test it before use.
    m_picker = nullptr;
    if (loadingInstitutions()) {
        auto *bar = new SkeletonLoadingBar(8);
        bar->setObjectName(QStringLiteral("campusEditorInstitutionsLoading"));
        m_universitySlot->layout()->addWidget(bar);
        return;
    }
    if (m_institutionsError) {
        auto *failure = new FailureView(FailureView::Form::plain, *m_institutionsError);
        failure->messageLabel()->setObjectName(QStringLiteral("campusEditorInstitutionsError"));
        failure->retryButton()->setObjectName(QStringLiteral("campusEditorInstitutionsRetry"));
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(loadUniversities()); });
        m_universitySlot->layout()->addWidget(failure);
        return;
    }
    InstitutionPicker::Options options;
    options.compact = true;
    options.requiredSelection = false;
    options.label = QStringLiteral("Event university / college");
    // The new picker starts from m_institutionId, so the choice survives a retry of the load. Its
    // callback takes the first id, and an empty list means no university.
    m_picker = new InstitutionPicker(
        m_institutions, false,
        [this](const QStringList &ids) { setInstitution(ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.first())); },
        m_institutionId ? QStringList{*m_institutionId} : QStringList{}, options, m_form);
    m_picker->setObjectName(QStringLiteral("campusEditorUniversity"));
    m_universitySlot->layout()->addWidget(m_picker);
}

// Derives the widgets' state from the members, so a method that changes a member only has to call
// this afterwards. It also runs on a theme change, which is why the icons are made anew here with
// the current primary colour.
void CampusEditor::redraw()
{
    const bool idle = !saving();
    rebuildPreview();
    m_pictureButton->setEnabled(idle && !m_picking);
    m_pictureButton->setIcon(AppFonts::icon(QStringLiteral("add_a_photo"), QColor::fromRgba(ThemeScope::of(this).scheme.primary), 20));
    // Shown for a picked picture or a stored one that was not touched. With a stored picture it is
    // visible at first, hidden after a removal, and visible again after a new pick.
    m_removePicture->setVisible(m_picked || (!m_pictureChanged && existingPicture()));
    m_removePicture->setEnabled(idle);
    m_title->setEnabled(idle);
    m_about->setEnabled(idle);
    if (m_categoryBox)
        m_categoryBox->setEnabled(idle);
    if (m_privateSwitch) {
        m_privateSwitch->setOn(m_private);
        m_privateSwitch->setEnabled(idle);
    }
    if (m_event) {
        if (m_picker)
            m_picker->setEnabled(idle);
        m_clearUniversity->setVisible(m_institutionId.has_value());
        m_clearUniversity->setEnabled(idle);
        m_venue->setEnabled(idle);
        const QColor primary = QColor::fromRgba(ThemeScope::of(this).scheme.primary);
        const auto paintRow = [&](QPushButton *row, const std::optional<QDateTime> &value, const QString &icon) {
            row->setIcon(AppFonts::icon(icon, primary, 22));
            // The time goes through utcText() because formatCampusDate() is given the same text
            // form that is sent to the server.
            row->setText(row->property("rowLabel").toString() + QStringLiteral("\n")
                         + (value ? formatCampusDate(utcText(*value)) : QStringLiteral("Choose date and time")));
            row->setEnabled(idle);
        };
        paintRow(m_startRow, m_start, QStringLiteral("calendar_today"));
        paintRow(m_endRow, m_end, QStringLiteral("event_available"));
        m_dateErrorLabel->setVisible(m_dateError.has_value());
        m_dateErrorLabel->setText(m_dateError.value_or(QString()));
    }
    // The order matters: a running save wins over the other labels, and an existing item over the
    // kind.
    m_save->setText(saving()       ? QStringLiteral("Saving…")
                    : m_existing   ? QStringLiteral("Save changes")
                    : m_event      ? QStringLiteral("Create event")
                                   : QStringLiteral("Create channel"));
    // Has to match the early return in save(); otherwise the button would look usable and do
    // nothing, or stay disabled when a save is possible.
    m_save->setEnabled(idle && !m_picking && !(m_event && (loadingInstitutions() || m_institutionsError)));
}

} // namespace nestova
