#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

class QStackedWidget;

namespace nestova {

class AppScaffold;
class PhotoPager;

// A listing's or post's photos full screen, one per page, each loaded from its address and
// zoomable from its fitted size to five times that. It only shows: it has no result.
class PropertyPhotoScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 5.0;
    static inline const QString kLoadFailed = QStringLiteral("Could not load this photo. Check your connection.");

    PropertyPhotoScreen(QStringList images, int initialIndex, QWidget *parent = nullptr);

    // Pushes the page over `context`'s navigator and waits until it closes.
    static QCoro::Task<> open(const QWidget *context, QStringList images, int initialIndex);

    const QStringList &images() const { return m_images; }
    int index() const { return m_index; }
    QString title() const;
    // What a page shows now: "loading", "photo" or "failed".
    QString pageState(int index) const;

    AppScaffold *scaffold() const { return m_scaffold; }
    PhotoPager *pager() const { return m_pager; }

private:
    QCoro::Task<> loadPage(int index);
    void ensureLoaded(int index);

    QStringList m_images;
    int m_index;
    AppScaffold *m_scaffold;
    PhotoPager *m_pager;
    QList<QStackedWidget *> m_pages;
    QList<bool> m_started;
};

} // namespace nestova
