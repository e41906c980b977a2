#pragma once

class QWidget;

namespace nestova {

class FormState;

// Validates every field of `form`; true when all are valid. Otherwise takes the keyboard focus
// away and, after the next frame, scrolls the first invalid field into view with its top at 15 %
// of the viewport's height (animated over 300 ms unless motion is reduced). No form → false.
bool validateAndReveal(FormState *form);

// After the next frame, scrolls the scroll area holding `target` so that the target's top sits at
// 15 % of the viewport's height, animated over `durationMs` unless motion is reduced. Nothing when
// the target is gone by then or lies in no scroll area.
void revealAfterNextFrame(QWidget *target, int durationMs = 300);

} // namespace nestova
