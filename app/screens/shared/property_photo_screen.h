#pragma once

#include <QCoroTask>
#include <QStringList>

#include "app/widgets/full_screen_photo_page.h"

namespace nestova {

// A listing's or post's photos full screen, one per page, each loaded from its address and
// zoomable from its fitted size to five times that. It only shows: it has no result.
class PropertyPhotoScreen : public FullScreenPhotoPage {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 5.0;
    static inline const QString kLoadFailed = QStringLiteral("Could not load this photo. Check your connection.");

    PropertyPhotoScreen(QStringList images, int initialIndex, QWidget *parent = nullptr);

    // Pushes the page over `context`'s navigator and waits until it closes.
    static QCoro::Task<> open(const QWidget *context, QStringList images, int initialIndex);

    const QStringList &images() const { return m_images; }
    int index() const { return currentIndex(); }
    QString title() const;
    // What a page shows now: "loading", "photo" or "failed".
    QString pageState(int index) const;

private:
    QStringList m_images;
};

} // namespace nestova
