/*
 * Builds a page that holds one optional map point and hands it back to the caller as the result of
 * its route. The locate button and the map picker both end in choose(), which stores the point and
 * calls refresh(). refresh() derives the card, the coordinates and the enabled buttons from
 * m_choice and the locate button's busy state, so a change to either has to be followed by a call
 * to it. confirm() pops the route with the point in a QVariant, which open() turns back into an
 * optional.
 */
#include "app/screens/chat/share_location_screen.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/shared/free_location_picker.h" // also LatLng as a QVariant
#include "app/widgets/app_scaffold.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/current_location_button.h"
#include "app/widgets/property_location_actions.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

ShareLocationScreen::ShareLocationScreen(CurrentLocationService service, QWidget *parent)
    : QWidget(parent), m_service(service)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kMaxWidth, &column);
    m_scaffold = new AppScaffold(body, this);
    m_scaffold->setAppBar(new AppBar(kTitle));
    outer->addWidget(m_scaffold);

    auto *icon = new QLabel;
    icon->setAlignment(Qt::AlignHCenter);
    icon->setText(AppFonts::iconGlyph(QStringLiteral("location_on")));
    icon->setFont(AppFonts::iconFont(48));
    icon->setProperty("textStyle", "primary");
    column->addWidget(icon);
    auto *heading = new QLabel(QStringLiteral("Send a location"));
    heading->setProperty("textStyle", "title");
    heading->setAlignment(Qt::AlignHCenter);
    column->addWidget(heading);
    auto *explanation =
        new QLabel(QStringLiteral("Share a single map pin in this chat. Your location will not update after sending."));
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignHCenter);
    explanation->setProperty("textStyle", "muted");
    column->addWidget(explanation);

    // The second callback ignores its flag, because refresh() asks the button itself through
    // isBusy().
    m_locateButton = new CurrentLocationButton([this](LatLng point) { choose(point); }, true, m_service,
                                               [this](bool) { refresh(); });
    column->addWidget(m_locateButton);
    m_mapButton = new QPushButton(QStringLiteral("Choose a point on the map"));
    m_mapButton->setProperty("variant", "outlined");
    connect(m_mapButton, &QPushButton::clicked, this, [this] { startDetached(chooseOnMap()); });
    column->addWidget(m_mapButton);

    m_card = new QWidget;
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(0, 8, 0, 8);
    auto *cardTitle = new QLabel(QStringLiteral("Location to share"));
    cardTitle->setProperty("textStyle", "subtitle");
    card->addWidget(cardTitle);
    m_coordinates = new QLabel;
    m_coordinates->setObjectName(QStringLiteral("shareLocationCoordinates"));
    m_coordinates->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addWidget(m_coordinates);
    // Kept so that refresh() can append the actions below the coordinates once a point exists.
    m_cardLayout = card;
    column->addWidget(m_card);
    column->addStretch(1);

    m_sendButton = new QPushButton(QStringLiteral("Send this location"));
    m_sendButton->setDefault(true);
    connect(m_sendButton, &QPushButton::clicked, this, &ShareLocationScreen::confirm);
    column->addWidget(m_sendButton);
    // With no choice yet, this first call hides the card and disables the send button.
    refresh();
}

QCoro::Task<std::optional<LatLng>> ShareLocationScreen::open(const QWidget *context, CurrentLocationService service)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto pushing = navigator->push(new ShareLocationScreen(service), QStringLiteral("ShareLocationScreen"));
    const QVariant result = co_await std::move(pushing);
    // A route that closes without a point leaves a value that does not convert to LatLng, which
    // the caller receives as nullopt.
    if (!result.canConvert<LatLng>())
        co_return std::nullopt;
    co_return result.value<LatLng>();
}

bool ShareLocationScreen::isBusy() const
{
    return m_locateButton->isBusy();
}

void ShareLocationScreen::choose(LatLng point)
{
    m_choice = point;
    refresh();
}

QCoro::Task<> ShareLocationScreen::chooseOnMap()
{
    if (isBusy())
        co_return;
    // The page may be destroyed while the picker is open, so the pointer is tested before choose()
    // touches any member. A picker closed without a point leaves the earlier choice as it was.
    QPointer self(this);
    auto picking = FreeLocationPicker::open(
        this, QStringLiteral("meeting point"),
        QStringLiteral("Move the pin to the location you want to share. The selected point will be sent to this chat."),
        m_choice, m_service);
    const std::optional<LatLng> point = co_await std::move(picking);
    if (self && point)
        choose(*point);
}

void ShareLocationScreen::confirm()
{
    // Repeats the send button's conditions, since this method is public and can be called without
    // the button.
    if (!m_choice || isBusy())
        return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, QVariant::fromValue(*m_choice));
}

void ShareLocationScreen::refresh()
{
    m_mapButton->setEnabled(!isBusy());
    m_card->setVisible(m_choice.has_value());
    if (m_choice) {
        m_coordinates->setText(PropertyLocationActions::coordinatesText(*m_choice));
        // refresh() also runs when the busy state changes, so the actions are rebuilt only for a
        // different point. After a choice of 52.52, 13.40, a busy change finds equal coordinates
        // and keeps the widget; a choice of 52.52, 13.41 deletes it and makes a new one. m_actions
        // is a QPointer, so a widget deleted elsewhere reads as null and is made again.
        const bool samePoint = m_actions && m_actionsPoint && m_actionsPoint->latitude == m_choice->latitude &&
                               m_actionsPoint->longitude == m_choice->longitude;
        if (!samePoint) {
            delete m_actions;
            m_actions = new PropertyLocationActions(*m_choice, true, false);
            m_cardLayout->addWidget(m_actions);
            m_actionsPoint = m_choice;
        }
    }
    // An earlier choice cannot be sent while the position is being read, as the reading may be
    // about to replace it.
    m_sendButton->setEnabled(m_choice.has_value() && !isBusy());
}

} // namespace nestova
