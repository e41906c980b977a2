#pragma once

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QWidget>
#include <functional>

class QToolButton;

namespace nestova {

class AppBar;
class AppScaffold;
class PhotoPager;
class ScreenBase;
class ZoomableImageView;

// Photos full screen on the photo pages' navy, one per page of a pager: each is fitted whole and
// zoomed between the page's bounds. While a picture comes, its page shows the screen base's
// placeholder; when it cannot be had or decoded, the broken-picture mark (a tile with the
// broken-image glyph, and the page's sentence under it when it has one) stands in its place. The
// bar's leading button closes the page. The pages that show a listing's photos, a person's photo
// or a comment's picture are this page with their own words.
class FullScreenPhotoPage : public QWidget {
    Q_OBJECT
public:
    enum class PhotoState { loading, photo, broken };

    struct Options {
        QString title;                                    // the bar's title; none when empty
        QString closeText = QStringLiteral("Close photo"); // the close button's tooltip and name
        QString brokenText;                               // under the broken-picture mark; none when empty
        double minZoom = 1.0;
        double maxZoom = 5.0;
    };

    // The picture of page `index`; a null image or a failure shows the broken-picture mark. The
    // function is called afresh for each page and must not keep references into the caller: give
    // it a plain lambda that hands copies to a free coroutine.
    using Loader = std::function<QCoro::Task<QImage>(int index)>;

    FullScreenPhotoPage(int count, int initialIndex, Options options, QWidget *parent = nullptr);

    // Loads each page when it first comes into view, and its neighbours with it, so that a swipe
    // lands on a photo that is already there. Without a loader the owner shows what it has.
    void setLoader(Loader loader);

    void showPhoto(int index, const QImage &image);
    void showBroken(int index);

    int count() const { return int(m_slots.size()); }
    int currentIndex() const;
    PhotoState photoState(int index) const;
    // The zoomable picture of a page (null unless it shows a photo).
    ZoomableImageView *zoomView(int index) const;
    // The broken-picture mark of a page (made with the page; shown only when broken).
    QWidget *brokenMark(int index) const;
    // How much a page's mark is shrunk to fit its room (1 at its own size).
    double brokenMarkScale(int index) const;

    void setTitle(const QString &title);
    AppBar *appBar() const { return m_bar; }
    QToolButton *closeButton() const { return m_close; }
    PhotoPager *pager() const { return m_pager; }
    AppScaffold *scaffold() const { return m_scaffold; }

Q_SIGNALS:
    // The user moved to another photo.
    void currentChanged(int index);

private:
    struct Slot {
        ScreenBase *base = nullptr;
        QWidget *content = nullptr; // the mark and the picture, shown by the base once at hand
        QWidget *mark = nullptr;
        ZoomableImageView *zoom = nullptr;
        bool started = false;
    };

    void ensureLoaded(int index);
    QCoro::Task<> load(int index);
    void showContentOf(Slot &slot, QWidget *shown);

    Options m_options;
    AppBar *m_bar;
    QToolButton *m_close;
    PhotoPager *m_pager;
    AppScaffold *m_scaffold;
    QList<Slot> m_slots;
    Loader m_loader;
};

} // namespace nestova
