#pragma once

#include <QWidget>

namespace nestova {

class SkeletonPulse;

// A thin pulsing bar of three placeholder segments (widths 5 : 3 : 2, 4 px apart) that fill its
// height: shown above a list while it refreshes. Heights in use: 8, 6, 3 and 2.
class SkeletonLoadingBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGap = 4;

    explicit SkeletonLoadingBar(int height = 8, QWidget *parent = nullptr);

    SkeletonPulse *pulse() const { return m_pulse; }

private:
    SkeletonPulse *m_pulse;
};

} // namespace nestova
