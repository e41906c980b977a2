#pragma once

#include <QWidget>

namespace nestova {

class ClockAnimation;

// The burst laid over a post that answers every like toggle: a heart that pops up on like, a
// broken heart that shakes and sinks on unlike. It ignores the pointer and screen readers.
class LikeFeedback : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 900;
    static constexpr int kIconSize = 96;

    explicit LikeFeedback(QWidget *parent = nullptr);
    ~LikeFeedback() override;

    // The owner's rebuild: a `trigger` other than the last one plays the burst once, from the
    // start, with the icon of `liked`.
    void setState(int trigger, bool liked);
    // Takes `trigger` and `liked` without playing, stopping a burst that runs (a recycled row
    // showing another post).
    void resetState(int trigger, bool liked);
    int trigger() const { return m_trigger; }
    bool liked() const { return m_liked; }
    bool running() const;
    // "likeBurst" or "unlikeBurst" while running, else empty.
    QString burstKey() const;

    // The burst's look at progress t (0 to 1).
    struct Frame {
        double scale;
        double opacity;
        double shift;
        double rotation; // radians
    };
    static Frame frameAt(double t, bool liked);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ClockAnimation *m_animation = nullptr;
    int m_trigger = 0;
    bool m_liked = false;
};

} // namespace nestova
