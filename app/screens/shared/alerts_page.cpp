/*
 * Shows the user's alerts of one kind under a form that creates them. A save, a switch or a Delete
 * passes through send(), which makes the request and then awaits load(), so the cards come from
 * what the server answers and not from a local edit. load() fills m_alerts and rebuildList() turns
 * it into cards, whose titles also use the names that loadInstitutionNames() fetches separately.
 * m_busy marks a running change, and save() and change() return at once while it runs. The page
 * may be destroyed during a wait, so the coroutines hold a QPointer to it and test that before
 * touching members again.
 */
#include "app/screens/shared/alerts_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/settings/settings_widgets.h"
#include "app/services/business/accommodation_api.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/json_text.h"
#include "app/utils/number_text.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/field_prefix.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/item_snack_bar.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/toggle_switch.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/material_theme.h"

namespace nestova {

namespace {

constexpr int kAlertIconSize = 24;
constexpr int kMenuIconSize = 22;
constexpr int kCheckIconSize = 18;
const QString kIdProperty = QStringLiteral("alertId");

} // namespace

// ---- Summaries ----

namespace alert_labels {

// Ids and filter values may come as JSON strings or numbers; both end as the same text here, so 12
// and "12" give the same key for a lookup or a path. Null and a missing value give a null string.
QString plainText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        // A whole number reads without a fraction ("150"), as the server writes it; the JSON
        // reader keeps no trace of a "150.0" on the wire.
        const double number = value.toDouble();
        // Below 2^53 a double holds every whole number exactly, and the bound also keeps the cast
        // to qint64 in range. So 150.0 gives "150", while 99.5 fails the first test and 1e16 the
        // second, and both go on to decimalText().
        if (std::trunc(number) == number && std::abs(number) < 9007199254740992.0)
            return QString::number(qint64(number));
        return decimalText(number);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return compactJsonText(value);
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QString();
}

bool isSet(const QJsonValue &value)
{
    return !value.isUndefined() && !value.isNull();
}

QString campus(const QJsonValue &institutionId, const InstitutionNames &names)
{
    // The names are keyed by text, so the id is turned into text before the lookup. Until the
    // names have loaded the hash is empty and this yields "Selected campus".
    const auto found = names.constFind(plainText(institutionId));
    return found == names.constEnd() ? kSelectedCampus : *found;
}

QString upTo(const QJsonValue &price)
{
    return QStringLiteral("Up to US$") + plainText(price);
}

QString typeLabel(const QJsonValue &key, const QList<QPair<QString, QString>> &table)
{
    // The first matching row wins. A key the table lacks still reads as words: "shared_flat"
    // without a row becomes "shared flat".
    const QString text = plainText(key);
    for (const auto &[tableKey, label] : table)
        if (tableKey == text)
            return label;
    return QString(text).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString keywords(const QString &search)
{
    return QStringLiteral("“") + search + QStringLiteral("”");
}

} // namespace alert_labels

// ---- The page ----

AlertsPage::AlertsPage(AlertKind kind, std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : QWidget(parent), m_kind(std::move(kind)), m_api(std::move(api)), m_busy(new BusyAction(this))
{
    // Opened without the opener's client, the page makes its own and closes it when it goes.
    if (!m_api) {
        m_api = std::make_shared<AccommodationApi>();
        m_ownsApi = true;
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    m_scroll = CentredColumn::scrolling(kMaxWidth, &column);
    m_scroll->setObjectName(QStringLiteral("alertsScroll"));
    // Pulling the list loads it again.
    m_refresh = new SkeletonRefreshIndicator(m_scroll, [self = QPointer<AlertsPage>(this)]() -> QCoro::Task<> {
        // The indicator holds this callback, so the page is reached through a QPointer and a pull
        // after its end does nothing.
        if (self)
            co_await self->load();
    });
    m_scaffold = new AppScaffold(m_refresh, this);
    m_scaffold->setAppBar(new AppBar(m_kind.title));
    outer->addWidget(m_scaffold);

    // buildForm() reads m_kind and registers its controls with m_busy; both are already set by the
    // initialiser list.
    column->addWidget(buildForm());

    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(0, 12, 0, 0);
    auto *savedTitle = new QLabel(QStringLiteral("Saved alerts"));
    savedTitle->setProperty("textStyle", "title");
    heading->addWidget(savedTitle, 1);
    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("alertCount"));
    m_count->setProperty("textStyle", "muted");
    heading->addWidget(m_count);
    column->addLayout(heading);

    m_base = new ScreenBase;
    m_base->setSkeleton(SkeletonLayout::cards, 2);
    m_base->setFailureForm(FailureView::Form::box);
    m_base->setKeepContentWhileReloading(true);
    // The failure box stands as far above the alerts as they stand apart.
    m_base->layout()->setSpacing(8);
    m_base->failureView()->setObjectName(QStringLiteral("alertError"));
    m_base->failureView()->retryButton()->setObjectName(QStringLiteral("retryButton"));
    m_base->setLoader([this] { return load(); });
    m_listView = new QWidget(m_base);
    m_listView->setObjectName(QStringLiteral("alertList"));
    m_listView->hide(); // until the first load lands
    m_list = new QVBoxLayout(m_listView);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(8);
    column->addWidget(m_base);
    column->addStretch(1);

    connect(m_busy, &BusyAction::runningChanged, this, [this](bool running) { applyBusy(running); });
}

void AlertsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The loads start once the page is among the routes, whose answers they may then change.
    if (!m_started) {
        // Qt sends a show event each time the page is shown again, so this flag limits the
        // automatic loads to the first one.
        m_started = true;
        startDetached(load());
        startDetached(loadInstitutionNames());
    }
}

AlertsPage::~AlertsPage()
{
    // A client handed in by the opener stays open, since the opener may go on using it. Requests
    // still waiting hold their own shared pointer, so the client object outlives the page until
    // they finish.
    if (m_ownsApi)
        m_api->close();
}

bool AlertsPage::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

quint64 AlertsPage::loadCounter() const
{
    return m_base->latestLoad();
}

bool AlertsPage::isBusy() const
{
    return m_busy->isRunning();
}

bool AlertsPage::shown() const
{
    // The coroutines ask this after a wait, so that a late answer leaves a page that is no longer
    // shown as it was. It is a member call, so `self` has to be tested before it.
    return Navigator::isShown(this);
}

QWidget *AlertsPage::buildForm()
{
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("alertForm"));
    card->setProperty("role", "card");
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    m_form = new FormState(card);

    auto *heading = new QHBoxLayout;
    heading->setSpacing(10);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("alertIcon"));
    // The colour is drawn into the pixmap, so a change of theme needs a new pixmap; the icon is
    // therefore made inside the callback.
    ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) {
        icon->setPixmap(AppFonts::icon(QStringLiteral("notifications_active"), QColor::fromRgba(theme.scheme.primary), kAlertIconSize)
                            .pixmap(kAlertIconSize, kAlertIconSize));
    });
    heading->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Create an alert"));
    title->setProperty("textStyle", "subtitle");
    heading->addWidget(title, 1);
    layout->addLayout(heading);

    CampusDiscoveryPicker::Config campus;
    campus.showCity = false;
    campus.showInstitution = true;
    campus.anyInstitutionLabel = QStringLiteral("Any campus");
    campus.includeAllCategories = false;
    // The picker only reports a choice. chooseInstitution() decides whether it counts and hands
    // the accepted value back; the second value is not used here.
    m_picker = new CampusDiscoveryPicker(campus, [this](std::optional<QString> id, std::optional<QString>) {
        chooseInstitution(std::move(id));
    });
    m_picker->setObjectName(QStringLiteral("alertCampus"));
    layout->addWidget(m_picker);

    m_typeBox = new QComboBox;
    m_typeBox->setObjectName(QStringLiteral("alertType"));
    m_typeBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_typeBox->setAccessibleName(m_kind.typeLabel);
    // The first entry carries an empty key, which the handler below turns into "no type", so
    // body() leaves the filter out. Adding it makes it current before the signal is connected,
    // which agrees with m_type starting empty.
    m_typeBox->addItem(m_kind.anyType, QString());
    for (const auto &[key, label] : m_kind.types)
        m_typeBox->addItem(label, key);
    connect(m_typeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QString key = m_typeBox->itemData(index).toString();
        m_type = key.isEmpty() ? std::nullopt : std::optional<QString>(key);
    });
    layout->addWidget(new FormField(m_form, m_kind.typeLabel, m_typeBox, nullptr));

    m_keywords = new QLineEdit;
    m_keywords->setObjectName(QStringLiteral("alertKeywords"));
    m_keywords->setPlaceholderText(m_kind.keywordsHint);
    m_keywords->setMaxLength(kMaxKeywords);
    m_keywords->setAccessibleName(QStringLiteral("Keywords (optional)"));
    auto *keywordsField = new QWidget;
    auto *keywordsColumn = new QVBoxLayout(keywordsField);
    keywordsColumn->setContentsMargins(0, 0, 0, 0);
    keywordsColumn->setSpacing(2);
    keywordsColumn->addWidget(new FormField(m_form, QStringLiteral("Keywords (optional)"), m_keywords, nullptr));
    keywordsColumn->addWidget(lengthCounter(m_keywords, kMaxKeywords));
    layout->addWidget(keywordsField);

    // Without a maximum price both m_price and m_priceField stay null, so code that uses them has
    // to test for that, as body() does.
    if (m_kind.maxPrice) {
        m_price = new QLineEdit;
        m_price->setObjectName(QStringLiteral("alertMaxPrice"));
        m_price->setAccessibleName(QStringLiteral("Maximum price (optional)"));
        // The hint only suggests a keyboard layout and does not restrict what is typed;
        // priceError() does the checking.
        m_price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        addFieldPrefix(m_price, QStringLiteral("US$"));
        m_priceField = new FormField(m_form, QStringLiteral("Maximum price (optional)"), m_price,
                                     [](const QString &value) { return priceError(value); });
        layout->addWidget(m_priceField);
    }

    m_saveButton = new QPushButton(kSaveText);
    m_saveButton->setObjectName(QStringLiteral("saveAlert"));
    m_saveButton->setProperty("variant", "filled");
    m_saveButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_saveButton->setCursor(Qt::PointingHandCursor);
    ThemeFollower::follow(m_saveButton, [button = m_saveButton](const MaterialTheme &theme) {
        button->setIcon(AppFonts::icon(QStringLiteral("check"), QColor::fromRgba(theme.scheme.onPrimary), kCheckIconSize));
        button->setIconSize(QSize(kCheckIconSize, kCheckIconSize));
    });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { startDetached(save()); });
    // Return in a text field saves, as the button would.
    for (QLineEdit *edit : {m_keywords, m_price})
        if (edit)
            connect(edit, &QLineEdit::returnPressed, this, [this] { startDetached(save()); });
    layout->addWidget(m_saveButton);

    // The casts give the list one element type. m_price may be null here, hence the test in the
    // loop.
    for (QWidget *control : {static_cast<QWidget *>(m_picker), static_cast<QWidget *>(m_typeBox),
                             static_cast<QWidget *>(m_keywords), static_cast<QWidget *>(m_price),
                             static_cast<QWidget *>(m_saveButton)})
        if (control)
            m_busy->addControl(control);
    return card;
}

void AlertsPage::chooseInstitution(std::optional<QString> id)
{
    // A choice made while a change runs is dropped: neither m_institutionId nor the picker's
    // values are set.
    if (m_busy->isRunning())
        return;
    m_institutionId = std::move(id);
    m_picker->setValues(m_institutionId, std::nullopt);
}

void AlertsPage::applyBusy(bool busy)
{
    m_saveButton->setText(busy ? kSavingText : kSaveText);
    // The switches and menus of the alerts follow the runner through addControl.
}

std::optional<QString> AlertsPage::priceError(const QString &entry)
{
    const QString trimmed = entry.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double price = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(price) || price < 0 || price > kMaxPrice)
        return kInvalidPriceText;
    return std::nullopt;
}

QJsonObject AlertsPage::body() const
{
    // An unset filter gets no key at all, so an empty object means "no filters", and save() relies
    // on that to decide whether to ask. With only the keywords " furnished " and the price "150",
    // the result holds "search": "furnished" and "maxPrice": 150.
    QJsonObject body;
    if (m_institutionId)
        body.insert(QStringLiteral("institutionId"), *m_institutionId);
    if (m_type)
        body.insert(m_kind.typeKey, *m_type);
    const QString search = m_keywords->text().trimmed();
    if (!search.isEmpty())
        body.insert(QStringLiteral("search"), search);
    if (m_price) {
        // The range is not checked again here; save() validates the form before it calls body(). A
        // price of 0 is still a filter and is sent, unlike a blank entry.
        const QString price = m_price->text().trimmed();
        bool ok = false;
        const double value = price.toDouble(&ok);
        if (!price.isEmpty() && ok)
            body.insert(QStringLiteral("maxPrice"), value);
    }
    return body;
}

// ---- Loading ----

QCoro::Task<> AlertsPage::load()
{
    // Becomes null if the page is destroyed while the request is pending.
    QPointer self(this);
    auto api = m_api;
    const QString method = QStringLiteral("GET");
    const QString path = m_kind.path;
    // Several loads can overlap: the first show, a pull and the reload after a change all come
    // here. guard() returns a failure inside the answer, along with whether this load is still the
    // newest, so there is no try block.
    auto pending = m_base->guard(api->request(method, path));
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // Only the newest load changes the page.
    if (!self || !shown() || !answer.current)
        co_return;
    QList<QJsonObject> items;
    std::exception_ptr failure = answer.failure;
    if (!failure) {
        // The value is read only when there is no failure. An answer whose "items" is missing or
        // not an array takes the same route as a failed request, while single entries that are not
        // objects are skipped.
        const QJsonValue list = answer.value->value(QStringLiteral("items"));
        if (list.isArray()) {
            for (const QJsonValue &item : list.toArray())
                if (item.isObject())
                    items.append(item.toObject());
        } else {
            failure = std::make_exception_ptr(TypeException(QStringLiteral("The alerts are not a list.")));
        }
    }
    if (failure) {
        // m_alerts is not touched on this path, so alerts from an earlier load stay listed beneath
        // the failure.
        showError(chatFailureDetails(failure));
        co_return;
    }
    // The new items and the cleared error must both be in place before rebuildList(), which reads
    // the two to decide whether to show the empty text.
    m_alerts = std::move(items);
    m_error.reset();
    rebuildList();
    m_base->showContent(m_listView);
}

QCoro::Task<> AlertsPage::loadInstitutionNames()
{
    QPointer self(this);
    QList<CampusInstitution> institutions;
    // The names only improve the titles, so a failure here is logged and does not reach m_error or
    // the failure box.
    try {
        auto pending = CampusInstitution::load();
        institutions = co_await std::move(pending);
    } catch (...) {
        // The summaries then say "Selected campus".
        qCInfo(lcUi).noquote() << "alerts: the institutions did not load:" << chatFailureDetails(std::current_exception());
        co_return;
    }
    if (!self || !shown())
        co_return;
    for (const CampusInstitution &institution : institutions)
        m_institutionNames.insert(institution.id, institution.name);
    // Cards already built may say "Selected campus", so they are made again with the names. If the
    // names arrive before the alerts, this only fills the still hidden m_listView, and load()
    // rebuilds it later.
    rebuildList();
}

// ---- Changes ----

QCoro::Task<> AlertsPage::save()
{
    // Return in a text field calls this as well as the button, so the check stands here and does
    // not depend on the button being disabled.
    if (m_busy->isRunning())
        co_return;
    QPointer self(this);
    if (!validateAndReveal(m_form))
        co_return;
    // The filters are taken before the question is asked, so what is sent is the form as it stood
    // when the save began. `this->` is needed because the local variable hides the method's name.
    const QJsonObject body = this->body();
    // An alert without filters has to be confirmed; declining, or the page going away meanwhile,
    // ends the save with nothing sent.
    if (body.isEmpty()) {
        auto asking = askToConfirm(this, {QStringLiteral("question"), m_kind.confirmAllTitle, QString(), QStringLiteral("Create alert"), true});
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed)
            co_return;
    }
    if (!shown())
        co_return;
    const QString method = QStringLiteral("POST");
    // send() awaits the reload too, so the runner stays busy until the fresh list has been handled
    // and not merely until the POST is answered. Without an id the request goes to the
    // collection's own path.
    auto running = m_busy->run([this, method, body] { return send(method, std::nullopt, body, true); });
    co_await std::move(running);
}

QCoro::Task<> AlertsPage::change(QJsonObject alert, bool remove)
{
    if (m_busy->isRunning())
        co_return;
    const QString id = alert_labels::plainText(alert.value(QStringLiteral("id")));
    std::optional<QJsonObject> body;
    // Sends the opposite of the state the card showed: true becomes false, while false, null or a
    // missing value becomes true. buildAlertCard() reads the field by the same rule, so the switch
    // and the request agree. A deletion has no body.
    if (!remove)
        body = QJsonObject{{QStringLiteral("enabled"), alert.value(QStringLiteral("enabled")) != QJsonValue(true)}};
    const QString method = remove ? QStringLiteral("DELETE") : QStringLiteral("PATCH");
    auto running = m_busy->run([this, method, id, body] { return send(method, id, body, false); });
    co_await std::move(running);
}

QCoro::Task<> AlertsPage::send(QString method, std::optional<QString> id, std::optional<QJsonObject> body, bool reportSaved)
{
    QPointer self(this);
    auto api = m_api;
    std::exception_ptr failure;
    try {
        // With an id the path names one alert; without one it is the collection, as for a new
        // alert.
        const QString path = id ? idPath(m_kind.path, *id) : m_kind.path;
        RequestOptions options;
        if (body)
            options.withBody(*body);
        auto pending = api->request(method, path, options);
        co_await std::move(pending);
    } catch (...) {
        // The exception is kept and dealt with after the block, once it is known that the page
        // still exists.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // A failed change does not reload. showError() rebuilds the cards from the unchanged
        // m_alerts, so a switch that was flipped returns to the last state loaded.
        if (shown())
            showError(chatFailureDetails(failure));
        co_return;
    }
    // load() reports its own failure on the page and does not throw it here, so "Alert saved"
    // appears even when only the reload failed: the alert itself was created.
    co_await load();
    if (self && reportSaved && shown())
        showSnackBar(this, itemSnackBar(kSavedText));
}

// ---- The list ----

ToggleSwitch *AlertsPage::alertSwitch(const QString &id) const
{
    // The visibility test passes over hidden switches that carry the same id. It also means the
    // result is null while the page itself is hidden, even for a listed alert.
    for (ToggleSwitch *toggle : findChildren<ToggleSwitch *>())
        if (toggle->property("alertId").toString() == id && toggle->isVisible())
            return toggle;
    return nullptr;
}

QToolButton *AlertsPage::alertMenu(const QString &id) const
{
    // The object name narrows the search to the cards' menu buttons; the property then picks the
    // alert.
    for (QToolButton *button : findChildren<QToolButton *>(QStringLiteral("alertMenu")))
        if (button->property("alertId").toString() == id && button->isVisible())
            return button;
    return nullptr;
}

void AlertsPage::showError(const QString &text)
{
    // Set before rebuildList() below, which leaves out "No alerts yet" while an error is kept.
    m_error = text;
    m_base->showFailure(text);
    // The box can be null, so it is looked up after showFailure() and tested before it is named.
    if (FailureView *box = m_base->failureBox()) {
        box->setObjectName(QStringLiteral("alertError"));
        box->retryButton()->setObjectName(QStringLiteral("retryButton"));
    }
    // The empty text gives way to the failure.
    rebuildList();
}

void AlertsPage::rebuildList()
{
    // The cards are thrown away and built anew each time, so pointers to a card, switch or menu
    // must not be kept across a rebuild.
    clearLayout(m_list);
    // No alerts gives a blank count and not "0".
    m_count->setText(m_alerts.isEmpty() ? QString() : QString::number(m_alerts.size()));
    if (m_alerts.isEmpty() && !m_error) {
        auto *empty = new QLabel(kEmptyText);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setProperty("textStyle", "muted");
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        m_list->addWidget(empty);
    }
    // as_const keeps the loop from detaching the implicitly shared list, which would copy it.
    for (const QJsonObject &alert : std::as_const(m_alerts))
        m_list->addWidget(buildAlertCard(alert));
}

QWidget *AlertsPage::buildAlertCard(const QJsonObject &alert)
{
    const QString id = alert_labels::plainText(alert.value(QStringLiteral("id")));
    // Only a JSON true counts as active; a missing or null field shows the alert as paused.
    const bool enabled = alert.value(QStringLiteral("enabled")) == QJsonValue(true);
    auto *card = new QFrame;
    card->setProperty("role", "card");
    // The temporary byte array lives until the end of this statement, long enough for the call to
    // read its pointer.
    card->setProperty(kIdProperty.toUtf8().constData(), id);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 8, 10);
    row->setSpacing(12);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Missing filters become an empty object, so the label function has to cope with having none
    // set.
    auto *title = new QLabel(m_kind.label(alert.value(QStringLiteral("filters")).toObject(), m_institutionNames));
    title->setObjectName(QStringLiteral("alertTitle"));
    title->setProperty("textStyle", "subtitle");
    // A QLabel guesses by default whether its text is rich text. The title can contain the user's
    // keywords, so markup typed there must appear as typed.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    texts->addWidget(title);
    auto *subtitle = new QLabel(enabled ? QStringLiteral("Active") : QStringLiteral("Paused"));
    subtitle->setObjectName(QStringLiteral("alertState"));
    subtitle->setProperty("textStyle", "muted");
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);

    auto *toggle = new ToggleSwitch(enabled);
    toggle->setProperty("alertId", id);
    toggle->setAccessibleName(enabled ? QStringLiteral("Pause alert") : QStringLiteral("Resume alert"));
    // The alert is captured by value, so the click acts on the state this card shows even if
    // m_alerts has been replaced since.
    connect(toggle, &ToggleSwitch::clicked, this, [this, alert] { startDetached(change(alert)); });
    row->addWidget(toggle);

    auto *menuButton = new QToolButton;
    menuButton->setObjectName(QStringLiteral("alertMenu"));
    menuButton->setProperty("alertId", id);
    menuButton->setProperty("variant", "icon");
    menuButton->setToolTip(QStringLiteral("More"));
    menuButton->setAccessibleName(QStringLiteral("More"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    menuButton->setCursor(Qt::PointingHandCursor);
    // The three dots say there is a menu; no arrow besides.
    menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    ThemeFollower::follow(menuButton, [menuButton](const MaterialTheme &theme) {
        menuButton->setIcon(AppFonts::icon(QStringLiteral("more_vert"), QColor::fromRgba(theme.scheme.onSurfaceVariant), kMenuIconSize));
        menuButton->setIconSize(QSize(kMenuIconSize, kMenuIconSize));
    });
    // setMenu() does not take ownership, so the button is made the menu's parent and the two are
    // deleted together.
    auto *menu = new QMenu(menuButton);
    QAction *remove = menu->addAction(QStringLiteral("Delete"));
    remove->setData(QStringLiteral("delete"));
    connect(remove, &QAction::triggered, this, [this, alert] { startDetached(change(alert, true)); });
    menuButton->setMenu(menu);
    row->addWidget(menuButton);

    // Each rebuild creates new widgets, so they have to be registered again to follow the busy
    // state as the form's controls do.
    m_busy->addControl(toggle);
    m_busy->addControl(menuButton);
    return card;
}

} // namespace nestova
