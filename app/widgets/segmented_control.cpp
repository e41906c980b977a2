/*
 * Shows a row of joined buttons of which one is chosen, identified by its key. setSegments()
 * rebuilds m_buttons in the order of m_segments, and the two lists must stay parallel because keys
 * are looked up by index. Clicks, setSelected() and setSegments() all go through choose(), which
 * updates m_selected, the checked button and the icons; only a click that changes the choice emits
 * selectionChanged. A theme change renews the style sheet and the icons.
 */
#include "app/widgets/segmented_control.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_style.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kSegmentHeight = 40;

// The arg() calls must keep their order, as each fills the lowest placeholders left: the four
// colours take %1 to %4, then 40 takes %5, the hover colour %6 and 40 / 2 = 20 takes %7. The hover
// colour is the text colour at alpha 20 of 255, about 8 %. The :checked rule follows :hover so
// that a chosen segment keeps its fill under the mouse, and middle and last segments drop their
// left border so neighbours share one line.
QString segmentSheet(const MaterialTheme &theme)
{
    const ColorScheme &s = theme.scheme;
    return QStringLiteral(
               "QPushButton[segment] { background: transparent; color: %1; border: 1px solid %2; border-radius: 0;"
               " min-height: %5px; padding: 0 16px; font-size: 14px; font-weight: 600; }"
               "QPushButton[segment]:hover { background: %6; }"
               "QPushButton[segment]:checked { background: %3; color: %4; }"
               "QPushButton[segment=\"middle\"], QPushButton[segment=\"last\"] { border-left: none; }"
               "QPushButton[segment=\"first\"], QPushButton[segment=\"only\"] { border-top-left-radius: %7px;"
               " border-bottom-left-radius: %7px; }"
               "QPushButton[segment=\"last\"], QPushButton[segment=\"only\"] { border-top-right-radius: %7px;"
               " border-bottom-right-radius: %7px; }")
        .arg(ThemeStyle::css(s.onSurface), ThemeStyle::css(s.outline), ThemeStyle::css(s.secondaryContainer),
             ThemeStyle::css(s.onSecondaryContainer))
        .arg(kSegmentHeight)
        .arg(ThemeStyle::css(qRgba(qRed(s.onSurface), qGreen(s.onSurface), qBlue(s.onSurface), 20)))
        .arg(kSegmentHeight / 2);
}

} // namespace

SegmentedControl::SegmentedControl(QWidget *parent) : QWidget(parent), m_row(new QHBoxLayout(this)), m_group(new QButtonGroup(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_group->setExclusive(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The sheet alone is not enough: icons are drawn in a fixed colour, so restyle() has to make
    // them again.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        setStyleSheet(segmentSheet(theme));
        restyle();
    });
}

void SegmentedControl::setSegments(const QList<Segment> &segments)
{
    for (QPushButton *button : m_buttons) {
        m_group->removeButton(button);
        delete button;
    }
    m_buttons.clear();
    m_segments = segments;
    for (int i = 0; i < int(segments.size()); ++i) {
        auto *button = new QPushButton(segments[i].label, this);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        // Decides which corners are rounded: three segments give first, middle, last, and two give
        // first, last. It is set on a new button, because a style sheet is not evaluated again
        // when a property changes later.
        button->setProperty("segment", segments.size() == 1 ? "only"
                                       : i == 0             ? "first"
                                       : i == int(segments.size()) - 1 ? "last"
                                                                       : "middle");
        button->setAccessibleName(segments[i].label);
        m_group->addButton(button);
        m_row->addWidget(button, 1);
        m_buttons.append(button);
        const QString key = segments[i].key;
        connect(button, &QPushButton::clicked, this, [this, key] { choose(key, true); });
    }
    // The choice survives if its key is still present, otherwise the first segment takes over, in
    // both cases without a signal. With an empty list choose() finds nothing and m_selected keeps
    // its old key, which a later list can pick up again.
    const QStringList all = keys();
    choose(all.contains(m_selected) ? m_selected : all.value(0), false);
}

QStringList SegmentedControl::keys() const
{
    QStringList keys;
    for (const Segment &segment : m_segments)
        keys << segment.key;
    return keys;
}

QStringList SegmentedControl::labels() const
{
    QStringList labels;
    for (const Segment &segment : m_segments)
        labels << segment.label;
    return labels;
}

void SegmentedControl::setSelected(const QString &key)
{
    choose(key, false);
}

QPushButton *SegmentedControl::button(const QString &key) const
{
    const int index = int(keys().indexOf(key));
    return index >= 0 ? m_buttons.value(index) : nullptr;
}

// Ignores an unknown key. Keys should be unique, since the lookup stops at the first match.
void SegmentedControl::choose(const QString &key, bool byUser)
{
    const int index = int(keys().indexOf(key));
    if (index < 0)
        return;
    // Compared before m_selected is overwritten; clicking the chosen segment again therefore emits
    // nothing.
    const bool changed = key != m_selected;
    m_selected = key;
    // The group is exclusive, so this also unchecks the previous button.
    m_buttons[index]->setChecked(true);
    restyle();
    if (byUser && changed)
        Q_EMIT selectionChanged(key);
}

void SegmentedControl::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        const bool chosen = m_segments[i].key == m_selected;
        const QRgb colour = chosen ? theme.scheme.onSecondaryContainer : theme.scheme.onSurface;
        const QString &glyph = m_segments[i].icon;
        // The chosen segment shows a check mark in place of its own glyph; another segment without
        // a glyph gets an empty icon, which clears a check mark left from before.
        m_buttons[i]->setIcon(chosen            ? AppFonts::icon(QStringLiteral("check"), QColor::fromRgba(colour), 18)
                              : glyph.isEmpty() ? QIcon()
                                                : AppFonts::icon(glyph, QColor::fromRgba(colour), 18));
        m_buttons[i]->setIconSize(QSize(18, 18));
    }
}

} // namespace nestova
