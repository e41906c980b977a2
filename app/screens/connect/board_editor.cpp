/*
 * Builds the form for creating or editing a Lost & Found post and sends it through the board API.
 * Kind, campus, photos and the current error live in members, which rebuild copies into the
 * widgets, while title, description and phone stay in their own inputs until body reads them. Two
 * runners, m_saving and m_photos, keep saving and photo work apart: each change in either triggers
 * a rebuild, and save, addPhotos and editPhoto return at once while either is running. Long work
 * goes through runShowingFailure, which turns a failure into the error text. The campus list loads
 * after construction and then replaces the picker.
 */
#include "app/screens/connect/board_editor.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/shared/photo_edit_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/unsaved_input.h"
#include "app/widgets/validate_and_reveal.h"
#include "app/utils/image_decoder.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// A missing key, a null or a number gives an empty string, so callers need only one test for "no
// text".
QString editorText(const QJsonObject &post, const char *key)
{
    const QJsonValue value = post.value(QString::fromLatin1(key));
    return value.isString() ? value.toString() : QString();
}

// Turns a JSON number into plain text without trailing zeros: 12.5 becomes "12.500000", then
// "12.5", and 100 becomes "100.000000", then "100". Anything that is not a number gives an empty
// string.
QString editorNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return {};
    QString text = QString::number(value.toDouble(), 'f', 6);
    // The test for a point ends the loop once the point itself is removed. Without it the zeros of
    // "100" would be cut as well.
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text;
}

// The radius of 13 is half the side of 26, which makes the button round. The parent must not be
// null on its own account here, since the button is placed by coordinates on the tile and has no
// layout to adopt it.
QToolButton *editorCornerButton(const QString &icon, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(AppFonts::icon(icon, Qt::white, 16));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(26, 26);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 13px; border: none; padding: 0; "
                                         "min-width: 26px; max-width: 26px; min-height: 26px; max-height: 26px; }")
                              .arg(ThemeStyle::css(CampusPalette::of(parent).photoTileButton())));
    return button;
}

// A new photo from memory, as a tile; clicking it edits it.
class EditorPhotoTile : public QLabel {
public:
    EditorPhotoTile(const QByteArray &bytes, std::function<void()> onTap, QWidget *parent)
        : QLabel(parent), m_onTap(std::move(onTap))
    {
        setFixedSize(BoardEditor::kPhotoSide, BoardEditor::kPhotoSide);
        // Decoding at twice the tile's side leaves spare pixels for the smooth scaling below.
        // Bytes that do not decode leave a null image, and the tile then shows just its
        // background.
        const QImage image = ImageDecoder::decode(bytes, size() * 2, ImageFit::Cover); // the user's own photo
        if (!image.isNull())
        {
            // Expanding makes the shorter side fit the tile and lets the longer one overflow, and
            // the copy then cuts out the middle. An image twice as wide as it is high becomes two
            // sides wide, so the cut starts half a side from the left.
            const QImage scaled = image.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            setPixmap(QPixmap::fromImage(scaled.copy((scaled.width() - BoardEditor::kPhotoSide) / 2,
                                                     (scaled.height() - BoardEditor::kPhotoSide) / 2, BoardEditor::kPhotoSide,
                                                     BoardEditor::kPhotoSide)));
        }
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QLabel { border-radius: 12px; background: %1; }")
                          .arg(ThemeStyle::css(CampusPalette::of(this).photoTileBackdrop())));
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (isEnabled() && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

// The order matters: the post's values are read into members first, then the widgets are made from
// them, then rebuildPicker and rebuild run. Without a post the editor is in its "new" form, and
// the members keep their initial values.
BoardEditor::BoardEditor(CommunityBoardApi api, std::optional<QJsonObject> post, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_post(std::move(post)), m_saving(new BusyAction(this)),
      m_photos(new BusyAction(this)), m_form(new FormState(this))
{
    // rebuild uses the app bar, the inputs and the picker without null checks, so neither runner
    // may start before the constructor has made them.
    for (BusyAction *runner : {m_saving, m_photos})
        connect(runner, &BusyAction::runningChanged, this, [this] { rebuild(); });
    // The kind and the photos live outside the form's inputs.
    UnsavedInput::watch(this, [this] {
        // A new photo is represented by its size in bytes, so the snapshot carries no image data.
        QVariantList held{m_kind, m_retained};
        for (const QByteArray &photo : std::as_const(m_newPhotos))
            held << photo.size();
        return QVariant(held);
    });
    setObjectName(QStringLiteral("BoardEditor"));
    if (m_post) {
        const QJsonObject &p = *m_post;
        // A post without a usable kind is treated as lost, and one without a category as other, so
        // an edit sends both fields filled.
        m_kind = editorText(p, "kind").isEmpty() ? QStringLiteral("lost") : editorText(p, "kind");
        m_category = editorText(p, "category").isEmpty() ? QStringLiteral("other") : editorText(p, "category");
        if (!editorText(p, "institutionId").isEmpty())
            m_campus = editorText(p, "institutionId");
        // The budget has no input on this page. It is kept as text and turned back into a number
        // by body, so saving an edit sends it again, to six decimals.
        m_budget = editorNumber(p.value(QStringLiteral("budget")));
        for (const QJsonValue &value : p.value(QStringLiteral("images")).toArray())
            if (value.isString())
                m_retained << value.toString();
    }

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_appBar = new AppBar(pageTitle());
    auto *scaffold = new AppScaffold;
    scaffold->setAppBar(m_appBar);
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(kMaxWidth, &column);
    m_column = column;
    scaffold->setBody(scroll);
    outer->addWidget(scaffold);

    // Only a new post can choose its kind. When editing, m_kindButtons stays empty, so the loops
    // over it do nothing and kindButton returns null.
    if (isNew()) {
        m_kindRow = new QWidget;
        auto *row = new QHBoxLayout(m_kindRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (const auto &[key, label] : {std::pair{"lost", "Lost"}, std::pair{"found", "Found"}}) {
            auto *button = new QPushButton(QString::fromLatin1(label));
            button->setCheckable(true);
            // This property ties a button to its kind; kindButton, rebuild and restyleKinds all
            // find the match through it rather than through the label.
            button->setProperty("kindKey", QString::fromLatin1(key));
            button->setCursor(Qt::PointingHandCursor);
            // Clicking the button already chosen makes Qt uncheck it. setKind then calls rebuild,
            // which sets the checks again from m_kind, so one of the two stays marked.
            connect(button, &QPushButton::clicked, this, [this, key = QString::fromLatin1(key)] { setKind(key); });
            m_kindButtons << button;
            row->addWidget(button, 1);
        }
        column->addWidget(m_kindRow);
    }

    m_title = new QLineEdit(editorText(m_post.value_or(QJsonObject()), "title"));
    m_title->setMaxLength(kMaxTitle);
    auto *titleField = new FormField(m_form, QStringLiteral("Title"), m_title, &BoardEditor::titleError);
    column->addWidget(titleField);

    m_description = new QPlainTextEdit(editorText(m_post.value_or(QJsonObject()), "description"));
    const int line = m_description->fontMetrics().lineSpacing();
    // The box is kept between three and six lines high, plus 16 pixels for its frame and margins.
    // With a line spacing of 18 that is 70 to 124 pixels.
    m_description->setMinimumHeight(3 * line + 16);
    m_description->setMaximumHeight(6 * line + 16);
    // QPlainTextEdit has no maximum length of its own, so longer text is cut here. setPlainText
    // emits textChanged again, but the nested call finds exactly kMaxDescription characters, which
    // is not over the limit, and stops. The cursor is moved because setPlainText puts it at the
    // start.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        if (m_description->toPlainText().size() > kMaxDescription) {
            QString text = m_description->toPlainText().left(kMaxDescription);
            m_description->setPlainText(text);
            m_description->moveCursor(QTextCursor::End);
        }
    });
    auto *descriptionField = new FormField(m_form, QStringLiteral("Description"), m_description, &BoardEditor::descriptionError);
    column->addWidget(descriptionField);

    // The slot holds the picker's place in the column, so rebuildPicker can swap the picker
    // without disturbing the fields around it.
    m_pickerSlot = new QWidget;
    new QVBoxLayout(m_pickerSlot);
    m_pickerSlot->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pickerSlot);

    m_phone = new QLineEdit(editorText(m_post.value_or(QJsonObject()), "contactPhone"));
    m_phone->setMaxLength(kMaxPhone);
    // This only suggests a keyboard to the platform and does not reject other characters;
    // phoneError does the checking.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->addAction(AppFonts::icon(QStringLiteral("phone"), QColor(120, 120, 120), 18), QLineEdit::LeadingPosition);
    auto *phoneField = new FormField(m_form, QStringLiteral("Public contact number (optional)"), m_phone, &BoardEditor::phoneError);
    column->addWidget(phoneField);
    auto *phoneHelp = new QLabel(QStringLiteral("Visible to people who can see your post."));
    phoneHelp->setWordWrap(true);
    column->addWidget(phoneHelp);

    m_photoRow = new QWidget;
    new FlowLayout(8, 8, false, m_photoRow);
    column->addWidget(m_photoRow);
    m_photoHint = new QLabel(QStringLiteral("Tap a photo to crop, rotate or adjust it."));
    column->addWidget(m_photoHint);
    m_addPhotos = new QPushButton(QStringLiteral("Add photos"));
    m_addPhotos->setFlat(true);
    m_addPhotos->setCursor(Qt::PointingHandCursor);
    connect(m_addPhotos, &QPushButton::clicked, this, [this] { startDetached(addPhotos()); });
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(m_addPhotos);
    addRow->addStretch(1);
    column->addLayout(addRow);
    m_errorLabel = new QLabel;
    m_errorLabel->setWordWrap(true);
    column->addWidget(m_errorLabel);
    m_save = new QPushButton;
    m_save->setMinimumHeight(44);
    m_save->setCursor(Qt::PointingHandCursor);
    m_saving->addControl(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save()); });
    column->addWidget(m_save);
    column->addStretch(1);

    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        m_errorLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QColor::fromRgba(theme.scheme.error).name()));
        m_addPhotos->setIcon(AppFonts::icon(QStringLiteral("add_photo_alternate"), QColor::fromRgba(theme.scheme.primary), 20));
        m_addPhotos->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                                  "padding: 8px 4px; font-weight: 600; }")
                                       .arg(QColor::fromRgba(theme.scheme.primary).name()));
        m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 22px; "
                                             "font-weight: 600; } QPushButton:disabled { background: %3; }")
                                  .arg(QColor::fromRgba(theme.scheme.primary).name(),
                                       QColor::fromRgba(theme.scheme.onPrimary).name(),
                                       QColor::fromRgba(theme.scheme.onSurface).name() + QStringLiteral("40")));
        restyleKinds();
    });
    // The picker has to exist before rebuild, which enables or disables it.
    rebuildPicker();
    rebuild();

    // Back does nothing while a save or a photo pick or edit is open.
    QPointer self(this);
    // The call is queued because the caller can only put the editor into a navigator after the
    // constructor returns. The guard holds a QPointer, so it answers false instead of touching a
    // deleted editor.
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        if (Navigator *navigator = Navigator::of(self))
            navigator->setPopGuard(self, std::function<bool()>([self] { return self && !self->isSaving() && !self->isPhotosBusy(); }));
    }, Qt::QueuedConnection);

    // The editor is passed as a parameter, not captured: parameters are copied into the
    // coroutine's frame, while captures would vanish with the temporary lambda at the first
    // suspension. The QPointer is checked after the wait because the page may have been closed
    // meanwhile.
    startDetached([](QPointer<BoardEditor> self) -> QCoro::Task<> {
        QList<CampusInstitution> institutions;
        std::exception_ptr failure;
        try {
            institutions = co_await CampusInstitution::load();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            self->showFailure(failure);
            co_return;
        }
        // The picker receives its institutions when it is constructed, so a new one is made once
        // they arrive. The rebuild afterwards enables it; after a failed load the list stays empty
        // and the picker stays disabled.
        self->m_institutions = std::move(institutions);
        self->rebuildPicker();
        self->rebuild();
    }(self));
}

BoardEditor::~BoardEditor() = default;

QString BoardEditor::pageTitle() const
{
    if (isNew())
        return QStringLiteral("Lost & Found post");
    return m_kind == QLatin1String("found") ? QStringLiteral("Edit found post") : QStringLiteral("Edit lost post");
}

QPushButton *BoardEditor::kindButton(const QString &kind) const
{
    for (QPushButton *button : m_kindButtons)
        if (button->property("kindKey").toString() == kind)
            return button;
    return nullptr;
}

// Spaces at the ends do not count, so "  ab " has length 2 and is refused. body trims in the same
// way, so the text checked is the text sent. No value means the title is valid.
std::optional<QString> BoardEditor::titleError(const QString &text)
{
    if (text.trimmed().size() < 3)
        return QStringLiteral("Use at least 3 characters");
    return std::nullopt;
}

std::optional<QString> BoardEditor::descriptionError(const QString &text)
{
    if (text.trimmed().size() < 5)
        return QStringLiteral("Add a short description");
    return std::nullopt;
}

// An empty number is valid because the field is optional. The limit of 6 to 30 counts spaces,
// brackets and dashes but not a leading plus: "+47 22 33 44" passes with 11, while "+12345" fails
// with 5.
std::optional<QString> BoardEditor::phoneError(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\+?[0-9 ()\\-]{6,30}$"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || pattern.match(trimmed).hasMatch())
        return std::nullopt;
    return QStringLiteral("Enter a valid phone number");
}

void BoardEditor::setKind(const QString &kind)
{
    if (isSaving() || !isNew())
        return;
    m_kind = kind;
    rebuild();
}

// Called both by the picker and from outside. Comparing ids first keeps a choice the picker
// already holds from being written back into it.
void BoardEditor::setCampus(std::optional<QString> institutionId)
{
    m_campus = std::move(institutionId);
    const QStringList ids = m_campus ? QStringList{*m_campus} : QStringList{};
    if (m_picker && m_picker->ids() != ids)
        m_picker->setInitialIds(ids);
}

// Refusing while either runner is busy keeps the photo lists fixed during a save, a pick or an
// edit, which editPhoto relies on for its index.
void BoardEditor::removeRetained(int index)
{
    if (isSaving() || isPhotosBusy() || index < 0 || index >= m_retained.size())
        return;
    m_retained.removeAt(index);
    rebuild();
}

void BoardEditor::removeNew(int index)
{
    if (isSaving() || isPhotosBusy() || index < 0 || index >= m_newPhotos.size())
        return;
    m_newPhotos.removeAt(index);
    rebuild();
}

// Builds the request from the members and inputs as they stand. A missing campus or budget is sent
// as null, while an empty phone number is sent as empty text.
QJsonObject BoardEditor::body() const
{
    QJsonObject body;
    body.insert(QStringLiteral("title"), m_title->text().trimmed());
    body.insert(QStringLiteral("description"), m_description->toPlainText().trimmed());
    body.insert(QStringLiteral("institutionId"), m_campus ? QJsonValue(*m_campus) : QJsonValue());
    body.insert(QStringLiteral("category"), m_category);
    bool ok = false;
    const double budget = m_budget.trimmed().toDouble(&ok);
    // Text that is empty or does not parse gives null, so an absent budget is not sent as 0.
    body.insert(QStringLiteral("budget"), !m_budget.trimmed().isEmpty() && ok ? QJsonValue(budget) : QJsonValue());
    body.insert(QStringLiteral("contactPhone"), m_phone->text().trimmed());
    // Only new photos travel as data, in base64. For an edit, retainedImages names the old ones to
    // keep: if a post had a, b and c and b was removed, it lists a and c.
    QJsonArray images;
    for (const QByteArray &photo : m_newPhotos)
        images.append(QString::fromLatin1(photo.toBase64()));
    body.insert(QStringLiteral("images"), images);
    if (isNew()) {
        body.insert(QStringLiteral("clientId"), m_clientId.value_or(QString()));
        body.insert(QStringLiteral("kind"), m_kind);
    } else {
        body.insert(QStringLiteral("retainedImages"), QJsonArray::fromStringList(m_retained));
        body.insert(QStringLiteral("kind"), m_kind);
    }
    return body;
}

// The checks run from form to campus to photos, and each stops at its own failure, so one problem
// is shown at a time. The page closes only after a successful send; otherwise it stays open with
// its input.
QCoro::Task<> BoardEditor::save()
{
    if (isSaving() || isPhotosBusy())
        co_return;
    if (!validateAndReveal(m_form))
        co_return;
    if (!m_campus) {
        m_error = kChooseCampus;
        rebuild();
        co_return;
    }
    if (m_retained.size() + m_newPhotos.size() == 0) {
        m_error = kAddPhoto;
        rebuild();
        co_return;
    }
    m_error.reset();
    // The id is made once and kept, so trying again after a failed send carries the same clientId
    // instead of a new one.
    if (isNew() && !m_clientId)
        m_clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QPointer self(this);
    const QJsonObject sent = body();
    const std::optional<QString> id =
        m_post ? std::optional<QString>(m_post->value(QStringLiteral("id")).toString()) : std::nullopt;
    // The request works on copies of the API, the body and the id, and does not read the editor
    // while it runs.
    auto sending = [api = m_api, sent, id]() mutable -> QCoro::Task<> {
        if (id)
            co_await api.update(*id, sent);
        else
            co_await api.create(sent);
    };
    auto running = runShowingFailure(m_saving, std::move(sending));
    const bool saved = co_await std::move(running);
    // The editor may have been destroyed during the wait, so self is tested before any use of
    // this.
    if (!self || !saved)
        co_return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, true);
}

QCoro::Task<> BoardEditor::addPhotos()
{
    const int have = int(m_retained.size() + m_newPhotos.size());
    if (isSaving() || isPhotosBusy() || have >= kMaxPhotos)
        co_return;
    QPointer self(this);
    // The picker is asked only for the places still free: with a limit of 6 and 4 photos held,
    // that would be 2. No rebuild is called here; the new tiles appear through the runner's
    // runningChanged.
    auto picking = [self, have]() -> QCoro::Task<> {
        auto choosing = pickPhotoFiles(self, kMaxPhotos - have);
        const QList<PickedFile> files = co_await std::move(choosing);
        for (const PickedFile &file : files) {
            QByteArray bytes;
            if (file.bytes) {
                bytes = *file.bytes;
            } else {
                QFile source(file.path);
                // The exception ends the loop and reaches runShowingFailure, which shows it.
                // Photos added earlier in the same pick are kept.
                if (!source.open(QIODevice::ReadOnly))
                    throw std::runtime_error("the photo could not be read");
                bytes = source.readAll();
            }
            if (!self)
                co_return;
            // The count is taken again for each file, so the limit holds even if more files come
            // back than were asked for.
            if (self->m_retained.size() + self->m_newPhotos.size() < kMaxPhotos)
                self->m_newPhotos << bytes;
        }
    };
    auto running = runShowingFailure(m_photos, std::move(picking));
    co_await std::move(running);
}

QCoro::Task<> BoardEditor::editPhoto(int index)
{
    if (isSaving() || isPhotosBusy() || index < 0 || index >= m_newPhotos.size())
        co_return;
    QPointer self(this);
    // The edit screen gets its own copy of the photo. Leaving it without a result changes nothing,
    // and an edited photo takes the same position in the list.
    auto editing = [self, index, photo = m_newPhotos.at(index)]() -> QCoro::Task<> {
        auto opening = PhotoEditScreen::open(self, photo);
        const std::optional<QByteArray> edited = co_await std::move(opening);
        if (self && edited && index < self->m_newPhotos.size())
            self->m_newPhotos[index] = *edited;
    };
    auto running = runShowingFailure(m_photos, std::move(editing));
    co_await std::move(running);
}

bool BoardEditor::isSaving() const
{
    return m_saving->isRunning();
}

bool BoardEditor::isPhotosBusy() const
{
    return m_photos->isRunning();
}

// Runs the action and shows what it throws as the editor's error. The result is true only if the
// runner reported that it ran and nothing failed, so save can use it to decide whether to close.
QCoro::Task<bool> BoardEditor::runShowingFailure(BusyAction *runner, std::function<QCoro::Task<>()> action)
{
    QPointer self(this);
    bool ran = false;
    std::exception_ptr failure;
    try {
        auto running = runner->run(std::move(action));
        ran = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation is passed on to the caller rather than shown as an error, and this comes before
    // the check of self so that it holds for a closed editor too.
    rethrowIfCancelled(failure);
    if (!self)
        co_return false;
    if (failure) {
        showFailure(failure);
        co_return false;
    }
    co_return ran;
}

// The text stays until another error replaces it or a later save passes its checks.
void BoardEditor::showFailure(std::exception_ptr failure)
{
    m_error = chatFailureDetails(failure);
    rebuild();
}

// Replaces the picker entirely. The new one starts from m_campus, so a choice made earlier, or
// taken from the post, survives the swap.
void BoardEditor::rebuildPicker()
{
    clearLayout(m_pickerSlot->layout());
    InstitutionPicker::Options options;
    options.compact = true;
    options.label = QStringLiteral("Campus");
    m_picker = new InstitutionPicker(
        m_institutions, false,
        [this](const QStringList &ids) {
            // The editor keeps a single campus, so only the first id is used, and an empty
            // selection clears it.
            setCampus(ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.first()));
        },
        m_campus ? QStringList{*m_campus} : QStringList{}, options, m_form);
    m_pickerSlot->layout()->addWidget(m_picker);
}

// Makes all tiles anew, retained photos first and then new ones. Each handler captures a position
// in its own list, so the tiles must be rebuilt whenever either list changes, or a click would act
// on the wrong photo.
void BoardEditor::rebuildPhotos()
{
    clearLayout(m_photoRow->layout());
    const bool enabled = !isSaving() && !isPhotosBusy();
    for (int k = 0; k < m_retained.size(); ++k) {
        auto *tile = new QWidget;
        tile->setFixedSize(kPhotoSide, kPhotoSide);
        auto *photo = new CachedProfilePhoto(m_retained.at(k), CachedProfilePhoto::Fit::Cover, nullptr, nullptr, tile);
        photo->setGeometry(0, 0, kPhotoSide, kPhotoSide);
        QToolButton *remove = editorCornerButton(QStringLiteral("close"), QStringLiteral("Remove photo"), tile);
        // The button is 26 pixels wide, so an offset of 30 from the far edge leaves a margin of 4,
        // the same as at the top.
        remove->move(kPhotoSide - 30, 4);
        remove->setEnabled(enabled);
        connect(remove, &QToolButton::clicked, this, [this, k] { removeRetained(k); });
        m_photoRow->layout()->addWidget(tile);
    }
    for (int k = 0; k < m_newPhotos.size(); ++k) {
        // Only new photos can be edited, since their bytes are held here; retained ones are known
        // just by their string and can only be removed.
        auto *tile = new EditorPhotoTile(m_newPhotos.at(k), [this, k] { startDetached(editPhoto(k)); }, nullptr);
        tile->setEnabled(enabled);
        QToolButton *remove = editorCornerButton(QStringLiteral("close"), QStringLiteral("Remove photo"), tile);
        remove->move(kPhotoSide - 30, 4);
        remove->setEnabled(enabled);
        connect(remove, &QToolButton::clicked, this, [this, k] { removeNew(k); });
        QToolButton *edit = editorCornerButton(QStringLiteral("crop_rotate"), QStringLiteral("Edit photo"), tile);
        edit->move(4, kPhotoSide - 30);
        edit->setEnabled(enabled);
        connect(edit, &QToolButton::clicked, this, [this, k] { startDetached(editPhoto(k)); });
        m_photoRow->layout()->addWidget(tile);
    }
}

// Brings the widgets in line with the members and the two runners, and is safe to repeat. A save
// locks the whole form, while photo work locks only the photo controls and the save button, so
// typing can go on.
void BoardEditor::rebuild()
{
    const bool enabled = !isSaving();
    m_appBar->setTitle(pageTitle());
    for (QPushButton *button : std::as_const(m_kindButtons)) {
        button->setChecked(button->property("kindKey").toString() == m_kind);
        button->setEnabled(enabled);
    }
    m_title->setEnabled(enabled);
    m_description->setEnabled(enabled);
    m_phone->setEnabled(enabled);
    m_picker->setEnabled(enabled && !m_institutions.isEmpty());
    rebuildPhotos();
    const int photos = int(m_retained.size() + m_newPhotos.size());
    m_photoHint->setVisible(!m_newPhotos.isEmpty());
    m_addPhotos->setVisible(photos < kMaxPhotos);
    m_addPhotos->setEnabled(!isSaving() && !isPhotosBusy());
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_save->setText(isSaving() ? QStringLiteral("Saving…") : isNew() ? QStringLiteral("Post") : QStringLiteral("Save changes"));
    m_save->setEnabled(!isSaving() && !isPhotosBusy());
    restyleKinds();
}

// Called on a theme change and from rebuild, because the colours depend on both the theme and
// m_kind.
void BoardEditor::restyleKinds()
{
    const MaterialTheme theme = ThemeScope::of(this);
    for (QPushButton *button : std::as_const(m_kindButtons)) {
            const bool on = button->property("kindKey").toString() == m_kind;
            button->setStyleSheet(QStringLiteral("QPushButton { padding: 8px; border: 1px solid %1; background: %2; color: %3; }")
                                      .arg(QColor::fromRgba(theme.scheme.outline).name(),
                                           QColor::fromRgba(on ? theme.scheme.secondaryContainer : theme.scheme.surface).name(),
                                           QColor::fromRgba(theme.scheme.onSurface).name()));
        }
}

} // namespace nestova
