/*
 * Lets a user edit their freelance profile and pick skills from a searchable list. The editor
 * collects headline, bio and availability in a map of texts that follows the inputs, while the
 * skills stay in their own comma-separated field. Browsing opens a dialog over a picker that
 * starts from that field's text; the picker merges the selection with server and built-in skills,
 * and its joined result goes back into the field only on Done. Saving validates the form, sends
 * the trimmed texts in one PUT and closes the page on success. The requests are coroutines that
 * may outlive the widgets, so guarded pointers are checked after each wait before a widget is
 * touched.
 */
#include "app/screens/freelance/freelance_profile_editor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/screens/freelance/freelance_text_field.h"
#include "app/services/business/accommodation_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/form_state.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/unsaved_input.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

// ---- The skills browser's list ----

FreelanceSkillPicker::FreelanceSkillPicker(const QString &skillsText)
{
    // Skills are compared by their lower-case key, and the first spelling wins. "Tutoring,
    // tutoring, , Writing" gives two entries, Tutoring and Writing, because blank pieces are
    // dropped.
    for (const QString &piece : skillsText.split(QLatin1Char(','))) {
        const QString skill = piece.trimmed();
        if (skill.isEmpty())
            continue;
        const QString key = skill.toLower();
        const bool held = std::any_of(m_selection.cbegin(), m_selection.cend(), [&](const auto &entry) { return entry.first == key; });
        if (!held)
            m_selection.append({key, skill});
    }
}

// Merges three sources in order of precedence: the selection, the server's skills, then the
// built-in ones. A key already taken is skipped, so a skill the user typed keeps its own spelling
// even when the server offers the same one. The result is filtered and sorted afresh on every
// call.
QList<FreelanceSkillPicker::Entry> FreelanceSkillPicker::entries() const
{
    QList<QPair<QString, QString>> all = m_selection;
    QSet<QString> keys;
    for (const auto &entry : m_selection)
        keys.insert(entry.first);
    const auto offer = [&](const QStringList &skills) {
        for (const QString &skill : skills) {
            const QString key = skill.toLower();
            if (keys.contains(key))
                continue;
            keys.insert(key);
            all.append({key, skill});
        }
    };
    if (m_server)
        offer(*m_server);
    offer(FreelanceProfileEditor::builtInSkills());

    QStringList chosen;
    // The length is measured over the whole selection, including entries the search is hiding,
    // because result() joins them all.
    for (const auto &entry : m_selection)
        chosen << entry.second;
    const QString joined = chosen.join(QStringLiteral(", "));

    QList<Entry> shown;
    for (const auto &[key, text] : all) {
        // Keys are in lower case, so the query must be too in order to match. An empty query
        // matches every key.
        if (!key.contains(m_query))
            continue;
        const bool ticked = std::any_of(m_selection.cbegin(), m_selection.cend(), [&](const auto &entry) { return entry.first == key; });
        // The length the field would have with this skill added, where 2 stands for the ", "
        // before it. With "Tutoring, Writing" chosen (17), adding "Cleaning" (8) gives 17 + 2 + 8
        // = 27.
        const qsizetype withRow = chosen.isEmpty() ? text.size() : joined.size() + 2 + text.size();
        // A ticked row stays enabled even when the selection is at or over the limit, otherwise
        // the user could not untick anything to make room.
        shown.append(Entry{key, text, ticked, ticked || withRow <= FreelanceProfileEditor::kMaxSkills});
    }
    // Plain character order of the keys.
    std::stable_sort(shown.begin(), shown.end(), [](const Entry &a, const Entry &b) { return a.key < b.key; });
    return shown;
}

// Removes the entry with this key, or appends it at the end, so the result keeps the order in
// which skills were chosen. The length limit is not checked here; callers rely on the enabled flag
// from entries().
void FreelanceSkillPicker::toggle(const QString &key, const QString &text)
{
    for (qsizetype i = 0; i < m_selection.size(); ++i) {
        if (m_selection[i].first == key) {
            m_selection.removeAt(i);
            return;
        }
    }
    m_selection.append({key, text});
}

// Uses the separator that the constructor splits on, so the text can be fed to a new picker when
// the browser is opened again. The query has no effect on it.
QString FreelanceSkillPicker::result() const
{
    QStringList texts;
    for (const auto &entry : m_selection)
        texts << entry.second;
    return texts.join(QStringLiteral(", "));
}

namespace {

// The "Choose skills" dialog over a picker; the server's skills join once they arrive.
class SkillsDialog : public QWidget {
public:
    explicit SkillsDialog(const QString &skillsText) : m_picker(skillsText)
    {
        setObjectName(QStringLiteral("skillsDialog"));
        setFixedSize(460, 340);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(8);
        auto *title = new QLabel(QStringLiteral("Choose skills"));
        title->setProperty("role", "dialogTitle");
        column->addWidget(title);
        m_search = new QLineEdit;
        m_search->setObjectName(QStringLiteral("skillsSearch"));
        m_search->setPlaceholderText(QStringLiteral("Search skills"));
        m_search->setAccessibleName(QStringLiteral("Search skills"));
        m_search->addAction(AppFonts::icon(QStringLiteral("search"), palette().color(QPalette::Text), 18), QLineEdit::LeadingPosition);
        connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_picker.setQuery(text);
            redraw();
        });
        column->addWidget(m_search);
        setFocusProxy(m_search);
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget;
        m_rows = new QVBoxLayout(list);
        m_rows->setContentsMargins(0, 0, 0, 0);
        m_rows->setSpacing(0);
        scroll->setWidget(list);
        column->addWidget(scroll, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setProperty("variant", "text");
        auto *done = new QPushButton(QStringLiteral("Done"));
        done->setProperty("variant", "filled");
        buttons->addWidget(cancel);
        buttons->addWidget(done);
        column->addLayout(buttons);
        // Closes without handing over a text, which browseSkills() takes as no change.
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (Navigator *navigator = Navigator::of(this))
                navigator->popRoute(this);
        });
        // The result is a string even when nothing is ticked, so Done with an empty selection
        // clears the field, unlike Cancel.
        connect(done, &QPushButton::clicked, this, [this] {
            if (Navigator *navigator = Navigator::of(this))
                navigator->popRoute(this, m_picker.result());
        });
        // The first draw does not wait for the server; the selection and the built-in skills can
        // be used at once.
        redraw();
    }

    // Also called with an empty list when loading failed. The current search and ticks survive,
    // since they live in the picker and only the rows are rebuilt.
    void serverSkills(const QStringList &skills)
    {
        m_picker.setServerSkills(skills);
        redraw();
    }

private:
    void redraw()
    {
        // Takes away the trailing stretch along with the old rows, which is why it is added again
        // at the end.
        clearLayout(m_rows);
        const QList<FreelanceSkillPicker::Entry> entries = m_picker.entries();
        // The built-in skills are always on offer, so the list is empty only when the search
        // matches nothing. Until the server's skills are in, a match may still arrive, hence the
        // loading text.
        if (entries.isEmpty()) {
            auto *text = new QLabel(m_picker.serverLoaded() ? QStringLiteral("No matches. You can type a custom skill in your profile.")
                                                            : QStringLiteral("Loading skills…"));
            text->setObjectName(QStringLiteral("skillsEmpty"));
            text->setWordWrap(true);
            text->setProperty("textStyle", "muted");
            m_rows->addWidget(text);
        }
        for (const FreelanceSkillPicker::Entry &entry : entries) {
            auto *box = new QCheckBox(entry.text);
            box->setChecked(entry.ticked);
            box->setEnabled(entry.enabled);
            box->setMinimumHeight(36);
            // Key and text are captured by value because the entries list is gone by the time the
            // box is clicked. Each toggle needs a full redraw, as the new length can enable or
            // disable other rows.
            connect(box, &QCheckBox::clicked, this, [this, key = entry.key, text = entry.text] {
                m_picker.toggle(key, text);
                // The list is rebuilt after the click has finished with its box.
                QMetaObject::invokeMethod(this, [this] { redraw(); }, Qt::QueuedConnection);
            });
            m_rows->addWidget(box);
        }
        m_rows->addStretch(1);
    }

    FreelanceSkillPicker m_picker;
    QLineEdit *m_search;
    QVBoxLayout *m_rows;
};

} // namespace

// ---- The editor ----

const QStringList &FreelanceProfileEditor::builtInSkills()
{
    static const QStringList skills{
        QStringLiteral("Campus errands"), QStringLiteral("Cleaning"),     QStringLiteral("Data entry"),
        QStringLiteral("Delivery"),       QStringLiteral("Graphic design"), QStringLiteral("Photography"),
        QStringLiteral("Printing"),       QStringLiteral("Social media"), QStringLiteral("Tutoring"),
        QStringLiteral("Video editing"),  QStringLiteral("Web development"), QStringLiteral("Writing"),
    };
    return skills;
}

FreelanceProfileEditor::FreelanceProfileEditor(std::shared_ptr<AccommodationApi> api, QJsonObject profile, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_form(new FormState(this)), m_saving(new BusyAction(this))
{
    UnsavedInput::watch(this);
    setObjectName(QStringLiteral("freelanceProfileEditor"));
    setAppBar(new AppBar(QStringLiteral("Edit freelance profile")));
    QVBoxLayout *column = nullptr;
    setBody(CentredColumn::scrolling(kMaxWidth, &column));

    column->addWidget(field(QStringLiteral("headline"), QStringLiteral("Headline"), QStringLiteral("Graphic design and campus errands"), 4, 100));
    m_skills = new FreelanceTextField(m_form, QStringLiteral("Skills"), QStringLiteral("Separate custom skills with commas"), kMaxSkills, 1,
                                      [](const QString &text) -> std::optional<QString> {
                                          // The limits apply to the trimmed text because that is
                                          // what send() puts in the request.
                                          const QString trimmed = text.trimmed();
                                          if (trimmed.size() < 2)
                                              return QStringLiteral("Choose or enter a skill.");
                                          if (trimmed.size() > kMaxSkills)
                                              return QStringLiteral("Use up to 240 characters.");
                                          return std::nullopt;
                                      });
    // A stored text may be longer than the field takes from the keyboard; it keeps it whole, so
    // that the check can ask the user to shorten it.
    m_skills->lineEdit()->setMaxLength(32767);
    m_skills->setText(profile.value(QStringLiteral("skills")).toString());
    m_skills->lineEdit()->setProperty("kept", m_skills->text());
    // The modified flag tells typing from a text set by code, as QLineEdit::setText clears it.
    // That lets the restoring call below pass through here without looping. If the stored text is
    // 20 over the limit, typing one more character is undone, while deleting one makes 19 over the
    // new ceiling.
    connect(m_skills, &FreelanceTextField::textChanged, this, [this](const QString &text) {
        // Typing never takes the text past the limit; a longer stored text can only shrink.
        QLineEdit *line = m_skills->lineEdit();
        const QString kept = line->property("kept").toString();
        if (line->isModified() && text.size() > kMaxSkills && text.size() > kept.size()) {
            m_skills->setText(kept);
            return;
        }
        line->setProperty("kept", text);
    });
    m_saving->addControl(m_skills->input());
    column->addWidget(m_skills);

    m_browse = new QPushButton(AppFonts::icon(QStringLiteral("playlist_add"), palette().color(QPalette::ButtonText), 18),
                               QStringLiteral("Browse skills"));
    m_browse->setObjectName(QStringLiteral("browseSkills"));
    m_browse->setProperty("variant", "outlined");
    connect(m_browse, &QPushButton::clicked, this, [this] { startDetached(browseSkills()); });
    m_saving->addControl(m_browse);
    column->addWidget(m_browse, 0, Qt::AlignLeft);

    column->addWidget(field(QStringLiteral("bio"), QStringLiteral("About you"), QStringLiteral("Describe your experience and the work you can help with."), 10, 1000, 5));
    column->addWidget(field(QStringLiteral("availability"), QStringLiteral("Availability (optional)"), QStringLiteral("Weekdays after 3 pm"), 0, 160));

    m_save = new QPushButton(QStringLiteral("Save profile"));
    // The icon is drawn in a fixed colour, so it has to be made again from the theme it is given.
    ThemeFollower::follow(m_save, [save = m_save](const MaterialTheme &theme) {
        save->setIcon(AppFonts::icon(QStringLiteral("check"), QColor::fromRgba(theme.scheme.onPrimary), 18));
    });
    m_save->setObjectName(QStringLiteral("saveFreelanceProfile"));
    m_save->setProperty("variant", "filled");
    connect(m_save, &QPushButton::clicked, this, [this] { startDetached(save()); });
    m_saving->addControl(m_save);
    column->addWidget(m_save);
    column->addStretch(1);

    // Must come after the field() calls, which fill m_inputs and connect the signal that carries
    // these texts into m_fields.
    for (const QString &key : {QStringLiteral("headline"), QStringLiteral("bio"), QStringLiteral("availability")})
        m_inputs.value(key)->setText(profile.value(key).toString());
    connect(m_saving, &BusyAction::runningChanged, this, &FreelanceProfileEditor::redraw);
}

FreelanceProfileEditor::~FreelanceProfileEditor() = default;

// Creates one input and registers it under its key, both for reading its text and for the busy
// state. The minimum counts trimmed characters: with a minimum of 4, "abc " has 3 and is refused.
// A minimum of 0 never fails, which makes the field optional.
FreelanceTextField *FreelanceProfileEditor::field(const QString &key, const QString &label, const QString &hint, int minimum,
                                                  int maximum, int lines)
{
    auto *input = new FreelanceTextField(m_form, label, hint, maximum, lines, [minimum](const QString &text) -> std::optional<QString> {
        if (text.trimmed().size() < minimum)
            return QStringLiteral("Enter at least %1 characters.").arg(minimum);
        return std::nullopt;
    });
    input->setObjectName(key + QStringLiteral("Field"));
    m_fields.insert(key, QString());
    connect(input, &FreelanceTextField::textChanged, this, [this, key](const QString &text) { m_fields.insert(key, text); });
    m_inputs.insert(key, input);
    m_saving->addControl(input->input());
    return input;
}

// Gives null for a key that field() did not create, including "skills", whose input is held in
// m_skills.
FreelanceTextField *FreelanceProfileEditor::field(const QString &key) const
{
    return m_inputs.value(key);
}

bool FreelanceProfileEditor::saving() const
{
    return m_saving->isRunning();
}

void FreelanceProfileEditor::redraw()
{
    m_save->setText(saving() ? QStringLiteral("Saving…") : QStringLiteral("Save profile"));
}

// A second save while one is running does nothing, and an invalid form never reaches the busy
// state.
QCoro::Task<> FreelanceProfileEditor::save()
{
    if (m_saving->isRunning() || !m_form->validate())
        co_return;
    QPointer self(this);
    BusyAction *saving = m_saving;
    // Bound to a name first: GCC 12 mishandles a lambda temporary inside co_await.
    BusyAction::Action action = [self]() -> QCoro::Task<> {
        // The action holds only a guarded pointer, so it does nothing if the editor is gone when
        // it runs.
        if (self)
            co_await self->send();
    };
    co_await saving->run(std::move(action));
}

QCoro::Task<> FreelanceProfileEditor::send()
{
    QPointer self(this);
    // A copy of its own keeps the API alive through the request even if the editor is destroyed
    // meanwhile.
    auto api = m_api;
    QJsonObject body{{QStringLiteral("headline"), m_fields.value(QStringLiteral("headline")).trimmed()},
                     {QStringLiteral("bio"), m_fields.value(QStringLiteral("bio")).trimmed()},
                     {QStringLiteral("availability"), m_fields.value(QStringLiteral("availability")).trimmed()},
                     {QStringLiteral("skills"), m_skills->text().trimmed()}};
    RequestOptions options = RequestOptions().withBody(body);
    // Holding the failure lets success and failure share the check of self before either touches
    // the editor.
    std::exception_ptr failure;
    try {
        co_await api->request(QStringLiteral("PUT"), QStringLiteral("/freelance/profiles/me"), options);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // Started detached, so the busy action can end without waiting for the error to be
        // dismissed. The page stays open with its texts.
        startDetached(showAppError(self, chatFailureDetails(failure)));
        co_return;
    }
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, true);
}

// A failed request yields an empty list instead of an error, because the skills are only an
// addition to the browser. Entries that are not strings are skipped.
QCoro::Task<QStringList> FreelanceProfileEditor::loadSkills()
{
    auto api = m_api;
    QStringList skills;
    try {
        const QJsonObject reply = co_await api->request(QStringLiteral("GET"), QStringLiteral("/freelance/skills"));
        for (const QJsonValue &skill : reply.value(QStringLiteral("skills")).toArray())
            if (skill.isString())
                skills.append(skill.toString());
    } catch (const std::exception &failure) {
        // The browser offers the selection and the built-in skills without them.
        qCInfo(lcUi) << "The skills list did not load:" << failure.what();
        skills.clear();
    }
    co_return skills;
}

// Opens the dialog at once and loads the server's skills beside it, so a slow request does not
// hold it back.
QCoro::Task<> FreelanceProfileEditor::browseSkills()
{
    QPointer self(this);
    auto *dialog = new SkillsDialog(m_skills->text());
    QPointer<QWidget> shown(dialog);
    // The pointers are passed as parameters, not captured: parameters are copied into the
    // coroutine's frame, while captures would vanish with the temporary lambda at its first
    // suspension.
    startDetached([](QPointer<FreelanceProfileEditor> editor, QPointer<QWidget> target) -> QCoro::Task<> {
        if (!editor)
            co_return;
        const QStringList skills = co_await editor->loadSkills();
        // The dialog may have been closed before the skills arrived. The cast holds because the
        // pointer was made from a SkillsDialog.
        if (target)
            static_cast<SkillsDialog *>(target.data())->serverSkills(skills);
    }(self, shown));
    auto showing = showDialog(this, dialog);
    const QVariant result = co_await std::move(showing);
    // Anything but a string means the dialog closed without Done, and the field keeps its text.
    if (!self || result.typeId() != QMetaType::QString)
        co_return;
    // Replaces the whole text, so Done also tidies it: "Tutoring,tutoring" comes back as
    // "Tutoring".
    m_skills->setText(result.toString());
}

} // namespace nestova
