/*
 * Reports whether a form is valid and, if not, brings its first invalid field into view.
 * validateAndReveal() gets the invalid fields from the form and passes the first to
 * revealAfterNextFrame(), which holds it weakly until the next frame; reveal() then works out the
 * scroll position and moves the bar.
 */
#include "app/widgets/validate_and_reveal.h"

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "engine/frame_callbacks.h"
#include "engine/motion.h"

namespace nestova {

namespace {

constexpr double kRevealAlignment = 0.15;
constexpr int kRevealMs = 300;

// Walks outwards to the nearest scroll area whose content holds the widget. The content check
// matters because reveal() maps the field to that content, and mapTo() needs an ancestor.
QScrollArea *scrollAreaOf(QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w); area && area->widget() && area->widget()->isAncestorOf(widget))
            return area;
    }
    return nullptr;
}

void reveal(QWidget *field, int durationMs)
{
    QScrollArea *area = scrollAreaOf(field);
    if (!area)
        return;
    QScrollBar *bar = area->verticalScrollBar();
    const int top = field->mapTo(area->widget(), QPoint(0, 0)).y();
    // A field 800 px down the content in a viewport 600 px high gives 800 - 90 = 710. The clamp
    // stops at the bar's ends for fields near the top or bottom.
    const int target = std::clamp(top - int(area->viewport()->height() * kRevealAlignment), bar->minimum(), bar->maximum());
    if (Motion::reduced() || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    // The bar is both parent and connection context, so the animation ends with it if the page
    // closes midway.
    auto *animation = new QVariantAnimation(bar);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(animation, &QVariantAnimation::valueChanged, bar, [bar](const QVariant &v) { bar->setValue(v.toInt()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

bool validateAndReveal(FormState *form)
{
    if (!form)
        return false;
    const QList<FormField *> invalid = form->invalidFields();
    if (invalid.isEmpty())
        return true;
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    revealAfterNextFrame(invalid.first(), kRevealMs);
    return false;
}

void revealAfterNextFrame(QWidget *target, int durationMs)
{
    QPointer<QWidget> guarded = target;
    if (!guarded)
        return;
    afterNextFrame(guarded, [guarded, durationMs] {
        if (guarded)
            reveal(guarded, durationMs);
    });
}

} // namespace nestova
