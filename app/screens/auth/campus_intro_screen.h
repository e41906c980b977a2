#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace nestova {

class BusyAction;
class ClockAnimation;

// The first-run intro: three pages that present the app, turned by swiping, by "Next" and by the
// arrow keys; "Skip" and "Get started" finish it through `onDone`.
class CampusIntroScreen : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;
    struct PageContent {
        const char *icon;
        QString title;
        QString text;
    };
    static constexpr int kPageCount = 3;
    static constexpr int kTurnMs = 320;
    static constexpr int kDotMs = 220;

    explicit CampusIntroScreen(Callback onDone, QWidget *parent = nullptr);
    ~CampusIntroScreen() override;

    static const PageContent &pageContent(int index);

    int page() const { return m_page; }
    bool busy() const;
    // The pager's position in pages (fractional while it turns).
    double position() const { return m_position; }

    // On the last page runs `finish`; otherwise turns to the next page.
    void next();
    // Runs `onDone` once: nothing while it is already running.
    QCoro::Task<> finish();
    // Turns to `index` over 320 ms, as a swipe that lets go past the middle does.
    void animateToPage(int index);

    QPushButton *skipButton() const { return m_skip; }
    QPushButton *nextButton() const { return m_next; }
    // The width of a page dot now (it animates between 8 and 24).
    int dotWidth(int index) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPosition(double position);
    void setPage(int page);
    void layoutPages();
    void startFinish();

    Callback m_onDone;
    int m_page = 0;
    double m_position = 0;
    double m_animationFrom = 0;
    int m_animationTo = 0;
    // Runs `onDone`; Skip and Next are disabled meanwhile.
    BusyAction *m_finishing;
    ClockAnimation *m_turn;
    ClockAnimation *m_dots;
    QList<double> m_dotFrom;
    QWidget *m_viewport;
    QList<QWidget *> m_pages;
    QWidget *m_dotRow;
    QPushButton *m_skip;
    QPushButton *m_next;
    // A drag in progress: where it started, and the position then.
    std::optional<QPointF> m_dragStart;
    double m_dragFromPosition = 0;
};

} // namespace nestova
