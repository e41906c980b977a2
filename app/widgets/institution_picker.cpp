/*
 * Shows the chosen institutions as a form field and opens the selection page when pressed. `m_ids`
 * is the single source: the form's value, the validation and the texts are all read from it.
 * Changes go through `setIds`, which stores the ids, rebuilds the whole content, tells the form
 * and then, for a user's change, the owner. The content is also rebuilt when the theme or a
 * property of the surface changes, so no child widget may be kept across a rebuild.
 */
#include "app/widgets/institution_picker.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/institution_dialog.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

QLabel *iconLabel(const QString &name, QRgb color, int size)
{
    auto *label = new QLabel;
    label->setPixmap(AppFonts::icon(name, QColor::fromRgba(color), size).pixmap(size, size));
    return label;
}

// `style` is picked up by the theme's style sheet through the property; wrapping lets long names
// grow downwards instead of widening the field.
QLabel *textLabel(const QString &text, const char *style)
{
    auto *label = new QLabel(text);
    label->setProperty("textStyle", style);
    label->setWordWrap(true);
    return label;
}

} // namespace

InstitutionPicker::InstitutionPicker(QList<CampusInstitution> institutions, bool multiple, OnChanged onChanged,
                                     QStringList initialIds, Options options, FormState *form, QWidget *parent)
    : FormField(form, options.compact ? options.label.value_or(QStringLiteral("University / college")) : QString(),
                new QFrame, [this](const QString &) { return validationError(); }, parent),
      m_institutions(std::move(institutions)), m_multiple(multiple), m_onChanged(std::move(onChanged)),
      m_options(std::move(options)), m_ids(std::move(initialIds))
{
    // The frame was made in the call to the base constructor, which runs before the members are
    // set; this takes it back from there. That order also lets the label be read from `options`
    // before it is moved.
    m_surface = qobject_cast<QFrame *>(input());
    m_surface->setObjectName(QStringLiteral("institutionPicker"));
    // Key presses reach the event filter only while the frame has the focus, which a click or Tab
    // gives it.
    m_surface->setFocusPolicy(Qt::StrongFocus);
    m_surface->setCursor(Qt::PointingHandCursor);
    m_surface->installEventFilter(this);
    m_surface->setAccessibleName(m_options.compact ? m_options.label.value_or(QStringLiteral("University / college"))
                                                   : m_options.label.value_or(m_multiple ? QStringLiteral("Campuses you serve")
                                                                                        : QStringLiteral("Your institution")));
    m_content = new QVBoxLayout(m_surface);
    // Two ids a and b give "a,b", and no selection gives an empty string.
    setValueReader([this] { return m_ids.join(QLatin1Char(',')); });
    // Built in the theme's colours, and again whenever it changes.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { rebuild(); });
}

void InstitutionPicker::setInitialIds(const QStringList &ids)
{
    // The comparison includes the order, so a, b after b, a counts as a change. The owner is not
    // notified, since the ids came from it.
    if (ids != m_ids)
        setIds(ids, false);
}

std::optional<QString> InstitutionPicker::validationError() const
{
    // Looks at the ids and not at the text the form passes to the validator. Without
    // `requiredSelection` an empty choice is valid.
    if (!m_options.requiredSelection || !m_ids.isEmpty())
        return std::nullopt;
    if (m_multiple)
        return QStringLiteral("Choose at least one campus");
    if (!m_options.label)
        return QStringLiteral("Choose your institution");
    return QStringLiteral("Choose a university / college");
}

QString InstitutionPicker::displayName(const QString &id) const
{
    for (const CampusInstitution &institution : m_institutions) {
        if (institution.id == id)
            return institution.name;
    }
    // An id missing from the list is shown as it is, so a stored choice stays visible and can
    // still be removed.
    return id;
}

QString InstitutionPicker::summaryText() const
{
    if (m_ids.isEmpty()) {
        if (m_options.compact)
            return QStringLiteral("Select university / college");
        return m_multiple ? QStringLiteral("Select one or more campuses") : QStringLiteral("Select an institution");
    }
    QStringList names;
    for (const QString &id : m_ids)
        names.append(displayName(id));
    return names.join(QStringLiteral(", "));
}

QString InstitutionPicker::countText() const
{
    // One id gives "1 campus selected", three give "3 campuses selected"; the compact and single
    // forms have no count.
    if (m_options.compact || !m_multiple || m_ids.isEmpty())
        return {};
    return QStringLiteral("%1 %2 selected").arg(m_ids.size()).arg(m_ids.size() == 1 ? QStringLiteral("campus") : QStringLiteral("campuses"));
}

QCoro::Task<> InstitutionPicker::choose()
{
    // The picker may be deleted while the page is open, so it is watched across the wait.
    QPointer self(this);
    const std::optional<QStringList> chosen =
        co_await InstitutionDialog::open(this, m_institutions, m_ids, m_multiple, m_options.label);
    // `self` is tested first because the last check uses `this`. A cancelled page leaves the ids
    // as they were, while an empty list from Done goes on and clears them.
    if (!self || !chosen || !Navigator::isShown(this))
        co_return;
    setIds(*chosen, true);
}

void InstitutionPicker::removeId(const QString &id)
{
    // Works on a copy, so that `setIds` is handed a finished list.
    QStringList rest = m_ids;
    rest.removeAll(id);
    setIds(rest, true);
}

void InstitutionPicker::setIds(const QStringList &ids, bool notify)
{
    // The ids are stored first because `rebuild` reads them, and the owner is called last, when
    // the field already shows the new choice.
    m_ids = ids;
    rebuild();
    noteValueChanged(); // a shown error was for the ids before
    if (notify && m_onChanged)
        m_onChanged(m_ids);
}

bool InstitutionPicker::eventFilter(QObject *watched, QEvent *event)
{
    // Labels let mouse events through to the frame, so a click on the text opens the page too; a
    // remove button keeps its clicks to itself.
    if (watched == m_surface) {
        const bool clicked = event->type() == QEvent::MouseButtonRelease &&
                             static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        const bool pressed = event->type() == QEvent::KeyPress &&
                             (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return ||
                              static_cast<QKeyEvent *>(event)->key() == Qt::Key_Enter ||
                              static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space);
        if (clicked || pressed) {
            // The filter cannot wait for the page, so the task runs on by itself; returning true
            // ends the handling of the event here.
            startDetached(choose());
            return true;
        }
        if (event->type() == QEvent::DynamicPropertyChange)
            rebuild(); // the error state changed the border
    }
    return FormField::eventFilter(watched, event);
}

void InstitutionPicker::rebuild()
{
    while (QLayoutItem *item = m_content->takeAt(0))
        delete item; // nested layouts go with their item; their widgets stay children of the surface
    // Deletion is put off because this can run inside the click of one of these children, when a
    // remove button calls `removeId`.
    for (QWidget *child : m_surface->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide(); // gone from sight at once, deleted once the event loop returns
        child->deleteLater();
    }
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::of(this);
    const bool invalid = m_surface->property("invalid").toBool();
    // The error colour comes before the others; the "invalid" property is read afresh on each
    // rebuild.
    const QRgb border = invalid ? theme.scheme.error : (m_options.compact ? theme.scheme.outline : palette.border());

    if (m_options.compact) {
        // The selector names the frame because QLabel is a QFrame too: a plain QFrame rule would
        // draw this border around the labels inside as well.
        m_surface->setStyleSheet(QStringLiteral("QFrame#institutionPicker { border: 1px solid %1; border-radius: 4px; }")
                                     .arg(ThemeStyle::css(border)));
        m_content->setContentsMargins(12, 12, 8, 12);
        auto *row = new QHBoxLayout;
        auto *text = textLabel(summaryText(), m_ids.isEmpty() ? "muted" : "body");
        text->setObjectName(QStringLiteral("summary"));
        // With a line spacing of 17 this is 17 * 2 + 2 = 36 px; further lines are cut off.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2); // two lines at most
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        row->addWidget(text, 1);
        row->addWidget(iconLabel(QStringLiteral("arrow_drop_down"), theme.scheme.onSurfaceVariant, 24));
        m_content->addLayout(row);
        return;
    }

    // A card colour of 0 counts as not set and falls back to the surface colour.
    m_surface->setStyleSheet(QStringLiteral("QFrame#institutionPicker { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                 .arg(ThemeStyle::css(theme.card.color ? theme.card.color : theme.scheme.surfaceContainerLow),
                                      ThemeStyle::css(border)));
    m_content->setContentsMargins(16, 14, 12, 14);
    m_content->setSpacing(8);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(iconLabel(m_multiple ? QStringLiteral("location_city") : QStringLiteral("school"), theme.scheme.primary, 26),
                      0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(textLabel(m_options.label.value_or(m_multiple ? QStringLiteral("Campuses you serve") : QStringLiteral("Your institution")),
                                "subtitle"));
    titles->addWidget(textLabel(m_multiple ? QStringLiteral("Choose where you offer places, products or services.")
                                           : QStringLiteral("Choose where you study."),
                                "caption"));
    header->addLayout(titles, 1);
    header->addWidget(iconLabel(QStringLiteral("chevron_right"), palette.muted(), 24), 0, Qt::AlignVCenter);
    m_content->addLayout(header);

    // Several campuses get a line each with its own remove button. Single mode, and an empty
    // choice in either mode, get one summary line instead.
    if (m_multiple && !m_ids.isEmpty()) {
        auto *count = textLabel(countText(), "subtitle");
        count->setObjectName(QStringLiteral("count"));
        m_content->addWidget(count);
        for (const QString &id : m_ids) {
            auto *line = new QHBoxLayout;
            line->addWidget(iconLabel(QStringLiteral("check_circle"), theme.scheme.primary, 20));
            line->addWidget(textLabel(displayName(id), "body"), 1);
            auto *remove = new QToolButton;
            remove->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(palette.muted()), 18));
            remove->setToolTip(QStringLiteral("Remove ") + displayName(id));
            remove->setAccessibleName(QStringLiteral("Remove ") + displayName(id));
            // The id is captured by copy, since removing it replaces the `m_ids` that the loop
            // variable refers to.
            connect(remove, &QToolButton::clicked, this, [this, id] { removeId(id); });
            line->addWidget(remove);
            m_content->addLayout(line);
        }
    } else {
        auto *summary = textLabel(summaryText(), m_ids.isEmpty() ? "muted" : "body");
        summary->setObjectName(QStringLiteral("summary"));
        m_content->addWidget(summary);
    }
    if (!m_ids.isEmpty())
        m_content->addWidget(textLabel(QStringLiteral("Tap to change your selection"), "caption"));
}

} // namespace nestova
