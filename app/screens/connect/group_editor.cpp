/*
 * Shows a form that creates or edits a group and sends it to the server. pick() asks for a source,
 * a picture and a review of it, then hands the bytes to takePicture(); save() validates the form
 * and runs send() inside m_saving, which sends what body() builds and then leaves the page.
 * m_pictureChanged and m_picked together tell an untouched picture from a replaced or removed one,
 * and both body() and redraw() read them. The page can be destroyed during a wait, so pick() and
 * send() check a QPointer before they touch it again.
 */
#include "app/screens/connect/group_editor.h"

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

#include "app/screens/connect/group_info_screen.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/picked_picture.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/unsaved_input.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/image_picker.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// A snack bar shown for 4 seconds.
SnackBar editorSnack(const QString &text)
{
    SnackBar bar;
    bar.text = text;
    bar.duration = std::chrono::milliseconds(4000);
    return bar;
}

constexpr int kEditorPictureSize = 112;

// Gives the record's text for `key`, or an empty string when there is no record, no such key or a
// value that is not a string, such as a null photoUrl.
QString groupEditorText(const std::optional<QJsonObject> &group, const char *key)
{
    if (!group)
        return QString();
    const QJsonValue value = group->value(QString::fromLatin1(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

GroupEditor::GroupEditor(std::shared_ptr<SocialApi> api, std::optional<QJsonObject> group, QWidget *parent)
    : QWidget(parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()), m_group(std::move(group)),
      m_form(new FormState(this))
{
    // The picture is picked outside the form's inputs.
    UnsavedInput::watch(this, [this] { return QVariant(m_pictureChanged); });
    setObjectName(QStringLiteral("groupEditor"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    scaffold->setAppBar(new AppBar(editing() ? QStringLiteral("Edit group") : QStringLiteral("New group")));
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(kMaxWidth, &column, nullptr, QMargins(20, 20, 20, 20));
    column->setSpacing(12);
    scaffold->setBody(scroll);
    outer->addWidget(scaffold);

    // The slot stays for the life of the page; redraw() replaces what is in it and relies on its
    // layout being a QHBoxLayout.
    m_pictureSlot = new QWidget;
    m_pictureSlot->setObjectName(QStringLiteral("groupEditorPicture"));
    new QHBoxLayout(m_pictureSlot);
    m_pictureSlot->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pictureSlot);

    auto *pictureRow = new QHBoxLayout;
    pictureRow->addStretch(1);
    m_pictureButton = new QPushButton(QStringLiteral("Group picture"));
    m_pictureButton->setObjectName(QStringLiteral("groupEditorPick"));
    m_pictureButton->setProperty("variant", "text");
    connect(m_pictureButton, &QPushButton::clicked, this, [this] { startDetached(pick()); });
    pictureRow->addWidget(m_pictureButton);
    m_removePicture = new QPushButton(QStringLiteral("Remove picture"));
    m_removePicture->setObjectName(QStringLiteral("groupEditorRemovePicture"));
    m_removePicture->setProperty("variant", "text");
    connect(m_removePicture, &QPushButton::clicked, this, [this] { removePicture(); });
    pictureRow->addWidget(m_removePicture);
    pictureRow->addStretch(1);
    column->addLayout(pictureRow);

    m_name = new QLineEdit(groupEditorText(m_group, "name"));
    m_name->setObjectName(QStringLiteral("groupEditorName"));
    m_name->setMaxLength(kNameMax);
    column->addWidget(new FormField(m_form, QStringLiteral("Group name"), m_name, &GroupEditor::nameError));

    m_about = new QPlainTextEdit(groupEditorText(m_group, "description"));
    m_about->setObjectName(QStringLiteral("groupEditorAbout"));
    const int line = m_about->fontMetrics().lineSpacing();
    // Keeps the input between two and four text lines high: with 20-pixel lines, from 56 to 96
    // pixels.
    m_about->setMinimumHeight(2 * line + 16);
    m_about->setMaximumHeight(4 * line + 16);
    connect(m_about, &QPlainTextEdit::textChanged, this, [this] {
        // QPlainTextEdit has no length limit of its own, so longer text is cut here: a paste of
        // 1200 characters keeps the first 1000. setPlainText() emits textChanged again, but the
        // cut text is no longer above the limit, so the second pass stops. It also puts the cursor
        // at the start, hence the move to the end.
        if (m_about->toPlainText().size() > kAboutMax) {
            m_about->setPlainText(m_about->toPlainText().left(kAboutMax));
            m_about->moveCursor(QTextCursor::End);
        }
    });
    column->addWidget(new FormField(m_form, QStringLiteral("About this group"), m_about, {}));

    m_save = new QPushButton;
    m_save->setObjectName(QStringLiteral("groupEditorSave"));
    m_save->setProperty("variant", "filled");
    // At least 52 pixels high, above the theme's button height.
    m_save->setStyleSheet(QStringLiteral("QPushButton { min-height: 52px; }"));
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save()); });
    column->addWidget(m_save);
    column->addStretch(1);

    // saving() dereferences m_saving and redraw() calls saving(), so this must exist before the
    // first redraw().
    m_saving = new BusyAction(this);
    m_saving->addControl(m_pictureButton);
    m_saving->addControl(m_removePicture);
    m_saving->addControl(m_save);
    m_saving->reportFailures(this, [](std::exception_ptr failure) { return chatFailureDetails(failure); });
    // Switches the save button to its busy text when a save starts and back when it ends.
    connect(m_saving, &BusyAction::runningChanged, this, [this] { redraw(); });

    ThemeFollower::follow(this, [this](const MaterialTheme &) {
        // The placeholder has the theme's colours built in, but the key in m_shownPicture does not
        // name the theme. Clearing it makes redraw() build the picture again.
        m_shownPicture.clear();
        redraw();
    });
    redraw();
}

GroupEditor::~GroupEditor() = default;

std::optional<QString> GroupEditor::nameError(const QString &text)
{
    // Spaces around the name do not count, just as body() trims them: " a " has one character and
    // is refused.
    if (text.trimmed().size() < 2)
        return QStringLiteral("Enter at least two characters.");
    return std::nullopt;
}

QJsonObject GroupEditor::body() const
{
    QJsonObject body{{QStringLiteral("name"), m_name->text().trimmed()},
                     {QStringLiteral("description"), m_about->toPlainText().trimmed()}};
    // m_pictureChanged decides whether the key is sent at all, m_picked what it holds. Base64
    // turns each 3 bytes into 4 characters, so a picture of the full 5,242,880 bytes becomes
    // 6,990,508 characters.
    if (m_pictureChanged)
        body.insert(QStringLiteral("pictureData"),
                    m_picked ? QJsonValue(QString::fromLatin1(m_picked->toBase64())) : QJsonValue(QJsonValue::Null));
    return body;
}

void GroupEditor::takePicture(const QByteArray &bytes)
{
    // Checked before anything is stored, so a refused picture leaves the earlier choice as it was.
    // Exactly kMaxPictureBytes is still accepted. pick() catches the exception and shows its
    // message.
    if (bytes.size() > kMaxPictureBytes)
        throw FormatException(kTooLargeText);
    m_picked = bytes;
    m_pictureChanged = true;
    redraw();
}

void GroupEditor::removePicture()
{
    // send() has already built its body by now, so a removal during a save would show on the page
    // without being sent.
    if (saving())
        return;
    // Dropping a picked picture does not bring the stored one back: the changed flag stays set, so
    // the next save sends null.
    m_picked.reset();
    m_pictureChanged = true;
    redraw();
}

QCoro::Task<> GroupEditor::pick()
{
    if (saving())
        co_return;
    QPointer self(this);
    // The failure is kept and handled after the try block, where a cancellation and a destroyed
    // page are dealt with before a message is shown.
    std::exception_ptr failure;
    try {
        auto asking = choosePhotoSource(this);
        const std::optional<ImageSource> source = co_await std::move(asking);
        // No source means the user backed out; that ends the pick without a message, as do the two
        // checks below.
        if (!source || !self)
            co_return;
        ImagePickOptions options;
        options.maxWidth = kPictureSide;
        options.maxHeight = kPictureSide;
        options.imageQuality = kPictureQuality;
        auto picking = platform<ImagePicker>().pickImage(*source, options);
        const std::optional<PickedFile> picked = co_await std::move(picking);
        if (!picked || !self)
            co_return;
        // The review takes a list, here of one picture, and gives back what the user kept; an
        // empty list means it was rejected.
        auto reviewing = reviewPhotoFiles(this, QList<PickedFile>{*picked});
        const QList<PickedFile> kept = co_await std::move(reviewing);
        if (kept.isEmpty() || !self)
            co_return;
        QByteArray bytes;
        // A picked file carries its bytes in memory or else a path to read them from.
        if (kept.first().bytes) {
            bytes = *kept.first().bytes;
        } else {
            QFile file(kept.first().path);
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error("the picked file cannot be read");
            bytes = file.readAll();
        }
        // There is no wait since the last check of `self`, so the page still exists here.
        takePicture(bytes);
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancellation goes on to the caller and is not reported as a failed pick.
    rethrowIfCancelled(failure);
    if (!self || !failure)
        co_return;
    QString text = kPickFailedText;
    try {
        std::rethrow_exception(failure);
    } catch (const FormatException &format) {
        // This message, such as kTooLargeText, is written for the user. Other failures keep the
        // general text and leave their details in the log.
        text = format.message();
    } catch (const std::exception &other) {
        qCWarning(lcUi) << "group picture not taken:" << other.what();
    } catch (...) {
        qCWarning(lcUi) << "group picture not taken";
    }
    showSnackBar(this, editorSnack(text));
}

bool GroupEditor::saving() const
{
    return m_saving->isRunning();
}

QCoro::Task<> GroupEditor::save()
{
    // A second click during a save sends nothing, and neither does a form with an invalid field.
    if (saving() || !validateAndReveal(m_form))
        co_return;
    auto running = m_saving->run([this] { return send(); });
    co_await std::move(running);
}

QCoro::Task<> GroupEditor::send()
{
    QPointer self(this);
    // This copy keeps the service alive through the request even if the page, and m_api with it,
    // is destroyed meanwhile.
    const std::shared_ptr<SocialApi> api = m_api;
    const QJsonObject sent = body();
    const bool creating = !editing();
    const QString path = creating ? QStringLiteral("/social/groups")
                                  : idPath(QStringLiteral("/social/groups"), groupEditorText(m_group, "id"));
    const QString method = creating ? QStringLiteral("POST") : QStringLiteral("PATCH");
    // If the request throws, nothing below runs: the page stays open with its inputs, and m_saving
    // reports the failure.
    const QJsonObject reply = co_await api->api().request(method, path, RequestOptions().withBody(sent));
    if (!self)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    if (creating) {
        const QString id = reply.value(QStringLiteral("group")).toObject().value(QStringLiteral("id")).toString();
        // The task is passed as a parameter, so the coroutine's frame owns it; a capture would die
        // with the temporary lambda while the coroutine is suspended. It runs detached, so send()
        // ends without waiting for the new route.
        startDetached([](QCoro::Task<QVariant> route) -> QCoro::Task<> { co_await std::move(route); }(
            navigator->pushReplacement(new GroupInfoScreen(nullptr, api, id), QStringLiteral("GroupInfoScreen"))));
    } else {
        navigator->popRoute(this);
    }
}

void GroupEditor::redraw()
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    // Once the picture has changed, the record's photo no longer counts, so a removed one
    // disappears before the save.
    const QString stored = m_pictureChanged ? QString() : groupEditorText(m_group, "photoUrl");
    // The key names the picture on show, by hash and size for picked bytes and by address for a
    // stored photo. The widgets are rebuilt when it changes, so a redraw for the busy state leaves
    // the photo alone.
    const QString key = m_picked ? QStringLiteral("picked:%1:%2").arg(qHash(*m_picked)).arg(m_picked->size())
                                 : QStringLiteral("url:") + stored;
    if (key != m_shownPicture) {
        m_shownPicture = key;
        clearLayout(m_pictureSlot->layout());
        auto *row = static_cast<QHBoxLayout *>(m_pictureSlot->layout());
        row->addStretch(1);
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("groupEditorIcon"));
        icon->setFixedSize(kEditorPictureSize, kEditorPictureSize);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(AppFonts::icon(QStringLiteral("groups"), QColor::fromRgba(scheme.onPrimaryContainer), 56).pixmap(56, 56));
        // A radius of half the side, 56 of 112 pixels, makes the background a circle.
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                                .arg(QColor::fromRgba(scheme.primaryContainer).name())
                                .arg(kEditorPictureSize / 2));
        if (m_picked) {
            // The icon has no parent yet, so nothing else would delete it.
            delete icon;
            auto *picked = new PickedPicture(*m_picked, true);
            picked->setObjectName(QStringLiteral("groupEditorPicked"));
            picked->setFixedSize(kEditorPictureSize, kEditorPictureSize);
            row->addWidget(picked);
        } else if (!stored.isEmpty()) {
            // The icon is handed to the photo here and is not added to the row itself.
            auto *photo = new CachedProfilePhoto(stored, CachedProfilePhoto::Fit::Cover, icon);
            photo->setObjectName(QStringLiteral("groupEditorPhoto"));
            photo->setFixedSize(kEditorPictureSize, kEditorPictureSize);
            photo->setCircular(true);
            row->addWidget(photo);
        } else {
            row->addWidget(icon);
        }
        row->addStretch(1);
    }
    m_pictureButton->setIcon(AppFonts::icon(QStringLiteral("photo_camera"), QColor::fromRgba(scheme.primary), 20));
    // There is something to remove while a picked or stored picture is shown; after a removal both
    // are gone and the button hides.
    m_removePicture->setVisible(m_picked || !stored.isEmpty());
    const QColor onPrimary = QColor::fromRgba(scheme.onPrimary);
    // The busy state comes first, so it replaces the text of both a create and an edit.
    if (saving()) {
        m_save->setText(QStringLiteral("Saving…"));
        m_save->setIcon(QIcon());
    } else if (editing()) {
        m_save->setText(QStringLiteral("Save changes"));
        m_save->setIcon(AppFonts::icon(QStringLiteral("check"), onPrimary, 20));
    } else {
        m_save->setText(QStringLiteral("Create group"));
        m_save->setIcon(AppFonts::icon(QStringLiteral("group_add"), onPrimary, 20));
    }
}

} // namespace nestova
