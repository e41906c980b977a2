#pragma once

class QWidget;

namespace nestova {

// Loading shapes until the shared skeleton views are in this tree: the media placeholder (two items) shown while a
// photo decodes or downloads, and the thin bar shown while an export runs.
QWidget *mediaLoadingPlaceholder(QWidget *parent = nullptr);
QWidget *thinLoadingBar(int height, QWidget *parent = nullptr);
// One rounded placeholder block across the width (a field that is still loading).
QWidget *placeholderBlock(int height, int radius, QWidget *parent = nullptr);

} // namespace nestova
