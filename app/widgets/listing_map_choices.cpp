/*
 * Lets the user pick one place out of a map cluster. selectListingMapCluster() needs no sheet for
 * an empty cluster or a single place; otherwise it shows the content from buildListingMapChoices()
 * in a bottom sheet and waits. A click on a row pops the route with the row's index, the close
 * button pops it with an invalid value, and the waiting coroutine turns an index back into a pin
 * for onChosen. The rows must therefore keep the order of the cluster's pins.
 */
#include "app/widgets/listing_map_choices.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr double kSheetHeight = 0.55;
constexpr int kBadgeSide = 32;
// Row margin 16, badge 32 and spacing 16 add up to 64: a divider starts where the row's text does,
// so this has to follow changes in choiceRow().
constexpr int kDividerIndent = 64;

// The row's position in a filled circle.
class PositionBadge : public QWidget {
public:
    PositionBadge(int position, QWidget *parent) : QWidget(parent), m_text(QString::number(position))
    {
        setFixedSize(kBadgeSide, kBadgeSide);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MaterialTheme theme = ThemeScope::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(theme.scheme.primaryContainer));
        painter.drawEllipse(rect());
        painter.setPen(QColor::fromRgba(theme.scheme.onPrimaryContainer));
        QFont font = this->font();
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

// A row's second line: the label when it differs from the title, and the subtitle when there
// is one, joined by a middle dot.
QString secondLine(const ListingMapPin &pin)
{
    // A label "Room 4" under the title "Oak House" with the subtitle "Two beds" gives "Room 4 ·
    // Two beds". A label equal to the title and no subtitle give an empty string, for which
    // choiceRow() adds no second label.
    QStringList parts;
    if (pin.label != pin.title)
        parts << pin.label;
    if (!pin.subtitle.isEmpty())
        parts << pin.subtitle;
    return parts.join(QStringLiteral(" \u00B7 "));
}

QFrame *divider(int indent, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setContentsMargins(indent, 0, 0, 0);
    // The indent is repeated here with the colour because each setStyleSheet() replaces the whole
    // sheet.
    ThemeFollower::follow(line, [line, indent](const MaterialTheme &theme) {
        line->setStyleSheet(QStringLiteral("QFrame { border: none; margin-left: %1px; background: %2; }")
                                .arg(indent)
                                .arg(ThemeStyle::css(theme.scheme.outlineVariant)));
    });
    return line;
}

// The row is a button with no text of its own: its content is made of child widgets in a layout,
// so the title has to be set as the accessible name as well.
QPushButton *choiceRow(const ListingMapPin &pin, int position, QWidget *content)
{
    auto *row = new QPushButton(content);
    row->setObjectName(QStringLiteral("placeChoice%1").arg(position));
    row->setProperty("variant", "text");
    row->setCursor(Qt::PointingHandCursor);
    row->setAccessibleName(pin.title);
    row->setMinimumHeight(64);
    row->setStyleSheet(QStringLiteral("QPushButton { border-radius: 0; text-align: left; padding: 0; min-height: 64px; }"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    layout->addWidget(new PositionBadge(position, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(pin.title, row);
    title->setObjectName(QStringLiteral("placeTitle"));
    title->setTextFormat(Qt::PlainText);
    // The label lies on top of the button, so mouse events have to pass through it for a click on
    // the text to count.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    const QString second = secondLine(pin);
    if (!second.isEmpty()) {
        auto *detail = new QLabel(second, row);
        detail->setObjectName(QStringLiteral("placeDetail"));
        detail->setTextFormat(Qt::PlainText);
        detail->setProperty("textStyle", "muted");
        detail->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(detail);
    }
    layout->addLayout(texts, 1);
    auto *chevron = new QLabel(row);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    ThemeFollower::follow(chevron, [chevron](const MaterialTheme &theme) {
        chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24)
                               .pixmap(24, 24));
    });
    layout->addWidget(chevron);
    return row;
}

} // namespace

// Returns the content without a parent, so the caller has to hand it to an owner. The cluster is
// read only while the content is built; the click handlers keep just an index.
QWidget *buildListingMapChoices(const ListingMapCluster &cluster)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("listingMapChoices"));
    const auto close = [content](const QVariant &value) {
        // Looked up at the click, since the content is in no navigator yet while it is being
        // built. Without a navigator, closing does nothing.
        if (QPointer<Navigator> navigator = Navigator::of(content))
            navigator->popRoute(content, value);
    };
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 4, 12, 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = new QLabel(QString::number(cluster.pins().size()) + QStringLiteral(" places in this area"), content);
    title->setObjectName(QStringLiteral("placesTitle"));
    title->setProperty("role", "dialogTitle");
    texts->addWidget(title);
    auto *hint = new QLabel(QStringLiteral("Choose a place to view its details."), content);
    hint->setProperty("textStyle", "muted");
    texts->addWidget(hint);
    header->addLayout(texts, 1);
    auto *closeButton = new QToolButton(content);
    closeButton->setObjectName(QStringLiteral("closePlaces"));
    closeButton->setToolTip(QStringLiteral("Close places"));
    closeButton->setAccessibleName(QStringLiteral("Close places"));
    closeButton->setCursor(Qt::PointingHandCursor);
    closeButton->setAutoRaise(true);
    ThemeFollower::follow(closeButton, [closeButton](const MaterialTheme &theme) {
        closeButton->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24));
    });
    // An invalid value, unlike the int a row sends, tells the waiting coroutine that nothing was
    // chosen.
    QObject::connect(closeButton, &QToolButton::clicked, content, [close] { close(QVariant()); });
    header->addWidget(closeButton, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(divider(0, content));

    auto *list = new QWidget;
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 8);
    rows->setSpacing(0);
    const QList<ListingMapPin> &pins = cluster.pins();
    for (int i = 0; i < pins.size(); ++i) {
        if (i > 0)
            rows->addWidget(divider(kDividerIndent, list));
        QPushButton *row = choiceRow(pins.at(i), i + 1, list);
        // Badges count from 1 and results from 0: the row marked 3 closes with 2.
        QObject::connect(row, &QPushButton::clicked, content, [close, i] { close(i); });
        rows->addWidget(row);
    }
    // Takes up spare height, so that a few rows stay together at the top.
    rows->addStretch(1);
    auto *scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("placesList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, which it needs as there is no horizontal scroll bar
    // to reach anything wider.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);
    return content;
}

// The cluster and onChosen are taken by value, so they live in the coroutine's frame across the
// wait. The context is a bare pointer and must be valid when the call is made.
QCoro::Task<> selectListingMapCluster(const QWidget *context, ListingMapCluster cluster,
                                      std::function<void(const ListingMapPin &)> onChosen)
{
    if (cluster.pins().isEmpty())
        co_return;
    if (cluster.pins().size() == 1) {
        if (onChosen)
            onChosen(cluster.pins().front());
        co_return;
    }
    // The view may be destroyed while the sheet is open. The guard is null then, and onChosen is
    // not called.
    QPointer<const QWidget> view(context);
    ModalOptions options;
    options.heightFraction = kSheetHeight;
    auto showing = showBottomSheet(context, buildListingMapChoices(cluster), options);
    const QVariant chosen = co_await std::move(showing);
    if (!view || chosen.typeId() != QMetaType::Int)
        co_return;
    const int index = chosen.toInt();
    // The index is checked against the coroutine's own copy of the cluster, the one the rows were
    // built from: with three places, 0 to 2 pass and 3 is ignored.
    if (index >= 0 && index < cluster.pins().size() && onChosen)
        onChosen(cluster.pins().at(index));
}

} // namespace nestova
