#pragma once

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

#include "engine/engine_export.h"

class QVariantAnimation;

namespace nestova {

// Shared-element ("hero") transitions between two pages of a navigator. A widget that carries
// the dynamic property "transitionTag" (text) inside a page is that page's hero of the tag; when
// a page is pushed over (or popped off) another and both hold a shown hero of one tag, the
// picture flies from where it stood on the page left to where it stands on the page shown, over
// both pages, while the two heroes are hidden. The picture is the pushed page's hero's: its
// "transitionImage" (a QImage) when it has one, else what the widget draws; it is fitted whole
// into the moving frame, whose corner radius moves between each hero's "transitionRadius" (px,
// 0 when unset), so that a circle grows into a picture and shrinks back. A page's own top widget
// is never its hero. Nothing flies while the user asks for reduced motion, or where the heroes
// of a subtree are switched off (TickerMode).
class NESTOVA_ENGINE_EXPORT HeroFlight : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 300;

    // Starts the flights from `from` to `to` over `host` (the navigator); `push` says which page
    // is the pushed one. Returns the flight shown, or null when no tag is shared.
    static HeroFlight *start(QWidget *host, QWidget *from, QWidget *to, bool push);
    // The hero of `tag` in `page`: its deepest shown widget with the tag, or null.
    static QWidget *heroOf(QWidget *page, const QString &tag);

    ~HeroFlight() override;

    QStringList tags() const;
    // The frame of the flight of `tag` now, in the host's coordinates (empty when none).
    QRect frameOf(const QString &tag) const;
    double progress() const { return m_progress; }
    // Ends the flight at once, the heroes shown again.
    void land();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Flight {
        QString tag;
        QRect fromRect;
        QPointer<QWidget> target; // where the picture lands, followed as it moves
        QRect toRect;             // the target's frame when the flight began
        int fromRadius = 0;
        int toRadius = 0;
        QImage picture;
        std::vector<QPointer<QWidget>> hidden;
    };

    explicit HeroFlight(QWidget *host);
    QRect targetRect(const Flight &flight) const;

    std::vector<Flight> m_flights;
    QVariantAnimation *m_animation;
    double m_progress = 0;
    bool m_landed = false;
};

} // namespace nestova
