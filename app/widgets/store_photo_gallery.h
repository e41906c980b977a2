#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>

class QPushButton;
class QStackedLayout;

namespace nestova {

class MarketPhoto;

// A store's photos as a strip of pages with a counter button ("2 / 5") in the bottom-right
// corner. Tapping a photo or the counter calls `onOpen` with the photo's index; arrow keys, the
// wheel and a horizontal drag turn the pages. Its height is 0.6 of the window's width within
// 190–280 px. A different list of photos starts again at the first.
class StorePhotoGallery : public QWidget {
    Q_OBJECT
public:
    StorePhotoGallery(QStringList urls, std::function<void(int)> onOpen, QWidget *parent = nullptr);

    static int heightFor(int windowWidth);

    void setUrls(const QStringList &urls);
    const QStringList &urls() const { return m_urls; }
    int currentIndex() const { return m_index; }
    // Turns to page `index` (held within the photos).
    void setCurrentIndex(int index);
    // The counter's text.
    QString counterText() const;
    QPushButton *counterButton() const { return m_counter; }
    MarketPhoto *photo(int index) const;
    // What a tap on the counter does.
    void openCurrent();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void rebuild();
    void sync();
    void fitHeight();

    QStringList m_urls;
    std::function<void(int)> m_onOpen;
    int m_index = 0;
    QList<MarketPhoto *> m_photos;
    QWidget *m_pages;
    QStackedLayout *m_stack;
    QPushButton *m_counter;
    QPoint m_pressAt;
};

} // namespace nestova
