/*
 * Keeps icon defaults as dynamic properties on ordinary widgets and finds them again by walking up
 * the parents, so a subtree needs no wrapper widget of its own.
 */
#include "app/widgets/icon_theme.h"

#include <QVariant>
#include <QWidget>

namespace nestova {

namespace {

constexpr const char *kIconSizeProperty = "nestovaIconSize";
constexpr const char *kIconColorProperty = "nestovaIconColor";
constexpr const char *kIconOpacityProperty = "nestovaIconOpacity";

} // namespace

void IconTheme::put(QWidget *subtree, const IconThemeData &data)
{
    if (!subtree)
        return;
    // A value left out is not cleared: what an earlier call set on the same widget stays.
    if (data.size)
        subtree->setProperty(kIconSizeProperty, *data.size);
    if (data.color)
        subtree->setProperty(kIconColorProperty, *data.color);
    if (data.opacity)
        subtree->setProperty(kIconOpacityProperty, *data.opacity);
}

IconThemeData IconTheme::of(const QWidget *widget)
{
    IconThemeData data;
    // Each value is settled by the first widget that has it, starting with `widget` itself. With
    // size 18 on a row and size 24 and a colour on its parent, the row gets 18 and the parent's
    // colour. What nobody sets stays empty.
    for (const QWidget *at = widget; at && !(data.size && data.color && data.opacity); at = at->parentWidget()) {
        if (!data.size) {
            const QVariant size = at->property(kIconSizeProperty);
            if (size.isValid())
                data.size = size.toReal();
        }
        if (!data.color) {
            const QVariant color = at->property(kIconColorProperty);
            if (color.isValid())
                data.color = color.value<QColor>();
        }
        if (!data.opacity) {
            const QVariant opacity = at->property(kIconOpacityProperty);
            if (opacity.isValid())
                data.opacity = opacity.toReal();
        }
    }
    return data;
}

} // namespace nestova
