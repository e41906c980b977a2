/*
 * Builds a bar of fixed height whose three blocks fade together under one SkeletonPulse. The
 * pulse's layout stretches the row over the whole bar, and the row then places its blocks itself
 * on each resize.
 */
#include "app/widgets/skeleton_loading_bar.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <array>

#include "app/widgets/skeleton_block.h"
#include "app/widgets/skeleton_pulse.h"

namespace nestova {

namespace {

// The three segments, placed by hand so that their widths keep the exact ratio.
class SegmentRow : public QWidget {
public:
    explicit SegmentRow(QWidget *parent = nullptr) : QWidget(parent)
    {
        // The fill height leaves the blocks without a fixed height, which would otherwise limit
        // the setGeometry() call below.
        for (auto &segment : m_segments)
            segment = new SkeletonBlock(std::nullopt, SkeletonBlock::kFillHeight, SkeletonBlock::kDefaultRadius,
                                        SkeletonBlock::kDefaultOpacity, this);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const double available = std::max(0, width() - 2 * SkeletonLoadingBar::kGap);
        const std::array<double, 3> shares{0.5, 0.3, 0.2};
        double x = 0;
        for (size_t i = 0; i < m_segments.size(); ++i) {
            const double w = available * shares[i];
            // Both edges are rounded from the unrounded running x, so rounding errors do not add
            // up. At width 208, 200 px are shared out: the blocks span 0 to 100, 104 to 164 and
            // 168 to 208.
            const int left = int(std::lround(x));
            const int right = int(std::lround(x + w));
            m_segments[i]->setGeometry(left, 0, right - left, height());
            x += w + SkeletonLoadingBar::kGap;
        }
    }

private:
    std::array<SkeletonBlock *, 3> m_segments{};
};

} // namespace

SkeletonLoadingBar::SkeletonLoadingBar(int height, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The row is created without a parent; the pulse's layout adopts it.
    m_pulse = new SkeletonPulse(new SegmentRow, this);
    layout->addWidget(m_pulse);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

} // namespace nestova
