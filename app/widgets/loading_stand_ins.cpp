/*
 * Paints motionless grey placeholder shapes with a single private widget whose kind selects what
 * is drawn. The factory functions below fix the kind and return a plain QWidget, so callers never
 * see the class. Colours and geometry are worked out afresh at each paint from the theme and the
 * current size.
 */
#include "app/widgets/loading_stand_ins.h"

#include <QPainter>
#include <QWidget>

#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// Until the shared skeleton views are in this tree: still grey shapes in the same places.
class StillShapes : public QWidget {
public:
    enum class Kind { Media, Bar, Block };
    StillShapes(Kind kind, int height, QWidget *parent, int radius = 0) : QWidget(parent), m_kind(kind), m_radius(radius)
    {
        setAccessibleName(QStringLiteral("Loading"));
        // Bars and blocks have a fixed height, so a layout can stretch only their width. The media
        // kind ignores `height`, which is why its factory passes 0.
        if (kind != Kind::Media)
            setFixedHeight(height);
        else
            setMinimumSize(200, 200);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme scheme = ThemeScope::of(this).scheme;
        const QColor fill = QColor::fromRgba(lerpColor(scheme.surface, scheme.onSurface, 0.14));
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        if (m_kind == Kind::Block) {
            p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
            return;
        }
        if (m_kind == Kind::Bar) {
            // Three segments, widths 5 : 3 : 2, 4 px apart.
            const double free = width() - 8.0;
            // At 108 px wide, 100 remain after the two gaps: segments of 50, 30 and 20 px start at
            // 0, 54 and 88 and end exactly at the right edge.
            double x = 0;
            for (double part : {0.5, 0.3, 0.2}) {
                p.drawRoundedRect(QRectF(x, 0, free * part, height()), height() / 2.0, height() / 2.0);
                x += free * part + 4;
            }
            return;
        }
        const QRectF area = rect().adjusted(16, 16, -16, -16);
        // At the minimum height of 200 the padded area is 168 high, so each item gets 76 px and
        // they start at 16 and 108.
        const double itemHeight = (area.height() - 16) / 2;
        for (int i = 0; i < 2; ++i)
            p.drawRoundedRect(QRectF(area.left(), area.top() + i * (itemHeight + 16), area.width(), itemHeight), 12, 12);
    }

private:
    Kind m_kind;
    int m_radius;
};

} // namespace

QWidget *mediaLoadingPlaceholder(QWidget *parent) { return new StillShapes(StillShapes::Kind::Media, 0, parent); }

QWidget *thinLoadingBar(int height, QWidget *parent) { return new StillShapes(StillShapes::Kind::Bar, height, parent); }

} // namespace nestova

namespace nestova {
QWidget *placeholderBlock(int height, int radius, QWidget *parent)
{
    return new StillShapes(StillShapes::Kind::Block, height, parent, radius);
}
} // namespace nestova
