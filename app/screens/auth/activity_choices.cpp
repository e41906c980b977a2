/*
 * Shows a fixed list of activities as tappable tiles and mirrors a selection that belongs to the
 * owner. A click only reports the wanted state through the callback; the tile's look changes once
 * the owner answers with `setSelected`. Both setters store their value and go through `refresh`,
 * which writes the stored state onto the tiles. Tiles are found again by object name, so the ids
 * in the list link selection, callback and widgets.
 */
#include "app/screens/auth/activity_choices.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

const QList<ActivityChoices::Activity> &ActivityChoices::activities()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order here is the order of the tiles on screen.
    static const QList<Activity> list{
        {QStringLiteral("accommodation"), QStringLiteral("List accommodation"), QStringLiteral("Offer a place to stay near campus."),
         QStringLiteral("apartment")},
        {QStringLiteral("marketplace"), QStringLiteral("Sell items"), QStringLiteral("Sell products and useful everyday items."),
         QStringLiteral("shopping_bag")},
        {QStringLiteral("services"), QStringLiteral("Offer services"),
         QStringLiteral("Connect people with your skills and services."), QStringLiteral("handyman")},
    };
    return list;
}

QString ActivityChoices::titleOf(const QString &id)
{
    for (const Activity &activity : activities())
        if (activity.id == id)
            return activity.title;
    return id;
}

ActivityChoices::ActivityChoices(const QStringList &selected, bool enabled, OnChanged onChanged, QWidget *parent)
    : QWidget(parent), m_selected(selected), m_enabled(enabled), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("activityChoices"));
    ThemeFollower::styleSheet(this, [](const MaterialTheme &theme) {
        const QRgb accent = CampusPalette::fromTheme(theme).accentOnSurface();
        QColor tint = QColor::fromRgba(accent);
        // Gives the chosen tile's fill 8% of the accent's opacity, while its border below uses the
        // accent as it is.
        tint.setAlphaF(0.08);
        return QStringLiteral("QPushButton[role=\"activityTile\"] { text-align: left; border: 1px solid %1;"
                              " border-radius: 14px; background: transparent; padding: 0; min-height: 72px; max-height: 200px; }"
                              "QPushButton[role=\"activityTile\"][chosen=\"true\"] { border: 2px solid %2; background: %3; }"
                              "QLabel#activityTitle { font-size: 15px; font-weight: 600; background: transparent; }"
                              "QLabel#activityDescription { font-size: 13px; color: %4; background: transparent; }")
            .arg(ThemeStyle::css(theme.scheme.outline), ThemeStyle::css(accent), ThemeStyle::css(tint.rgba()),
                 ThemeStyle::css(theme.scheme.onSurfaceVariant));
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const Activity &activity : activities()) {
        auto *tile = new QPushButton(this);
        tile->setObjectName(QStringLiteral("activity-") + activity.id);
        tile->setProperty("role", "activityTile");
        tile->setProperty("cornerRadius", 14); // the tiles' sheet above
        tile->setAccessibleName(activity.title);
        tile->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *box = new QCheckBox(tile);
        box->setObjectName(QStringLiteral("activityCheck"));
        // The check box is only an indicator. It takes neither focus nor mouse events, so a press
        // on it lands on the tile and the tile's `clicked` handler stays the single way to toggle.
        // Without this the box could flip by itself and disagree with `m_selected`.
        box->setFocusPolicy(Qt::NoFocus);
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(box);
        auto *icon = new QLabel(tile);
        icon->setPixmap(AppFonts::icon(activity.icon, QColor::fromRgba(CampusPalette::of(this).accentOnSurface()), 26).pixmap(26, 26));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(activity.title, tile);
        title->setObjectName(QStringLiteral("activityTitle"));
        auto *description = new QLabel(activity.description, tile);
        description->setObjectName(QStringLiteral("activityDescription"));
        description->setWordWrap(false);
        // The labels let the mouse through for the same reason as the check box: the whole tile
        // has to act as one button.
        for (QLabel *label : {title, description}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(label);
        }
        row->addLayout(texts, 1);
        // A button does not size itself to the layout inside it: room for both lines of text.
        tile->setMinimumHeight(76);
        layout->addWidget(tile);
        // Reports the opposite of the stored state and leaves `m_selected` alone. With "services"
        // selected, a click on that tile calls back with ("services", false), and a click on
        // "marketplace" with ("marketplace", true). The id is captured by value because the
        // handler outlives the loop.
        connect(tile, &QPushButton::clicked, this, [this, id = activity.id] {
            if (m_enabled && m_onChanged)
                m_onChanged(id, !m_selected.contains(id));
        });
    }
    // The tiles exist only now, so this is where the initial selection and enabled state first
    // reach them.
    refresh();
}

QPushButton *ActivityChoices::tile(const QString &id) const
{
    // Gives null for an id that has no tile.
    return findChild<QPushButton *>(QStringLiteral("activity-") + id);
}

void ActivityChoices::setSelected(const QStringList &selected)
{
    // Does not call `m_onChanged`, so the owner can call this from inside its callback without
    // starting a loop.
    m_selected = selected;
    refresh();
}

void ActivityChoices::setChoicesEnabled(bool enabled)
{
    m_enabled = enabled;
    refresh();
}

// Needs the tiles built by the constructor. It walks the known activities rather than
// `m_selected`, so an unknown id in the selection is kept but has no visible effect.
void ActivityChoices::refresh()
{
    for (const Activity &activity : activities()) {
        QPushButton *button = tile(activity.id);
        const bool checked = m_selected.contains(activity.id);
        button->setProperty("chosen", checked);
        button->setEnabled(m_enabled);
        button->findChild<QCheckBox *>(QStringLiteral("activityCheck"))->setChecked(checked);
        // Qt does not re-evaluate style sheet selectors when a dynamic property changes.
        // Unpolishing and polishing again makes the `chosen` rule apply; otherwise the tile would
        // keep its old border and fill.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

} // namespace nestova
