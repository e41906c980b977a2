/*
 * Shows a searchable list of institutions as a page and hands the chosen ids back through the
 * navigator. `open` pushes the page and waits; typing narrows the matches and rebuilds the rows,
 * and a tap on a row either closes the page with that id or changes the running selection. The
 * selection is kept apart from the rows, so ids that the search hides stay chosen and counted.
 * Confirming, cancelling and a single choice all leave through `close`, and the value passed there
 * decides what `open` returns.
 */
#include "app/widgets/institution_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/config/moments_theme.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// One institution: a tick box with the name, and the category below it. The whole row taps.
class InstitutionRow : public QWidget {
public:
    InstitutionRow(const CampusInstitution &institution, bool ticked, std::function<void()> onTap, QWidget *parent = nullptr)
        : QWidget(parent), m_onTap(std::move(onTap))
    {
        // `tap` finds the row's box again by this name, so both places must build it in the same
        // way.
        setObjectName(QStringLiteral("institution:") + institution.id);
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 8, 16, 8);
        layout->setSpacing(0);
        m_box = new QCheckBox(institution.name);
        m_box->setChecked(ticked);
        // The row decides: a click on the box counts as a tap on the row.
        QObject::connect(m_box, &QCheckBox::clicked, this, [this] { m_onTap(); });
        layout->addWidget(m_box);
        auto *caption = new QLabel(institution.categoryLabel());
        caption->setProperty("textStyle", "caption");
        caption->setContentsMargins(30, 0, 0, 0);
        layout->addWidget(caption);
    }
    QCheckBox *box() const { return m_box; }

protected:
    // A release outside the row does nothing, so a press can be called off by dragging away.
    // Clicks on the box are handled by the box and reach `m_onTap` through its signal instead.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
    QCheckBox *m_box;
};

} // namespace

InstitutionDialog::InstitutionDialog(QList<CampusInstitution> institutions, QStringList currentIds, bool multiple,
                                     std::optional<QString> label, QWidget *parent)
    : QWidget(parent), m_institutions(std::move(institutions)), m_multiple(multiple), m_label(std::move(label))
{
    // Drops repeated ids but keeps their order, so that the number in "Done (n)" counts each id
    // once: a, b, a becomes a, b.
    for (const QString &id : currentIds) {
        if (!m_selected.contains(id))
            m_selected.append(id);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *bar = new AppBar(title());
    auto *close = new QToolButton;
    close->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(ThemeScope::of(this).scheme.onSurface), 24));
    close->setToolTip(QStringLiteral("Cancel campus selection"));
    close->setAccessibleName(QStringLiteral("Cancel campus selection"));
    connect(close, &QToolButton::clicked, this, &InstitutionDialog::cancel);
    bar->setLeading(close);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 8, 0, 0);
    bodyLayout->setSpacing(8);
    m_search = new QLineEdit;
    m_search->setPlaceholderText(kSearchHint);
    m_search->addAction(AppFonts::icon(QStringLiteral("search"), QColor::fromRgba(CampusPalette::of(this).muted()), 20),
                        QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &InstitutionDialog::setSearchText);
    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(m_search);
    bodyLayout->addLayout(searchRow);

    auto *stack = new QWidget;
    auto *stackLayout = new QStackedLayout(stack);
    // StackAll keeps both layers available instead of showing only the current one; `rebuildRows`
    // then shows either the sentence or the list.
    stackLayout->setStackingMode(QStackedLayout::StackAll);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rows = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 8);
    m_rowsLayout->setSpacing(0);
    scroll->setWidget(m_rows);
    m_empty = new QLabel(kNoMatches);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setProperty("textStyle", "muted");
    stackLayout->addWidget(m_empty);
    stackLayout->addWidget(scroll);
    bodyLayout->addWidget(stack, 1);

    // In single mode `m_done` stays null, which is why its text is set only behind a check.
    if (m_multiple) {
        m_done = new QPushButton;
        connect(m_done, &QPushButton::clicked, this, &InstitutionDialog::confirm);
        auto *doneRow = new QVBoxLayout;
        doneRow->setContentsMargins(16, 8, 16, 16);
        doneRow->addWidget(m_done);
        bodyLayout->addLayout(doneRow);
    }

    m_scaffold = new AppScaffold(body, this);
    m_scaffold->setAppBar(bar);
    // The page background of the feature screens, in the app bar too.
    ThemeFollower::follow(this, [this, bar](const MaterialTheme &theme) {
        const QRgb background = MomentsTheme::fromTheme(theme).backgroundColor();
        m_scaffold->setBackgroundColor(background);
        bar->setStyleSheet(QStringLiteral("QWidget[role=\"appBar\"] { background: %1; }").arg(ThemeStyle::css(background)));
    });
    layout->addWidget(m_scaffold);

    // Everything matches at first. The rows are built last because `rebuildRows` also touches the
    // empty label, the scroll area and the Done button.
    m_matches = m_institutions;
    rebuildRows();
    // The page opens with the keyboard in the search field (the navigator focuses a pushed page).
    setFocusProxy(m_search);
}

QCoro::Task<std::optional<QStringList>> InstitutionDialog::open(const QWidget *context, QList<CampusInstitution> institutions,
                                                                 QStringList currentIds, bool multiple,
                                                                 std::optional<QString> label)
{
    // `context` is used only before the wait, so it need not outlive the page. The other arguments
    // are taken by value for the coroutine to keep.
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto *page = new InstitutionDialog(std::move(institutions), std::move(currentIds), multiple, std::move(label));
    const QVariant result = co_await navigator->push(page, QStringLiteral("InstitutionDialog"));
    // Cancelling closes with an invalid variant and ends here as nothing. Done with no ticks gives
    // an empty list, which is a real result: the caller must tell "unchanged" from "cleared".
    if (!result.isValid() || result.typeId() != QMetaType::QStringList)
        co_return std::nullopt;
    co_return result.toStringList();
}

QList<CampusInstitution> InstitutionDialog::filter(const QList<CampusInstitution> &institutions, const QString &search)
{
    // " POLY " becomes "poly" and finds "City Polytechnic". The category is compared by its code,
    // not by the label shown in the row.
    const QString query = search.trimmed().toLower();
    if (query.isEmpty())
        return institutions;
    QList<CampusInstitution> found;
    for (const CampusInstitution &institution : institutions) {
        if (institution.name.toLower().contains(query) || institution.category.toLower().contains(query))
            found.append(institution);
    }
    return found;
}

QString InstitutionDialog::title() const
{
    // A label that is set wins in both modes, even an empty one.
    if (m_label)
        return *m_label;
    return m_multiple ? QStringLiteral("Select campuses") : QStringLiteral("Your institution");
}

QString InstitutionDialog::doneText() const { return QStringLiteral("Done (%1)").arg(m_selected.size()); }

void InstitutionDialog::setSearchText(const QString &text)
{
    // Typing arrives with the field already up to date. A call from code changes the field first,
    // and the check stops the nested call from setting it again.
    if (m_search->text() != text)
        m_search->setText(text); // comes back here through textChanged
    m_matches = filter(m_institutions, text);
    rebuildRows();
}

void InstitutionDialog::rebuildRows()
{
    clearLayout(m_rowsLayout);
    for (const CampusInstitution &institution : m_matches) {
        // The lambda holds its own copy of the id, because `m_matches` is replaced with each
        // search while the rows refer to it by id alone.
        const QString id = institution.id;
        m_rowsLayout->addWidget(new InstitutionRow(institution, m_selected.contains(id), [this, id] { tap(id); }));
    }
    m_rowsLayout->addStretch(1);
    m_empty->setVisible(m_matches.isEmpty());
    // The rows' parent is the scroll area's viewport, and the parent of that is the scroll area
    // itself. Another widget put between them would break this.
    m_rows->parentWidget()->parentWidget()->setVisible(!m_matches.isEmpty());
    if (m_done)
        m_done->setText(doneText());
}

void InstitutionDialog::tap(const QString &id)
{
    if (!m_multiple) {
        // The result is the tapped id alone, whatever was ticked when the page opened;
        // `m_selected` is not changed.
        close(QVariant(QStringList{id}));
        return;
    }
    // An id ticked again goes to the end: from a, b, two taps on a give b, a.
    if (m_selected.contains(id))
        m_selected.removeAll(id);
    else
        m_selected.append(id);
    // The box is updated in place, since a rebuild would replace the row whose click is still
    // being handled. Setting it also brings the box in line after a tap beside it, and
    // `setChecked` does not emit `clicked`, so no second tap follows.
    for (QCheckBox *box : m_rows->findChildren<QCheckBox *>()) {
        if (box->parentWidget()->objectName() == QStringLiteral("institution:") + id)
            box->setChecked(m_selected.contains(id));
    }
    if (m_done)
        m_done->setText(doneText());
}

void InstitutionDialog::confirm() { close(QVariant(m_selected)); }

void InstitutionDialog::cancel() { close(QVariant()); }

void InstitutionDialog::close(const QVariant &result)
{
    // Without a navigator around the page there is nothing to pop, and the result is dropped.
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, result);
}

} // namespace nestova
