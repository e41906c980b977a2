/*
 * Paints the invitation picture of a group or channel and encodes it as PNG, square or, as a
 * story, tall. groupInvitePostImage creates the image and painter, then calls paintGroupInvite,
 * which settles the name and its size, paints a story's background and picks one of two fixed
 * layouts. Both layouts draw through Canvas in the coordinates of the square, so a story only
 * needs the painter shifted down. Canvas also records where each text landed; paintGroupInvite
 * returns that list, and the PNG route ignores it.
 */
#include "app/utils/group_invite_post_image.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>
#include <optional>

#include "app/utils/elided_text.h"
#include "app/utils/failures.h"
#include "engine/app_fonts.h"

namespace nestova {

namespace {

constexpr int kWidth = 1080;
constexpr int kPostHeight = 1080;
constexpr int kStoryHeight = 1920;
// Half of the height left over: (1920 - 1080) / 2 = 420. It must change together with either
// height.
constexpr int kStoryOffset = 420;
constexpr int kLongNameLength = 56;
constexpr double kLineHeight = 1.12;

constexpr QRgb kTextColor = 0xFF29213C;
constexpr QRgb kWhite = 0xFFFFFDFF;
constexpr QRgb kGroupBackground = 0xFFF2EEF7;
constexpr QRgb kGroupPurple = 0xFF6850A1;
constexpr QRgb kGroupBorder = 0xFFE2DAEC;
constexpr QRgb kChannelLilac = 0xFFBCA6E7;

// Sizes and widths are in pixels of the image. The layouts use designated initialisers, which must
// follow the order of these members.
struct TextStyle {
    int size;
    QRgb color = kTextColor;
    int weight = 500;
    double letterSpacing = 0;
    bool brand = false;
    int maxLines = 1;
    double maxWidth = 824;
};

// Draws in the painter's present coordinates but records text in those of the whole image.
// `yOffset` must therefore equal the shift the caller gives the painter. The painter is borrowed
// and has to outlive the canvas.
class Canvas {
public:
    Canvas(QPainter &painter, double yOffset) : m_painter(painter), m_yOffset(yOffset) {}

    // `y` is the top of the first line box, not a baseline. `role` is only recorded, to identify
    // the text in the returned list.
    void text(const QString &role, const QString &content, double x, double y, const TextStyle &style)
    {
        QFont font = style.brand ? AppFonts::brandFont(style.size, style.weight) : QFont(AppFonts::textFamily());
        if (!style.brand) {
            font.setPixelSize(style.size);
            font.setWeight(QFont::Weight(style.weight));
        }
        if (style.letterSpacing != 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
        font.setKerning(true);
        // Wrapping measures with this font, so letter spacing and kerning have to be set before
        // it.
        const QStringList lines = elidedLines(content, font, style.maxWidth, style.maxLines);
        const QFontMetricsF metrics(font);
        // Each line box is 1.12 × the font size; the glyphs' ascent and descent share it in
        // their own proportion.
        const double lineHeight = style.size * kLineHeight;
        const double glyphHeight = metrics.ascent() + metrics.descent();
        // For size 80 the line box is 89.6; with an ascent of 76 and a descent of 24 the baseline
        // would lie 76 × 89.6 / 100, about 68.1, below its top.
        const double baseline = glyphHeight > 0 ? metrics.ascent() * lineHeight / glyphHeight : metrics.ascent();
        m_painter.save();
        m_painter.setFont(font);
        m_painter.setPen(QColor::fromRgba(style.color));
        double widest = 0;
        for (int i = 0; i < lines.size(); ++i) {
            m_painter.drawText(QPointF(x, y + i * lineHeight + baseline), lines[i]);
            widest = std::max(widest, metrics.horizontalAdvance(lines[i]));
        }
        m_painter.restore();
        // The offset is added only here, since the painter is already translated when it draws.
        // The width is that of the widest line, not the permitted maximum.
        m_texts.append({role, lines, font, QRectF(x, y + m_yOffset, widest, lines.size() * lineHeight)});
    }

    void avatar(QPointF centre, double r, QRgb color)
    {
        m_painter.save();
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(QColor::fromRgba(kWhite));
        // Leaves a white rim 7 pixels wide around the coloured disc, which sets overlapping
        // avatars apart.
        m_painter.drawEllipse(centre, r + 7, r + 7);
        QPainterPath clip;
        clip.addEllipse(centre, r, r);
        // The lower ellipse reaches 0.74 r + 0.71 r = 1.45 r below the centre, so without the clip
        // it would run out of the disc. The restore at the end removes the clip.
        m_painter.setClipPath(clip);
        m_painter.setBrush(QColor::fromRgba(color));
        m_painter.drawEllipse(centre, r, r);
        m_painter.setBrush(QColor::fromRgba(kWhite));
        m_painter.drawEllipse(QPointF(centre.x(), centre.y() - 0.2 * r), 0.28 * r, 0.28 * r);
        m_painter.drawEllipse(QPointF(centre.x(), centre.y() + 0.74 * r), 0.66 * r, 0.71 * r);
        m_painter.restore();
    }

    void fill(const QRectF &rect, const QBrush &brush) { m_painter.fillRect(rect, brush); }

    void line(QPointF from, QPointF to, double width, QColor color, Qt::PenCapStyle cap = Qt::FlatCap)
    {
        m_painter.save();
        m_painter.setPen(QPen(color, width, Qt::SolidLine, cap));
        m_painter.drawLine(from, to);
        m_painter.restore();
    }

    // The arc of the ellipse in `bounds` from `start` sweeping `sweep` (radians, clockwise with
    // y pointing down), stroked, not closed to the centre.
    void arc(const QRectF &bounds, double start, double sweep, const QPen &pen)
    {
        constexpr double toDegrees = 180.0 / std::numbers::pi;
        QPainterPath path;
        // Qt counts angles counter-clockwise.
        path.arcMoveTo(bounds, -start * toDegrees);
        // The path was moved to the start of the arc first, because arcTo would otherwise join it
        // to the origin with a straight line. A start of -0.95 and a sweep of 1.9 become about
        // 54.4 and -108.9 degrees: an arc centred on the right-hand side.
        path.arcTo(bounds, -start * toDegrees, -sweep * toDegrees);
        m_painter.save();
        m_painter.setPen(pen);
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPath(path);
        m_painter.restore();
    }

    QPainter &painter() { return m_painter; }
    QList<InviteImageText> texts() const { return m_texts; }

private:
    QPainter &m_painter;
    double m_yOffset;
    QList<InviteImageText> m_texts;
};

QLinearGradient channelGradient(double width, double height)
{
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor::fromRgba(0xFF332749));
    gradient.setColorAt(1, QColor::fromRgba(0xFF1D1928));
    gradient.setSpread(QGradient::PadSpread);
    return gradient;
}

void groupLayout(Canvas &canvas, const QString &name, int nameSize)
{
    QPainter &p = canvas.painter();
    // In a story this repeats the same flat colour over the background, so no edge shows.
    canvas.fill(QRectF(0, 0, 1080, 1080), QColor::fromRgba(kGroupBackground));
    canvas.text(QStringLiteral("wordmark"), QStringLiteral("Nestova"), 80, 72,
                {.size = 40, .color = kGroupPurple, .weight = 900, .brand = true});

    QPainterPath card;
    card.addRoundedRect(QRectF(QPointF(64, 180), QPointF(1016, 1016)), 48, 48);
    p.fillPath(card, QColor::fromRgba(kWhite));
    p.strokePath(card, QPen(QColor::fromRgba(kGroupBorder), 2));

    canvas.avatar(QPointF(408, 335), 82, 0xFF9D8AB7);
    canvas.avatar(QPointF(672, 335), 82, 0xFF728F88);
    // Drawn last to lie over its neighbours: its rim begins at x = 540 - 113 = 427, while the left
    // avatar's rim ends at 408 + 89 = 497.
    canvas.avatar(QPointF(540, 335), 106, kGroupPurple);

    canvas.text(QStringLiteral("heading"), QStringLiteral("GROUP INVITATION"), 128, 492,
                {.size = 24, .color = kGroupPurple, .weight = 700, .letterSpacing = 3});
    // Three lines at size 80 take 268.8 pixels and end near y = 821, clear of the rule at 888.
    // More lines or a larger size must be checked against that gap.
    canvas.text(QStringLiteral("name"), name, 128, 552, {.size = nameSize, .weight = 900, .brand = true, .maxLines = 3});
    canvas.line(QPointF(128, 888), QPointF(952, 888), 2, QColor::fromRgba(kGroupBorder));
    canvas.text(QStringLiteral("footer"), QStringLiteral("Join this group on Nestova"), 128, 922,
                {.size = 29, .color = 0xFF6B6178});
}

void channelLayout(Canvas &canvas, const QString &name, int nameSize, bool story)
{
    QPainter &p = canvas.painter();
    // A story already has the gradient over its full height; a second one over the square would
    // leave visible seams.
    if (!story)
        canvas.fill(QRectF(0, 0, 1080, 1080), channelGradient(1080, 1080));
    canvas.text(QStringLiteral("wordmark"), QStringLiteral("Nestova"), 80, 72,
                {.size = 40, .color = kWhite, .weight = 900, .brand = true});

    QColor faint = QColor::fromRgba(kChannelLilac);
    faint.setAlphaF(0.22f);
    for (const double radius : {190.0, 270.0, 350.0}) {
        canvas.arc(QRectF(630 - radius, 320 - radius, 2 * radius, 2 * radius), -0.95, 1.9,
                   QPen(faint, 3, Qt::SolidLine, Qt::FlatCap));
    }

    QPainterPath tile;
    tile.addRoundedRect(QRectF(QPointF(80, 220), QPointF(370, 470)), 52, 52);
    p.fillPath(tile, QColor::fromRgba(kChannelLilac));

    const QPolygonF megaphone({QPointF(140, 302), QPointF(188, 302), QPointF(264, 262), QPointF(264, 408),
                               QPointF(188, 368), QPointF(140, 368)});
    QPainterPath horn;
    horn.addPolygon(megaphone);
    horn.closeSubpath();
    p.fillPath(horn, QColor::fromRgba(kTextColor));
    canvas.line(QPointF(188, 368), QPointF(205, 411), 22, QColor::fromRgba(kTextColor), Qt::RoundCap);
    // Centred on y = 335, midway between the horn's corners at 262 and 408, so the wave sits level
    // with its mouth.
    canvas.arc(QRectF(267 - 48, 335 - 38, 96, 76), -0.8, 1.6,
               QPen(QColor::fromRgba(kTextColor), 10, Qt::SolidLine, Qt::RoundCap));

    canvas.text(QStringLiteral("heading"), QStringLiteral("CHANNEL"), 80, 560,
                {.size = 25, .color = 0xFFD9C9F6, .weight = 700, .letterSpacing = 4});
    canvas.text(QStringLiteral("name"), name, 80, 622,
                {.size = nameSize, .color = kWhite, .weight = 900, .brand = true, .maxLines = 3, .maxWidth = 920});
    canvas.line(QPointF(80, 946), QPointF(1000, 946), 2, QColor::fromRgba(0xFF6C5A88));
    canvas.text(QStringLiteral("footer"), QStringLiteral("Follow this channel on Nestova"), 80, 978,
                {.size = 27, .color = 0xFFD9CFE7});
}

} // namespace

QString groupInviteDisplayName(const QString &name, bool isChannel)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    return isChannel ? QStringLiteral("Campus updates") : QStringLiteral("Your campus group");
}

QList<InviteImageText> paintGroupInvite(QPainter &painter, const QString &name, bool isChannel, bool story)
{
    const QString shown = groupInviteDisplayName(name, isChannel);
    // Counts code points rather than UTF-16 units, so an emoji stored as a surrogate pair counts
    // once. A name of 56 still gets size 80, one of 57 gets 64.
    const int nameSize = shown.toUcs4().size() <= kLongNameLength ? 80 : 64;
    // Paired with the restore at the end, so the caller's painter gets back its hints and origin.
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    Canvas canvas(painter, story ? kStoryOffset : 0);
    if (story) {
        if (isChannel)
            canvas.fill(QRectF(0, 0, kWidth, kStoryHeight), channelGradient(kWidth, kStoryHeight));
        else
            canvas.fill(QRectF(0, 0, kWidth, kStoryHeight), QColor::fromRgba(kGroupBackground));
        // The square layout sits in the middle of the tall image.
        painter.translate(0, kStoryOffset);
    }
    if (isChannel)
        channelLayout(canvas, shown, nameSize, story);
    else
        groupLayout(canvas, shown, nameSize);
    painter.restore();
    return canvas.texts();
}

// Throws StateException when the image cannot be allocated, painted on or encoded, so a returned
// array holds an encoded picture.
QByteArray groupInvitePostImage(QString name, bool isChannel, bool story)
{
    // The image and the painter are released on every path, failures included.
    QImage image(kWidth, story ? kStoryHeight : kPostHeight, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw StateException(QStringLiteral("Could not render the invite image."));
    // A new QImage has uninitialised pixels.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved, so that painting is complete
        // by then.
        QPainter painter(&image);
        if (!painter.isActive())
            throw StateException(QStringLiteral("Could not render the invite image."));
        paintGroupInvite(painter, name, isChannel, story);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw StateException(QStringLiteral("Could not encode the invite image."));
    return bytes;
}

} // namespace nestova
