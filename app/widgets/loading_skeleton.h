#pragma once

#include <QList>
#include <QWidget>

namespace nestova {

class SkeletonBlock;
class SkeletonPulse;

// The forms of a placeholder page or list.
enum class SkeletonLayout { list, conversation, cards, profile, audio, posts, grid, listings, form, media, map };

// A whole placeholder page or list: grey shapes in the form of the content to come, in a
// column with 16 px of padding, as tall as its content, pulsing as one. `count` repeats the
// item of the layouts that list items (list, conversation, cards, posts, grid, listings).
class LoadingSkeleton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 16;
    static constexpr int kGridCellWidth = 180;
    static constexpr int kGridMaxColumns = 4;

    explicit LoadingSkeleton(SkeletonLayout layout = SkeletonLayout::list, int count = 4, QWidget *parent = nullptr);
    // A holder that fills the space it is given and shows the skeleton across its width,
    // centred from top to bottom.
    static QWidget *centred(SkeletonLayout layout, int count, QWidget *parent = nullptr);

    SkeletonLayout layout() const { return m_layout; }
    int count() const { return m_count; }
    SkeletonPulse *pulse() const { return m_pulse; }
    // The shapes in this widget's coordinates, in drawing order.
    QList<SkeletonBlock *> blocks() const;
    // The grid's columns for a content width (floor(width / 180), 1 to 4).
    static int gridColumns(double contentWidth);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

private:
    SkeletonLayout m_layout;
    int m_count;
    SkeletonPulse *m_pulse;
    QWidget *m_canvas;
};

} // namespace nestova
