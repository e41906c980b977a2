/*
 * Shows a list's located items on a map under a one-line summary, and provides a search line that
 * gives up its focus when the user presses elsewhere. In the panel, the constructor and setPins
 * store the figures and then call render, which brings the labels and the map in line with them.
 * The map is made once, at the first non-empty pin list, and afterwards only refilled or hidden.
 * The search field wraps a line edit, passes edits and submits to callbacks, and filters
 * application events only while it has the focus.
 */
#include "app/widgets/market_map_panel.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/widgets/form_field.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"

namespace nestova {

// ---- map panel ----

QString MarketMapPanel::summaryText(int pins, int total, bool hasMore)
{
    // The first part is present even at 0 pins; the others depend on the figures. With 12 pins, a
    // total of 20 and more to load, the text reads "12 locations on map · 8 without a pin — see
    // list · Load more below for more results".
    QStringList parts;
    parts << QString::number(pins) + QStringLiteral(" locations on map");
    if (total > pins)
        parts << QString::number(total - pins) + QStringLiteral(" without a pin — see list");
    if (hasMore)
        parts << QStringLiteral("Load more below for more results");
    return parts.join(QStringLiteral(" · "));
}

ListingMapView::Options MarketMapPanel::mapOptions()
{
    ListingMapView::Options options;
    options.fitMargin = kFitMargin;
    options.heightShare = 0.6;
    options.minHeight = 280;
    options.maxHeight = 540;
    options.attribution = ListingMapView::openMapTilesAttribution();
    return options;
}

MarketMapPanel::MarketMapPanel(QList<ListingMapPin> pins, std::function<void(const ListingMapPin &)> onSelect, int total,
                               bool hasMore, QWidget *parent, std::shared_ptr<MapResourceLoader> loader, QUrl styleUrl)
    : QWidget(parent),
      m_pins(std::move(pins)),
      m_onSelect(std::move(onSelect)),
      m_total(total),
      m_hasMore(hasMore),
      m_loader(std::move(loader)),
      m_styleUrl(std::move(styleUrl))
{
    setObjectName(QStringLiteral("marketMapPanel"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("marketMapSummary"));
    m_summary->setProperty("textStyle", "muted");
    m_summary->setWordWrap(true);
    m_summary->setContentsMargins(12, 12, 12, 12);
    m_column->addWidget(m_summary);
    m_empty = new QLabel(kNoPinsText, this);
    m_empty->setObjectName(QStringLiteral("marketMapEmpty"));
    m_empty->setProperty("textStyle", "body");
    m_empty->setWordWrap(true);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setContentsMargins(32, 32, 32, 32);
    m_column->addWidget(m_empty);
    // Needs both labels and the column in place, since it writes to the labels and may add the map
    // to the column.
    render();
}

void MarketMapPanel::setPins(QList<ListingMapPin> pins, int total, bool hasMore)
{
    m_pins = std::move(pins);
    m_total = total;
    m_hasMore = hasMore;
    render();
}

// Derives all that is visible from the stored pins and figures, so it can run again after each
// change. The empty text and the map exclude each other: one shows without pins, the other with
// them.
void MarketMapPanel::render()
{
    m_summary->setText(summaryText(int(m_pins.size()), m_total, m_hasMore));
    const bool any = !m_pins.isEmpty();
    m_empty->setVisible(!any);
    // The loader and style address are read only when the map is made, so later calls keep the map
    // they find. An empty list before that makes no map at all.
    if (any && !m_map) {
        ListingMapView::Options options = mapOptions();
        options.loader = m_loader;
        options.styleUrl = m_styleUrl;
        QPointer<MarketMapPanel> self(this);
        m_map = new ListingMapView(std::move(options), [self](const ListingMapPin &pin) {
            if (self && self->m_onSelect)
                self->m_onSelect(pin);
        }, this);
        m_column->addWidget(m_map);
    }
    if (m_map) {
        QStringList ids;
        for (const ListingMapPin &pin : m_pins)
            ids.append(pin.id);
        // The joined ids give the map a key for this set of pins: the same ids in the same order
        // yield the same string, while a further page changes it. An empty list is passed on too,
        // so a hidden map does not hold old pins.
        m_map->setPins(m_pins, ids.join(QLatin1Char(';')));
        m_map->setVisible(any);
    }
}

// ---- search field ----

MarketSearchField::MarketSearchField(QLineEdit *controller, SearchFieldDecoration decoration,
                                     std::function<void(const QString &)> onChanged,
                                     std::function<void(const QString &)> onSubmitted, int maxLength, QWidget *parent)
    : QWidget(parent),
      m_edit(controller ? controller : new QLineEdit),
      m_onChanged(std::move(onChanged)),
      m_onSubmitted(std::move(onSubmitted))
{
    setObjectName(QStringLiteral("marketSearchField"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_edit->setMaxLength(std::max(0, maxLength));
    if (m_edit->text().size() > maxLength)
        m_edit->setText(m_edit->text().left(maxLength));
    m_edit->setPlaceholderText(decoration.hint);
    m_edit->setInputMethodHints(m_edit->inputMethodHints() | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_edit->setProperty("enterKeyType", QStringLiteral("search"));
    if (!decoration.leadingIcon.isEmpty()) {
        QAction *icon = m_edit->addAction(QIcon(), QLineEdit::LeadingPosition);
        const QString name = decoration.leadingIcon;
        // The action is a child of the line edit, the same object the follower is tied to. The
        // name is copied because the decoration is gone once the constructor returns.
        ThemeFollower::follow(m_edit, [icon, name](const MaterialTheme &theme) {
            icon->setIcon(AppFonts::icon(name, QColor::fromRgba(theme.scheme.onSurfaceVariant), 20));
        });
    }
    // textEdited fires for the user's edits only, so text set by code through the controller does
    // not reach the callback.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_onChanged)
            m_onChanged(text);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        // Dropping the focus first also ends the application-wide watch, through the FocusOut
        // branch of eventFilter, before the callback runs.
        m_edit->clearFocus();
        if (m_onSubmitted)
            m_onSubmitted(m_edit->text());
    });
    if (decoration.label.isEmpty())
        column->addWidget(m_edit);
    else
        column->addWidget(new FormField(nullptr, decoration.label, m_edit, {}, this));
    if (decoration.counterText) {
        m_counter = new QLabel(*decoration.counterText, this);
        m_counter->setObjectName(QStringLiteral("searchCounter"));
        m_counter->setProperty("textStyle", "muted");
        m_counter->setAlignment(Qt::AlignRight);
        column->addWidget(m_counter);
    }
    m_edit->installEventFilter(this);
}

MarketSearchField::~MarketSearchField()
{
    // The flag is true just while the application filter is installed, which is the case when the
    // field is destroyed with the focus still in it.
    if (m_watching)
        qApp->removeEventFilter(this);
}

// Serves two registrations: one on the line edit for the whole life of the field, and one on the
// application between FocusIn and FocusOut. While both are active a FocusOut arrives twice, and
// m_watching makes the second pass do nothing. The event is passed on in each case, so the press
// that ends the editing still reaches its target.
bool MarketSearchField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn && !m_watching) {
            qApp->installEventFilter(this);
            m_watching = true;
        } else if (event->type() == QEvent::FocusOut && m_watching) {
            qApp->removeEventFilter(this);
            m_watching = false;
        }
    } else if (event->type() == QEvent::MouseButtonPress && m_edit->hasFocus()) {
        // A press anywhere outside the field takes the focus away from it.
        auto *target = qobject_cast<QWidget *>(watched);
        // The cast skips presses delivered to window objects that are not widgets. Children of the
        // line edit, such as the button of the leading icon, count as inside.
        if (target && target != m_edit && !m_edit->isAncestorOf(target))
            m_edit->clearFocus();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nestova
