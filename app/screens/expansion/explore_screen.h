#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/widgets/breakpoint.h"

class QLabel;

namespace nestova {

class AccommodationApi;
class FeaturePage;

// One entry of the Explore catalogue.
struct ExploreEntry {
    QString key;
    QString title;
    QString subtitle;
    QString icon;
};

// The Explore catalogue, in its order.
const QList<ExploreEntry> &exploreCatalogue();

// A catalogue entry as a card: its icon in a tinted 44 px box, the title and subtitle, a forward
// arrow; the whole card is a button.
class ExploreTile : public QFrame {
    Q_OBJECT
public:
    ExploreTile(ExploreEntry entry, std::function<void()> onTap, QWidget *parent = nullptr);

    const ExploreEntry &entry() const { return m_entry; }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ExploreEntry m_entry;
    std::function<void()> m_onTap;
};

// Tiles laid out by the width they get: 2 columns from 680 px, else 1, with 12 px gaps.
class ExploreGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 12;

    explicit ExploreGrid(QList<QWidget *> tiles, QWidget *parent = nullptr);

    static int columnsFor(int width) { return breakpoints::kExploreTwoColumns.reachedBy(width) ? 2 : 1; }
    int columns() const { return columnsFor(width()); }
    QList<QWidget *> tiles() const { return m_tiles; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // Places the tiles for `width` and returns the height they take.
    int place(int width, bool apply) const;

    QList<QWidget *> m_tiles;
};

// "Explore Nestova": a header and the "Create & grow" section of the catalogue.
class ExploreScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Explore Nestova");

    explicit ExploreScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);

    // The titled grid of the tiles of `keys`, in that order.
    QWidget *section(const QStringList &keys);
    // Opens the page of a tile.
    void open(const QString &key);

    FeaturePage *page() const { return m_page; }
    ExploreGrid *grid() const { return m_grid; }

private:
    std::shared_ptr<AccommodationApi> m_api;
    FeaturePage *m_page;
    ExploreGrid *m_grid = nullptr;
};

} // namespace nestova
