// The register mode of LoginPage: its four steps, the availability checks of the username,
// e-mail address and phone number, the review and the registration itself.

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "app/config/brand_colors.h"
#include "app/config/campus_palette.h"
#include "app/screens/auth/account_type_field.h"
#include "app/screens/auth/activity_choices.h"
#include "app/screens/auth/auth_validators.h"
#include "app/screens/auth/login_page.h"
#include "app/services/business/api_exception.h"
#include "app/services/business/auth_api.h"
#include "app/services/business/session_store.h"
#include "app/utils/clock_animation.h"
#include "app/utils/failure_details.h"
#include "app/utils/phone_number.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Runs only when the step really changes. A bar built for an unchanged step starts no animation.
constexpr int kStepColourMs = 180;

// The step bar: four equal segments, those up to the current step in brand purple, later ones
// faint; the colours move over 180 ms when the step changes.
class StepBar final : public QWidget {
public:
    static const QStringList &labels()
    {
        // Built once and shared. Its size also sets the number of segments in paintEvent(), so
        // labels and segments cannot get out of step.
        static const QStringList list{QStringLiteral("01 · Details"), QStringLiteral("02 · Campus"),
                                      QStringLiteral("03 · Password"), QStringLiteral("04 · Review")};
        return list;
    }

    // `from` is the step shown before and `step` the one shown now. When they are equal the
    // animation is not started and the final colours are painted at once.
    StepBar(int from, int step, QWidget *parent) : QWidget(parent), m_from(from), m_step(step), m_animation(new ClockAnimation(this))
    {
        setObjectName(QStringLiteral("stepBar"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *layout = new QVBoxLayout(this);
        // The 13 px on top leave room for the painted segments: 5 px of bar and 8 px of air before
        // the labels.
        layout->setContentsMargins(0, 13, 0, 0);
        auto *row = new QHBoxLayout;
        // The same 8 px gap is used by paintEvent(), and the labels get equal stretch, so that
        // each sits under its segment. Change both places together.
        row->setSpacing(8);
        for (int i = 0; i < labels().size(); ++i) {
            auto *label = new QLabel(labels()[i], this);
            label->setObjectName(QStringLiteral("stepLabel"));
            label->setAlignment(Qt::AlignCenter);
            const bool current = i == step;
            // `current` is captured by value because the function is kept for later theme changes,
            // after this loop has ended.
            ThemeFollower::styleSheet(label, [current](const MaterialTheme &theme) {
                return QStringLiteral("font-size: 12px; %1 color: %2;")
                    .arg(current ? QStringLiteral("font-weight: 700;") : QString(),
                         ThemeStyle::css(current ? CampusPalette::fromTheme(theme).accentOnSurface() : theme.scheme.onSurfaceVariant));
            });
            row->addWidget(label, 1);
        }
        layout->addLayout(row);
        connect(m_animation, &ClockAnimation::ticked, this, [this](double) { update(); });
        if (from != step)
            m_animation->start(std::chrono::milliseconds(kStepColourMs));
    }

    // The colour of a segment now.
    QColor segmentColour(int index) const
    {
        // The colour of the segment if the bar stood still at `step`: full up to and including
        // that step, 12 % opaque after it. Going from step 0 to 1, segment 1 moves from 0.12 to
        // full, segment 0 stays full and segments 2 and 3 stay faint; going back fades the same
        // segment out again.
        const auto colourAt = [index](int step) {
            QColor colour = QColor::fromRgba(brand::kViolet);
            if (index > step)
                colour.setAlphaF(0.12);
            return colour.rgba();
        };
        // With no change of step the animation was never started, so its value is not read and the
        // target colour counts in full.
        const double t = m_from == m_step ? 1.0 : m_animation->value();
        return QColor::fromRgba(lerpColor(colourAt(m_from), colourAt(m_step), t));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const int count = int(labels().size());
        // The gaps are taken off before dividing. A width of 500 gives (500 - 24) / 4 = 119 per
        // segment, at x = 0, 127, 254 and 381, and the last one ends exactly at 500.
        const double segment = (width() - 8.0 * (count - 1)) / count;
        for (int i = 0; i < count; ++i) {
            painter.setBrush(segmentColour(i));
            painter.drawRoundedRect(QRectF(i * (segment + 8), 0, segment, 5), 2.5, 2.5);
        }
    }

private:
    int m_from;
    int m_step;
    ClockAnimation *m_animation;
};

// The role is a dynamic property that style sheet rules select on. Plain text is forced so that
// characters such as "<" show as written instead of being read as markup.
QLabel *wrappedLabel(const QString &text, const QString &role, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("role", role);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The field names double as the nouns of the fallback sentence in nextRegistrationStep(), as in
// "Check your username."
QString fieldNoun(const QString &field)
{
    return field; // "username", "email", "phone"
}

} // namespace

// ---- Availability ----

int LoginPage::availabilityGeneration(const QString &field) const
{
    // Looks up with find() rather than operator[], which would add a record and is not possible in
    // a const method. A field without a record reports 0.
    const auto it = m_availability.find(field);
    return it != m_availability.end() ? int(it->second.generation.current()) : 0;
}

std::optional<QString> LoginPage::availabilityMessage(const QString &field) const
{
    const auto it = m_availability.find(field);
    return it != m_availability.end() ? it->second.message : std::nullopt;
}

std::optional<QString> LoginPage::confirmedValue(const QString &field) const
{
    const auto it = m_availability.find(field);
    return it != m_availability.end() ? it->second.confirmed : std::nullopt;
}

// True only during the typing pause, while the timer runs. isChecking() is wider: it covers the
// pause and the request that follows.
bool LoginPage::hasPendingCheck(const QString &field) const
{
    const auto it = m_availability.find(field);
    return it != m_availability.end() && it->second.timer && it->second.timer->isActive();
}

// This normalised form is what is sent, what is stored as confirmed and what later comparisons
// use. "  Ada_1 " and "ada_1" therefore count as the same value, and a confirmation of one holds
// for the other.
QString LoginPage::availabilityValue(const QString &field) const
{
    return text(field).trimmed().toLower();
}

// Throws away all that is known about the field and, in register mode with a valid value, starts a
// new typing pause. In other modes, or with an invalid value, it stops after the clearing, so the
// status row disappears. The field's record must already hold a timer, since it is used without a
// null test.
void LoginPage::scheduleAvailability(const QString &name)
{
    Availability &state = m_availability[name];
    state.timer->stop();
    // Makes the ticket of a request still under way stale, so its answer cannot bring back a
    // message or a confirmation for the old text.
    state.generation.next();
    state.message.reset();
    state.confirmed.reset();
    m_checking.remove(name);
    if (m_mode == AuthMode::registration) {
        const QString value = text(name);
        std::optional<QString> error;
        if (name == QLatin1String("username"))
            error = auth_validators::username(value);
        else if (name == QLatin1String("email"))
            error = auth_validators::email(value);
        else
            error = validatePhoneNumber(value);
        // The same validators guard the form fields, so no request is prepared for a value that
        // the form would refuse anyway.
        if (!error) {
            // Marked as checking from the start of the pause, not from the request, so the row
            // shows the spinner at once. Edits at 0 ms and 300 ms stop and restart the timer,
            // which leaves one timeout at 800 ms.
            m_checking.insert(name);
            state.timer->start(std::chrono::milliseconds(kAvailabilityDelayMs));
        }
    }
    refreshAvailabilityRows();
}

// Drops the result of checkAvailability() for callers that only want the row updated, such as
// Retry. The name is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> LoginPage::runCheck(QString field)
{
    co_await checkAvailability(field);
}

// Asks the server about the field's present value and records the answer for the status row. The
// result is true only if the server said so and the answer still applies; a failure and an
// outdated answer both give false. Failures of the request are caught here, so callers learn of
// them through the message and not through an exception.
QCoro::Task<bool> LoginPage::checkAvailability(QString name)
{
    QPointer<LoginPage> self(this);
    Availability &before = m_availability[name];
    // A direct call, from Retry or from the Continue button, takes the place of the pending one;
    // otherwise the timer could start a second request for the same value.
    before.timer->stop();
    const QString value = availabilityValue(name);
    // Each check takes a fresh ticket. If this one gets 4 and an edit then moves the generation on
    // to 5, the answer to ticket 4 is dropped when it arrives.
    const quint64 ticket = before.generation.next();
    m_checking.insert(name);
    refreshAvailabilityRows();

    // The local shared pointer keeps the API object alive across the await even if the page goes
    // away meanwhile.
    const std::shared_ptr<AuthApi> api = authApi();
    const JsonMembers body{{QStringLiteral("field"), name}, {QStringLiteral("value"), value}};
    bool available = false;
    QString message;
    try {
        const QJsonObject answer = co_await api->post(QStringLiteral("/availability"), body);
        // Only a JSON true counts. A missing member, a null or the string "true" is treated as not
        // available.
        available = answer.value(QStringLiteral("available")) == QJsonValue(true);
        if (name == QLatin1String("username"))
            message = available ? QStringLiteral("Username available") : QStringLiteral("Username already taken");
        else if (name == QLatin1String("email"))
            message = available ? QStringLiteral("Email available") : QStringLiteral("Email already registered. Sign in instead.");
        else
            message = available ? QStringLiteral("Phone number available")
                                : QStringLiteral("Phone number already registered. Sign in instead.");
    } catch (const ApiException &e) {
        // The server's own wording is shown in the row. No confirmation is stored, so Retry stays
        // on offer and the next Continue checks the field again.
        available = false;
        message = e.message();
    } catch (...) {
        // Any other failure, of whatever kind: the row must not stay at "Checking availability…".
        qCWarning(lcUi).noquote() << "An availability check failed:" << chatFailureDetails(std::current_exception());
        available = false;
        message = QStringLiteral("Could not check availability. Please try again.");
    }
    // A late answer counts only for the check that is still the field's latest, and only while
    // the field still holds the value that was checked.
    if (!self)
        co_return false;
    // The record is looked up anew through `self` after the await; `before` belongs to the page
    // and must not be touched until the page is known to exist.
    Availability &after = self->m_availability[name];
    // An outdated check leaves without clearing the checking mark or the message, because these
    // now belong to the edit or the check that replaced it.
    if (!after.generation.isCurrent(ticket) || self->availabilityValue(name) != value)
        co_return false;
    self->m_checking.remove(name);
    after.message = message;
    // The value itself is stored, not just a flag, so that a confirmation can be compared with the
    // field's text at the time it is used.
    if (available)
        after.confirmed = value;
    else
        after.confirmed.reset();
    self->refreshAvailabilityRows();
    co_return available;
}

// The row under a checked field. It stays a row of its own rather than a FailureView line: it
// shows a success as well as a failure (icon and words in the primary or the failure colour),
// its Retry is a separate link after the sentence, and its "Checking…" follows the typing pause
// and the field's own Generation, not a pressed action, so neither the failure view nor a
// BusyAction says what it does.
QWidget *LoginPage::statusRow(const QString &field)
{
    // refreshAvailabilityRows() finds the parts below by their object names and uses them without
    // a null test, so the names must stay the same in both places. That method also decides
    // whether the row and its parts show.
    auto *row = new QWidget;
    row->setObjectName(field + QStringLiteral("Status"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("statusIcon"));
    layout->addWidget(icon);
    auto *busy = new ButtonLoadingIndicator(QStringLiteral("Checking availability…"), std::nullopt, row);
    busy->setObjectName(QStringLiteral("statusBusy"));
    busy->setFixedSize(16, 16);
    layout->addWidget(busy);
    auto *message = new QLabel(row);
    message->setObjectName(QStringLiteral("statusText"));
    message->setProperty("role", "availability");
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message, 1);
    auto *retry = new QPushButton(QStringLiteral("Retry"), row);
    retry->setObjectName(QStringLiteral("statusRetry"));
    retry->setProperty("role", "authLink");
    retry->setCursor(Qt::PointingHandCursor);
    layout->addWidget(retry);
    // Retry skips the typing pause and checks right away. The task is detached since nothing waits
    // for it; its outcome reaches the user through the row.
    connect(retry, &QPushButton::clicked, this, [this, field] { startDetached(runCheck(field)); });
    // Replaces the entry of an earlier section's row under the same field name, so refreshes go to
    // the row built last.
    m_statusRows.insert(field, row);
    return row;
}

QWidget *LoginPage::availabilityStatus(const QString &field) const
{
    QWidget *row = m_statusRows.value(field);
    // Tests isHidden() rather than isVisible(): a row that has been shown counts even while the
    // page around it is not on screen.
    return row && !row->isHidden() ? row : nullptr;
}

// Brings each status row in line with the field's record. A row has three states: hidden with
// neither a check nor a message, spinner while checking, and otherwise icon and message. It must
// be called after each change to m_checking or to a record, since the rows do not follow these by
// themselves.
void LoginPage::refreshAvailabilityRows()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor red = QColor::fromRgba(CampusPalette::of(this).checkFailed());
    for (auto it = m_statusRows.constBegin(); it != m_statusRows.constEnd(); ++it) {
        QWidget *row = it.value();
        // The map holds guarded pointers, which turn null when the row is deleted with its section
        // while its entry is still here.
        if (!row)
            continue;
        const QString name = it.key();
        const Availability &state = m_availability[name];
        const bool running = m_checking.contains(name);
        // Checking is tested before the message, so a running check wins over any message left
        // from the check before it, as happens after Retry.
        if (!running && !state.message) {
            row->hide();
            continue;
        }
        auto *icon = row->findChild<QLabel *>(QStringLiteral("statusIcon"));
        auto *busy = row->findChild<QWidget *>(QStringLiteral("statusBusy"));
        auto *message = row->findChild<QLabel *>(QStringLiteral("statusText"));
        auto *retry = row->findChild<QPushButton *>(QStringLiteral("statusRetry"));
        busy->setVisible(running);
        icon->setVisible(!running);
        if (running) {
            message->setText(QStringLiteral("Checking availability…"));
            message->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(primary.rgba())));
            retry->hide();
        } else {
            // Success needs a confirmation for the text now in the field. With any other message,
            // whether "already taken" or a failed request, the row turns to the failure colour and
            // offers Retry.
            const bool confirmed = state.confirmed && *state.confirmed == availabilityValue(name);
            icon->setPixmap(AppFonts::icon(confirmed ? QStringLiteral("check_circle") : QStringLiteral("error"),
                                           confirmed ? primary : red, 18)
                                .pixmap(18, 18));
            message->setText(*state.message);
            message->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css((confirmed ? primary : red).rgba())));
            retry->setVisible(!confirmed);
            // `this->` is needed because the local `busy` widget hides the method of that name.
            // The state is read only here, so a change of busy reaches Retry with the next
            // refresh.
            retry->setEnabled(!this->busy());
        }
        row->show();
    }
}

// ---- Steps ----

void LoginPage::changeRegistrationStep(int step)
{
    // The focus is dropped before the rebuild, while the focused input is still part of the old
    // section.
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    const int from = m_step;
    m_step = step;
    // Read and removed by buildStepBar(), which gets no arguments. It has to be set before
    // rebuildSection(), as does m_step, or the bar would not know where to animate from.
    setProperty("previousStep", from);
    rebuildSection();
    // Waits for the next frame, so that the scroll goes to the top with the new section in place
    // rather than the old one.
    afterNextFrame(this, [this] { m_scroll->verticalScrollBar()->setValue(0); });
}

// The primary action of steps 0 to 2. The form has to be valid first; step 0 then also needs all
// three fields available, and step 2 needs equal passwords. Each refusal ends the coroutine with
// the step unchanged, and only the last line moves on.
QCoro::Task<> LoginPage::nextRegistrationStep()
{
    if (busy() || !validateAndReveal(m_form))
        co_return;
    QPointer<LoginPage> self(this);
    // The results live in a shared hash because both this coroutine and the one run by m_acting
    // use them across awaits.
    if (m_step == 0) {
        // The three fields are checked side by side; a field confirmed for its current value is
        // not checked again.
        auto available = std::make_shared<QHash<QString, bool>>();
        auto checkAll = [self, available]() -> QCoro::Task<> {
            std::vector<QCoro::Task<bool>> checks;
            QList<int> checked;
            for (int i = 0; i < checkedFields().size(); ++i) {
                const QString &name = checkedFields()[i];
                // A confirmation left by the check after typing is reused here, so a user who
                // paused long enough causes no second request. An edited field has had its
                // confirmation cleared and is checked again.
                const std::optional<QString> confirmed = self->m_availability[name].confirmed;
                if (confirmed && *confirmed == self->availabilityValue(name)) {
                    available->insert(name, true);
                } else {
                    // A QCoro task starts running when it is called, so all requests are under way
                    // before the first one is awaited below.
                    checks.push_back(self->checkAvailability(name));
                    // Remembers which field each task belongs to, as confirmed fields are left
                    // out. If only the e-mail address was confirmed, `checks` holds two tasks and
                    // `checked` holds 0 and 2, so the second result goes to "phone".
                    checked.append(i);
                }
            }
            // Awaiting in order costs no extra time: the whole loop lasts about as long as the
            // slowest request.
            for (size_t i = 0; i < checks.size(); ++i) {
                const bool ok = co_await std::move(checks[i]);
                available->insert(checkedFields()[checked[i]], ok);
            }
        };
        auto running = m_acting->run(std::move(checkAll));
        const bool ran = co_await std::move(running);
        // The page may have been destroyed during the await, so `self` is tested before any member
        // is used. From here on the code goes through `self` for that reason.
        if (!self || !ran)
            co_return;
        // If the user has left registration meanwhile, neither an error nor a step change would
        // fit the mode now shown.
        if (self->m_mode != AuthMode::registration)
            co_return;
        QStringList lines;
        // All failing fields are gathered into one dialog, one line each, rather than one dialog
        // per field. A field with no entry in the hash reads as false and is reported too.
        for (const QString &name : checkedFields()) {
            if (available->value(name))
                continue;
            // The message can be missing although the check failed: an edit during the request
            // clears it and makes the answer stale. The general sentence then stands in.
            lines << self->m_availability[name].message.value_or(QStringLiteral("Check your ") + fieldNoun(name) +
                                                                  QLatin1Char('.'));
        }
        if (!lines.isEmpty()) {
            // Detached, so this action ends without waiting for the user to close the dialog.
            startDetached(showAppError(self, lines.join(QLatin1Char('\n')), QStringLiteral("Check your account details")));
            co_return;
        }
    }
    if (self->m_step == 2 && self->text(QStringLiteral("password")) != self->text(QStringLiteral("confirmation"))) {
        self->showMessage(QStringLiteral("Passwords do not match."));
        co_return;
    }
    self->changeRegistrationStep(self->m_step + 1);
}

// ---- Choices ----

void LoginPage::chooseAccountType(const QString &type)
{
    // Choosing the present type again must not clear the activities and campuses.
    if (type == m_accountType)
        return;
    m_accountType = type;
    m_isStudent = type == QLatin1String("student");
    m_isBusiness = type == QLatin1String("business");
    m_activities.clear();
    m_campusIds.clear();
    // Only step 1 shows parts that depend on the type. Elsewhere the next build of that step picks
    // up the new values.
    if (m_mode == AuthMode::registration && m_step == 1)
        rebuildSection();
}

// Independent of the account type: a student who turns this on stays a student, which the review
// shows as "Student · Business owner". Turning it off clears the activities and campuses but not
// the text of the business name, which comes back when it is turned on again.
void LoginPage::setOperatesBusiness(bool on)
{
    if (on == m_isBusiness)
        return;
    m_isBusiness = on;
    if (!on) {
        m_activities.clear();
        m_campusIds.clear();
    }
    if (m_mode == AuthMode::registration && m_step == 1)
        rebuildSection();
}

// Keeps the chosen activities in the order they were ticked. The section is rebuilt only if the
// campus picker has to appear or disappear; otherwise the existing choices are just updated.
void LoginPage::toggleActivity(const QString &id, bool checked)
{
    const bool hadAny = !m_activities.isEmpty();
    // Removing first keeps the list free of duplicates when an id is reported as checked twice.
    m_activities.removeAll(id);
    if (checked)
        m_activities.append(id);
    // The picker shows when there are activities or a business. So the first activity ticked or
    // the last one unticked matters only without a business; going from one activity to two
    // rebuilds nothing.
    if (m_mode == AuthMode::registration && m_step == 1 && hadAny != !m_activities.isEmpty() && !m_isBusiness) {
        rebuildSection(); // the campus picker comes or goes
        return;
    }
    if (auto *choices = qobject_cast<ActivityChoices *>(m_activityChoices.data()))
        choices->setSelected(m_activities);
}

void LoginPage::setInstitutionId(const QString &id)
{
    m_institutionId = id;
    // This is also called from the picker's own callback. The comparison leaves a picker that
    // already holds the id alone, so a choice does not bounce back into the widget it came from.
    if (auto *picker = m_section ? m_section->findChild<InstitutionPicker *>(QStringLiteral("study-institution")) : nullptr;
        picker && picker->ids() != QStringList{id})
        picker->setInitialIds({id});
}

void LoginPage::setCampusIds(const QStringList &ids)
{
    m_campusIds = ids;
    // The same guard as for the study institution: the picker is written to only when the change
    // came from elsewhere. The order of the ids counts in the comparison.
    if (auto *picker = m_section ? m_section->findChild<InstitutionPicker *>(QStringLiteral("service-campuses")) : nullptr;
        picker && picker->ids() != ids)
        picker->setInitialIds(ids);
}

// Updates what depends on the business name or on busy without a rebuild, which would take the
// field away while the user types. Pieces that the current section lacks are null or not found and
// are skipped.
void LoginPage::refreshRegistrationState()
{
    // The same minimum of two characters as the field's validator. " A " trims to one character,
    // so the choices stay disabled and the hint stays visible.
    const bool named = text(QStringLiteral("businessName")).trimmed().size() >= 2;
    if (auto *choices = qobject_cast<ActivityChoices *>(m_activityChoices.data()))
        choices->setChoicesEnabled(m_isBusiness && named);
    if (m_businessHint)
        m_businessHint->setVisible(!m_isBusiness || !named);
    if (m_section)
        for (QPushButton *edit : m_section->findChildren<QPushButton *>(QStringLiteral("reviewEdit")))
            edit->setEnabled(!busy());
}

// ---- Sections ----

QWidget *LoginPage::buildCard(const QString &icon, const QString &title, const QString &subtitle, QWidget *body)
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("registerCard"));
    ThemeFollower::styleSheet(card, [](const MaterialTheme &theme) {
        // The frame rule names the card's id because QLabel is itself a QFrame: a plain QFrame
        // rule would draw the border and background around each label as well.
        return QStringLiteral("QFrame#registerCard { border-radius: 20px; background: %1; border: 1px solid %2; }"
                              "QLabel#cardTitle { font-size: 18px; font-weight: 700; }"
                              "QLabel#cardSubtitle { font-size: 14px; color: %3; }")
            .arg(ThemeStyle::css(theme.scheme.surfaceContainerLow), ThemeStyle::css(theme.scheme.outlineVariant),
                 ThemeStyle::css(theme.scheme.onSurfaceVariant));
    });
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    auto *iconLabel = new QLabel(card);
    iconLabel->setPixmap(AppFonts::icon(icon, QColor::fromRgba(brand::kViolet), 28).pixmap(28, 28));
    head->addWidget(iconLabel, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    texts->addWidget(titleLabel);
    auto *subtitleLabel = new QLabel(subtitle, card);
    subtitleLabel->setObjectName(QStringLiteral("cardSubtitle"));
    subtitleLabel->setWordWrap(true);
    texts->addWidget(subtitleLabel);
    head->addLayout(texts, 1);
    layout->addLayout(head);
    body->setParent(card);
    layout->addWidget(body);
    return card;
}

QWidget *LoginPage::buildStepBar()
{
    // Without a recorded step, as on entering registration or when a choice rebuilds the same
    // step, the bar starts from the current one and does not animate.
    const int from = property("previousStep").isValid() ? property("previousStep").toInt() : m_step;
    // An invalid QVariant removes the dynamic property. Left in place, it would make each later
    // rebuild of the same step play the animation again.
    setProperty("previousStep", QVariant());
    return new StepBar(from, m_step, nullptr);
}

// Builds the section for m_step: the bar, the step's content, its primary button and the links. It
// keeps no widgets from an earlier step, so everything a step shows has to come from the page's
// members.
QWidget *LoginPage::buildRegister()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(buildStepBar());
    switch (m_step) {
    case 0:
        layout->addWidget(buildCard(QStringLiteral("person"), QStringLiteral("Your details"),
                                    QStringLiteral("Use an email you can access and a username that’s yours."),
                                    buildRegisterDetails()));
        break;
    case 1:
        layout->addWidget(buildCard(QStringLiteral("school"), QStringLiteral("Your campus & activities"),
                                    QStringLiteral("Students can browse and connect, or add a business to offer things."),
                                    buildRegisterCampus()));
        break;
    case 2:
        layout->addWidget(buildCard(QStringLiteral("lock"), QStringLiteral("A little security"),
                                    QStringLiteral("At least 4 characters. A longer password is safer."),
                                    buildRegisterSecurity()));
        break;
    // The review is the default case, and the button chain below agrees with it: any step above 2
    // gets the review together with "Create account".
    default:
        layout->addWidget(buildAccountReview());
        break;
    }
    if (m_step <= 1)
        layout->addWidget(makePrimary(QStringLiteral("Continue"), QStringLiteral("arrow_forward"),
                                      QStringLiteral("registerContinue"), &LoginPage::nextRegistrationStep));
    else if (m_step == 2)
        layout->addWidget(makePrimary(QStringLiteral("Review account"), QStringLiteral("fact_check"),
                                      QStringLiteral("registerReview"), &LoginPage::nextRegistrationStep));
    else
        layout->addWidget(makePrimary(QStringLiteral("Create account"), QStringLiteral("how_to_reg"),
                                      QStringLiteral("registerButton"), &LoginPage::submitRegister));
    if (m_step > 0)
        layout->addWidget(makeLink(QStringLiteral("Back"), [this] { changeRegistrationStep(m_step - 1); }, body), 0,
                          Qt::AlignHCenter);
    layout->addWidget(makeLink(QStringLiteral("Already have an account? Sign in"), [this] { switchMode(AuthMode::login); }, body),
                      0, Qt::AlignHCenter);
    return body;
}

// The name given to statusRow() must equal the name of the field above it, since checks, records
// and rows are all keyed by it. The full name has no such row because it is not checked for
// availability.
QWidget *LoginPage::buildRegisterDetails()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(formField(QStringLiteral("Full name"), QStringLiteral("fullName"), [](const QString &value) {
        return auth_validators::atLeast(value, 2, QStringLiteral("Enter your name"));
    }));
    layout->addWidget(wrappedLabel(QStringLiteral("Enter your real full name exactly as it appears on your ID for verification. "
                                                  "You cannot edit it later in the app; contact support for corrections."),
                                   QStringLiteral("authHint"), body));
    layout->addWidget(formField(QStringLiteral("Username"), QStringLiteral("username"), auth_validators::username));
    layout->addWidget(statusRow(QStringLiteral("username")));
    layout->addWidget(formField(QStringLiteral("Email address"), QStringLiteral("email"), auth_validators::email));
    layout->addWidget(statusRow(QStringLiteral("email")));
    layout->addWidget(formField(QStringLiteral("Phone number"), QStringLiteral("phone"),
                                [](const QString &value) { return validatePhoneNumber(value); }));
    layout->addWidget(statusRow(QStringLiteral("phone")));
    return body;
}

// What shows here depends on the account type, the business switch and the activities. Handlers
// that change one of these call rebuildSection() when widgets come or go, so this method has only
// to read the current state.
QWidget *LoginPage::buildRegisterCampus()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new AccountTypeField(m_accountType, [this](const QString &type) { chooseAccountType(type); }, m_form));
    layout->addWidget(wrappedLabel(
        m_isStudent && m_accountType == QLatin1String("student")
            ? QStringLiteral("Upload clear photos of the front and back of your student ID card. Both sides are required.")
            : QStringLiteral("Upload a registration certificate, trading licence, invoice or receipt showing your business or "
                             "provider name and activity. Accommodation providers can upload residence and property-management "
                             "documents."),
        QStringLiteral("authHint"), body));
    if (m_accountType == QLatin1String("student")) {
        auto *picker = new InstitutionPicker(
            m_institutions, false,
            [this](const QStringList &ids) {
                // An empty selection leaves the institution chosen before in place, because
                // first() needs a non-empty list.
                if (!ids.isEmpty())
                    setInstitutionId(ids.first());
                // The keyboard comes back to the field once the list has closed.
                if (auto *field = m_section ? m_section->findChild<InstitutionPicker *>(QStringLiteral("study-institution")) : nullptr)
                    afterNextFrame(field, [field] { field->surface()->setFocus(Qt::OtherFocusReason); });
            },
            m_institutionId ? QStringList{*m_institutionId} : QStringList{}, InstitutionPickerOptions{}, m_form);
        picker->setObjectName(QStringLiteral("study-institution"));
        layout->addWidget(picker);
    }

    auto *business = new QCheckBox(QStringLiteral("I operate a business"), body);
    business->setObjectName(QStringLiteral("businessSwitch"));
    // Set before the signal is connected, so filling in the box does not count as a click by the
    // user.
    business->setChecked(m_isBusiness);
    // A business account has the box ticked and locked; only a student can turn it on and off.
    business->setEnabled(m_accountType != QLatin1String("business"));
    connect(business, &QCheckBox::toggled, this, [this](bool on) { setOperatesBusiness(on); });
    layout->addWidget(business);
    layout->addWidget(wrappedLabel(QStringLiteral("Add a business name for your public profile."), QStringLiteral("authHint"), body));
    // The field, and with it its validator, is part of the form only for a business, so a student
    // without one is not stopped by an empty name.
    if (m_isBusiness)
        layout->addWidget(formField(QStringLiteral("Business name"), QStringLiteral("businessName"), [](const QString &value) {
            return auth_validators::atLeast(value, 2, QStringLiteral("Enter your business name"));
        }));

    auto *question = new QLabel(QStringLiteral("What would you like to do?"), body);
    question->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px;"));
    layout->addWidget(question);
    auto *hint = wrappedLabel(QStringLiteral("To offer accommodation, items or services, turn on “I operate a business” and "
                                             "enter your business name."),
                              QStringLiteral("authHint"), body);
    hint->setObjectName(QStringLiteral("businessHint"));
    // Kept with the activity choices below so that refreshRegistrationState() can adjust both as
    // the business name is typed.
    m_businessHint = hint;
    layout->addWidget(hint);
    auto *choices = new ActivityChoices(m_activities, false,
                                        [this](const QString &id, bool checked) { toggleActivity(id, checked); }, body);
    m_activityChoices = choices;
    layout->addWidget(choices);
    // The same condition as in reviewLines(), and toggleActivity() relies on it to decide when a
    // rebuild is due. Change the three together.
    if (!m_activities.isEmpty() || m_isBusiness) {
        auto *picker = new InstitutionPicker(m_institutions, true, [this](const QStringList &ids) { setCampusIds(ids); },
                                             m_campusIds, InstitutionPickerOptions{}, m_form);
        picker->setObjectName(QStringLiteral("service-campuses"));
        layout->addWidget(picker);
    }
    return body;
}

QWidget *LoginPage::buildRegisterSecurity()
{
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(formField(QStringLiteral("Password"), QStringLiteral("password"), auth_validators::newPassword));
    layout->addWidget(formField(QStringLiteral("Confirm password"), QStringLiteral("confirmation"), [this](const QString &value) {
        // Reads the password when the validator runs, so editing the password after the
        // confirmation is noticed too.
        return auth_validators::confirmation(value, text(QStringLiteral("password")));
    }));
    auto *keep = new QCheckBox(QStringLiteral("Keep me signed in"), body);
    keep->setObjectName(QStringLiteral("rememberBox"));
    keep->setChecked(m_remember);
    connect(keep, &QCheckBox::toggled, this, [this](bool on) { setRemember(on); });
    layout->addWidget(keep);
    return body;
}

// The one source for the texts of the review. Each line is split at its first tab, and a value may
// itself span lines: the first entry is "Account summary", a tab, then the full name, "@" with the
// username, and the account label, separated by newlines. buildAccountReview() relies on that
// entry coming first and finds the others by label.
QStringList LoginPage::reviewLines() const
{
    const auto line = [](const QString &label, const QString &value) { return label + QLatin1Char('\t') + value; };
    QStringList lines;
    const QString accountLabel = m_isStudent && m_isBusiness ? QStringLiteral("Student · Business owner")
                                 : m_isStudent             ? QStringLiteral("Student")
                                                           : QStringLiteral("Business");
    lines << line(QStringLiteral("Account summary"), text(QStringLiteral("fullName")).trimmed() + QLatin1Char('\n') +
                                                         QLatin1Char('@') + text(QStringLiteral("username")).trimmed() +
                                                         QLatin1Char('\n') + accountLabel);
    lines << line(QStringLiteral("Email"), text(QStringLiteral("email")).trimmed());
    lines << line(QStringLiteral("Phone"), text(QStringLiteral("phone")).trimmed());
    const auto nameOf = [this](const QString &id) {
        for (const CampusInstitution &institution : m_institutions)
            if (institution.id == id)
                return institution.name;
        // An id that is not in the list, for example while the list is empty, is shown as it is
        // rather than left blank.
        return id;
    };
    // Lines that do not apply are left out altogether, which is how the view knows to skip them.
    if (m_isStudent && m_institutionId)
        lines << line(QStringLiteral("Study institution"), nameOf(*m_institutionId));
    if (m_isBusiness)
        lines << line(QStringLiteral("Business"), text(QStringLiteral("businessName")).trimmed());
    QStringList titles;
    for (const QString &id : m_activities)
        titles << ActivityChoices::titleOf(id);
    lines << line(QStringLiteral("Activities"), titles.isEmpty() ? QStringLiteral("Browse and connect") : titles.join(QStringLiteral(" · ")));
    // Follows the rule for showing the campus picker. With no campus chosen the line is still
    // there, with an empty value.
    if (!m_activities.isEmpty() || m_isBusiness) {
        QStringList names;
        for (const QString &id : m_campusIds)
            names << nameOf(id);
        lines << line(QStringLiteral("Campuses served"), names.join(QLatin1Char('\n')));
    }
    lines << line(QStringLiteral("Required proof"), m_isStudent ? QStringLiteral("Student ID") : QStringLiteral("Proof of business"));
    // A fixed text: the password itself does not get into the lines, and so not into the view or
    // anything else that reads them.
    lines << line(QStringLiteral("Password"), QStringLiteral("Password added · hidden"));
    lines << line(QStringLiteral("Remember me"), m_remember ? QStringLiteral("Yes") : QStringLiteral("No"));
    return lines;
}

// Lays out the lines of reviewLines() in four boxes. It holds no state of its own: an Edit button
// leads back to a step, and the review is built afresh when the user returns to it.
QWidget *LoginPage::buildAccountReview()
{
    const MaterialTheme theme = ThemeScope::of(this);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("accountReview"));
    ThemeFollower::styleSheet(body, [](const MaterialTheme &theme) {
        return QStringLiteral("QFrame[role=\"reviewBox\"] { border-radius: 18px; background: %1; border: 1px solid %2; }"
                              "QLabel[role=\"reviewLabel\"] { color: %3; font-size: 13px; }"
                              "QLabel[role=\"reviewValue\"] { font-size: 15px; }"
                              "QLabel[role=\"reviewHeading\"] { font-size: 16px; font-weight: 700; }")
            .arg(ThemeStyle::css(theme.scheme.surfaceContainerLow), ThemeStyle::css(theme.scheme.outlineVariant),
                 ThemeStyle::css(theme.scheme.onSurfaceVariant));
    });
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // Returns the frame for the outer layout and hands its inner layout back through the
    // reference. The same `inner` variable is reused for each box, so box() has to be called
    // before the headings and entries meant for it.
    const auto box = [body](QVBoxLayout *&inner) {
        auto *frame = new QFrame(body);
        frame->setProperty("role", "reviewBox");
        inner = new QVBoxLayout(frame);
        inner->setContentsMargins(18, 16, 18, 16);
        inner->setSpacing(10);
        return frame;
    };
    // A negative step means a heading without an Edit button, as for the summary.
    const auto heading = [this](QVBoxLayout *inner, const QString &title, const QString &tooltip, int step) {
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(title);
        label->setProperty("role", "reviewHeading");
        row->addWidget(label, 1);
        if (step >= 0) {
            auto *edit = new QPushButton(QStringLiteral("Edit"));
            // refreshRegistrationState() finds the buttons by this name to disable them while an
            // action runs.
            edit->setObjectName(QStringLiteral("reviewEdit"));
            edit->setProperty("role", "authLink");
            edit->setToolTip(tooltip);
            edit->setAccessibleDescription(tooltip);
            edit->setCursor(Qt::PointingHandCursor);
            connect(edit, &QPushButton::clicked, this, [this, step] { changeRegistrationStep(step); });
            row->addWidget(edit);
        }
        inner->addLayout(row);
    };
    const auto entry = [](QVBoxLayout *inner, const QString &label, const QString &value) {
        auto *labelWidget = new QLabel(label);
        labelWidget->setProperty("role", "reviewLabel");
        auto *valueWidget = new QLabel(value);
        valueWidget->setProperty("role", "reviewValue");
        valueWidget->setWordWrap(true);
        valueWidget->setTextFormat(Qt::PlainText);
        auto *pair = new QVBoxLayout;
        pair->setSpacing(2);
        pair->addWidget(labelWidget);
        pair->addWidget(valueWidget);
        inner->addLayout(pair);
    };

    // The summary.
    QVBoxLayout *inner = nullptr;
    layout->addWidget(box(inner));
    heading(inner, QStringLiteral("Account summary"), {}, -1);
    auto *who = new QHBoxLayout;
    who->setSpacing(14);
    auto *icon = new QLabel;
    icon->setPixmap(AppFonts::icon(m_isStudent ? QStringLiteral("school") : QStringLiteral("storefront"),
                                   QColor::fromRgba(brand::kViolet), 36)
                        .pixmap(36, 36));
    who->addWidget(icon, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    // Takes everything after the first tab and splits it into its three lines: the name, "@" with
    // the username, and the account label. The name gets the heading style, the other two the
    // label style.
    const QStringList summary = reviewLines().first().section(QLatin1Char('\t'), 1).split(QLatin1Char('\n'));
    for (int i = 0; i < summary.size(); ++i) {
        auto *label = new QLabel(summary[i]);
        label->setTextFormat(Qt::PlainText);
        label->setProperty("role", i == 0 ? "reviewHeading" : "reviewLabel");
        names->addWidget(label);
    }
    who->addLayout(names, 1);
    inner->addLayout(who);

    const QStringList lines = reviewLines();
    // Compares the whole label and not just its beginning. The labels act as keys, so renaming one
    // in reviewLines() means renaming it in the lists below as well.
    const auto valueOf = [&lines](const QString &label) -> std::optional<QString> {
        for (const QString &line : lines)
            if (line.section(QLatin1Char('\t'), 0, 0) == label)
                return line.section(QLatin1Char('\t'), 1);
        return std::nullopt;
    };

    layout->addWidget(box(inner));
    heading(inner, QStringLiteral("Contact details"), QStringLiteral("Edit personal details"), 0);
    for (const char *label : {"Email", "Phone"})
        entry(inner, QString::fromLatin1(label), valueOf(QString::fromLatin1(label)).value_or(QString()));

    layout->addWidget(box(inner));
    heading(inner, m_isStudent ? QStringLiteral("Campus & activities") : QStringLiteral("Business & activities"),
            QStringLiteral("Edit campus & activities"), 1);
    // Entries without a line are skipped here, so a student without a business sees no "Business"
    // entry. The contact and security boxes use value_or() instead because their lines are present
    // for every account.
    for (const char *label : {"Study institution", "Business", "Activities", "Campuses served", "Required proof"})
        if (const std::optional<QString> value = valueOf(QString::fromLatin1(label)))
            entry(inner, QString::fromLatin1(label), *value);

    layout->addWidget(box(inner));
    heading(inner, QStringLiteral("Security"), QStringLiteral("Edit password"), 2);
    for (const char *label : {"Password", "Remember me"})
        entry(inner, QString::fromLatin1(label), valueOf(QString::fromLatin1(label)).value_or(QString()));

    auto *note = new QHBoxLayout;
    note->setSpacing(8);
    auto *info = new QLabel;
    info->setPixmap(AppFonts::icon(QStringLiteral("info_outline"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 18).pixmap(18, 18));
    note->addWidget(info, 0, Qt::AlignTop);
    note->addWidget(wrappedLabel(QStringLiteral("You can verify your email in Settings after creating your account."),
                                 QStringLiteral("authHint"), body),
                    1);
    layout->addLayout(note);
    return body;
}

// ---- Registration ----

JsonMembers LoginPage::registerBody() const
{
    JsonMembers body;
    body.append({QStringLiteral("accountType"), m_accountType});
    body.append({QStringLiteral("isStudent"), m_isStudent});
    body.append({QStringLiteral("activities"), QJsonArray::fromStringList(m_activities)});
    body.append({QStringLiteral("businessName"),
                 m_isBusiness ? QJsonValue(text(QStringLiteral("businessName")).trimmed()) : QJsonValue(QJsonValue::Null)});
    body.append({QStringLiteral("email"), text(QStringLiteral("email")).trimmed()});
    body.append({QStringLiteral("username"), text(QStringLiteral("username")).trimmed()});
    // The one text that is not trimmed, because spaces at its ends are part of the password.
    body.append({QStringLiteral("password"), text(QStringLiteral("password"))});
    body.append({QStringLiteral("displayName"), text(QStringLiteral("fullName")).trimmed()});
    body.append({QStringLiteral("phone"), text(QStringLiteral("phone")).trimmed()});
    // For a student the member is present even with nothing chosen, then as null; for a business
    // account it is missing.
    if (m_isStudent)
        body.append({QStringLiteral("institutionId"), m_institutionId ? QJsonValue(*m_institutionId) : QJsonValue(QJsonValue::Null)});
    // Without a business this is an empty array, so the member itself is there in both cases.
    body.append({QStringLiteral("campusIds"), QJsonArray::fromStringList(m_isBusiness ? m_campusIds : QStringList())});
    body.append({QStringLiteral("remember"), m_remember});
    return body;
}

// Registers, saves the session and then tells the app, in that order, so that `onSignedIn` finds
// the session already stored. Nothing is caught here: a failed request or save ends the coroutine
// before the later steps and the exception goes to whoever awaits it, with the page still in
// register mode.
QCoro::Task<> LoginPage::submitRegister()
{
    // Compared again although step 2 has done so, since this is the last point before the password
    // is sent.
    if (text(QStringLiteral("password")) != text(QStringLiteral("confirmation"))) {
        showMessage(QStringLiteral("Passwords do not match."));
        co_return;
    }
    QPointer<LoginPage> self(this);
    const std::shared_ptr<AuthApi> api = authApi();
    // The callback, the body and the name are copied before the first await. What follows can then
    // finish even if the page is destroyed, and edits made meanwhile do not change what is sent or
    // shown.
    const Callback onSignedIn = m_onSignedIn;
    const JsonMembers body = registerBody();
    const QString fullName = text(QStringLiteral("fullName")).trimmed();
    const QJsonObject answer = co_await api->postSession(QStringLiteral("/register"), body);
    co_await SessionStore::save(answer);
    if (onSignedIn)
        co_await onSignedIn();
    // The callback may have taken the user elsewhere and destroyed the page, so its members are
    // written only after this test.
    if (!self)
        co_return;
    self->m_displayName = fullName;
    self->setMode(AuthMode::signedIn);
}

} // namespace nestova
