#pragma once

#include <QEasingCurve>

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace nestova {

// A horizontal pager with one page per view: the user swipes (drags), or uses the Left and
// Right keys, to move to the neighbouring page; a tap on a page (a press and a release on it
// without a drag between) reports that page. Pages belong to the pager.
class PhotoPager : public QWidget {
    Q_OBJECT
public:
    explicit PhotoPager(QWidget *parent = nullptr);

    void addPage(QWidget *page);
    // Removes and deletes the page at `index`; the current index stays within the pages.
    void removePage(int index);
    void replacePage(int index, QWidget *page);
    int count() const { return int(m_pages.size()); }
    QWidget *page(int index) const;
    int currentIndex() const { return m_current; }
    // Moves to `index` at once, or in an ease-in-out slide of `durationMs` (the index changes at once).
    void setCurrentIndex(int index, int durationMs = 0);
    bool isAnimating() const;
    // The curve of later slides (ease-in-out by default).
    void setSlideCurve(const QEasingCurve &curve);
    // A locked pager ignores drags and the arrow keys (a zoomed photo pans instead); code can
    // still move it.
    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }

Q_SIGNALS:
    void currentChanged(int index);
    // The page at `index` was tapped.
    void pageTapped(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutPages();
    void settle(int index);

    QList<QPointer<QWidget>> m_pages;
    int m_current = 0;
    double m_offset = 0;   // the shown position in pages (fractional while sliding)
    QVariantAnimation *m_animation;
    bool m_dragging = false;
    bool m_locked = false;
    double m_dragStartX = 0;
    double m_dragStartOffset = 0;
    QPoint m_tapPressAt;
    QPointer<QObject> m_tapPressed;
};

} // namespace nestova
