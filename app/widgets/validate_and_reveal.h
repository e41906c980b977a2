#pragma once

namespace nestova {

class FormState;

// Validates every field of `form`; true when all are valid. Otherwise takes the keyboard focus
// away and, after the next frame, scrolls the first invalid field into view with its top at 15 %
// of the viewport's height (animated over 300 ms unless motion is reduced). No form → false.
bool validateAndReveal(FormState *form);

} // namespace nestova
