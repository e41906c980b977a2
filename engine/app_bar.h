#pragma once

#include <optional>

#include <QWidget>
#include <functional>

#include "engine/engine_export.h"

class QLabel;
class QHBoxLayout;
class QToolButton;

namespace nestova {

// The bar at the top of a page: a leading button (a back arrow by default when the page can be
// popped), the title, and action buttons; sized and coloured by the app-bar settings of the theme.
class NESTOVA_ENGINE_EXPORT AppBar : public QWidget {
    Q_OBJECT
public:
    explicit AppBar(const QString &title = {}, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    // A widget in place of the text title (a logo, a search field).
    void setTitleWidget(QWidget *widget);
    // Replaces the automatic back button; null removes the leading slot.
    void setLeading(QWidget *widget);
    void setAutomaticallyImplyLeading(bool imply);
    // Centres the title, or puts it at the start, whatever the theme says; none follows the theme.
    void setCenterTitle(std::optional<bool> centre);
    QToolButton *addAction(const QString &iconName, const QString &tooltip, std::function<void()> onTriggered);
    // A widget of its own; its tool buttons with a "materialIcon" property are drawn like addAction's.
    void addActionWidget(QWidget *widget);
    // Marks content scrolled under the bar (draws its bottom edge).
    void setScrolledUnder(bool scrolledUnder);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;

private:
    void restyle();
    void updateLeading();

    QHBoxLayout *m_row;
    QWidget *m_leadingSlot;
    QWidget *m_leading = nullptr;
    QToolButton *m_back = nullptr;
    QWidget *m_titleHolder;
    QLabel *m_titleLabel;
    QWidget *m_actions;
    bool m_implyLeading = true;
    bool m_customLeading = false;
    std::optional<bool> m_centerTitle;
};

} // namespace nestova
