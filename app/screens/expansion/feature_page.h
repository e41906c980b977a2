#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QVariant>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class QScrollArea;

namespace nestova {

class AppBar;
class AppScaffold;
class ElidedLabel;

// Pushes `page` as a page route over `context` and completes when that route is closed, with
// the value it was closed with. Outside every navigator the page is dropped at once.
QCoro::Task<QVariant> pushPage(const QWidget *context, QWidget *page);

// The frame of the /expansion pages: the page background, an app bar with the title and the
// actions, and the views in a scrolling column at most 960 px wide, centred at the top.
class FeaturePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 960;

    explicit FeaturePage(const QString &title, QList<QWidget *> views = {}, QWidget *parent = nullptr);

    // Replaces the views (the old ones are deleted).
    void setViews(QList<QWidget *> views);
    QList<QWidget *> views() const { return m_views; }

    AppBar *appBar() const { return m_appBar; }
    AppScaffold *scaffold() const { return m_scaffold; }
    // The column that holds the views.
    QWidget *column() const { return m_column; }

private:
    AppScaffold *m_scaffold;
    AppBar *m_appBar;
    QScrollArea *m_scroll;
    QWidget *m_column;
    QVBoxLayout *m_columnLayout;
    QList<QWidget *> m_views;
};

// A card with a bold title and a body in the secondary text colour. With a tap action the whole
// card is a button: its body is cut to 3 lines and a chevron stands at the right.
class InfoCard : public QFrame {
    Q_OBJECT
public:
    InfoCard(const QString &title, const QString &body, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    QString title() const;
    QString body() const { return m_body; }
    bool isTappable() const { return bool(m_onTap); }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restyle();

    QLabel *m_title;
    QString m_body;
    QLabel *m_bodyLabel = nullptr;
    ElidedLabel *m_elided = nullptr;
    QLabel *m_chevron = nullptr;
    std::function<void()> m_onTap;
};

// A bold heading with space above and below.
class SectionTitle : public QLabel {
    Q_OBJECT
public:
    explicit SectionTitle(const QString &text, QWidget *parent = nullptr);
};

} // namespace nestova
