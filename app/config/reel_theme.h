#pragma once

#include "app/config/feature_theme.h"

namespace nestova {

// The colours of the reel screens at a place in the widget tree.
class ReelTheme : public FeatureTheme {
public:
    static ReelTheme of(const QWidget *context) { return ReelTheme(CampusPalette::of(context)); }

private:
    using FeatureTheme::FeatureTheme;
};

} // namespace nestova
