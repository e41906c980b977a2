#pragma once

#include <QMargins>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace nestova {

// The body of a form page: a column centred in the available width and at most `maxWidth`
// wide, inside `margins`. Narrower than that, the column takes the width less the margins.
class CentredColumn : public QWidget {
    Q_OBJECT
public:
    // The margins of form pages: 16 at the sides and top, 24 at the bottom.
    static constexpr QMargins kFormMargins{16, 16, 16, 24};

    explicit CentredColumn(int maxWidth, QMargins margins = kFormMargins, QWidget *parent = nullptr);

    // The column itself and its layout (no margins, 12 between items).
    QWidget *column() const { return m_column; }
    QVBoxLayout *columnLayout() const { return m_layout; }

    int maxWidth() const;
    void setMaxWidth(int maxWidth);
    // The margins around the column (a layout may change them at a breakpoint).
    void setColumnMargins(QMargins margins);

    // A scrolling page body holding a centred column: the usual body of a form page. The column's
    // layout is returned through `layout`.
    static QScrollArea *scrolling(int maxWidth, QVBoxLayout **layout, QWidget *parent = nullptr,
                                  QMargins margins = kFormMargins);

private:
    QWidget *m_column;
    QVBoxLayout *m_layout;
};

} // namespace nestova
