#pragma once

#include "app/config/feature_theme.h"

namespace nestova {

// The colours of the moments, comments and image-preview screens at a place in the widget tree.
class MomentsTheme : public FeatureTheme {
public:
    static MomentsTheme of(const QWidget *context) { return MomentsTheme(CampusPalette::of(context)); }
    static MomentsTheme fromTheme(const MaterialTheme &theme) { return MomentsTheme(CampusPalette::fromTheme(theme)); }

private:
    using FeatureTheme::FeatureTheme;
};

} // namespace nestova
