// The photos of the sample data: drawn when first fetched, then kept. Uploaded photos are
// served from the same place, as a CDN would.

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

Photo drawPhoto(const QString &label, int hue)
{
    QImage image(800, 520, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 800, 520);
    sky.setColorAt(0, QColor::fromHsv(hue, 90, 245));
    sky.setColorAt(1, QColor::fromHsv((hue + 40) % 360, 160, 170));
    painter.fillRect(image.rect(), sky);
    // A few soft shapes, so that photos of one listing differ from one another.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        painter.setBrush(QColor::fromHsv((hue + 25 * i) % 360, 120, 255, 70));
        const int r = 60 + 28 * i;
        painter.drawEllipse(QPoint(120 + 140 * i, 380 - 45 * (i % 3)), r, r);
    }
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.drawRoundedRect(QRect(40, 410, 720, 76), 14, 14);
    QFont font = painter.font();
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(32, 40, 64));
    painter.drawText(QRect(60, 410, 680, 76), Qt::AlignVCenter | Qt::AlignLeft, label);
    painter.end();

    Photo photo;
    QBuffer buffer(&photo.bytes);
    buffer.open(QIODevice::WriteOnly);
    if (QImageWriter::supportedImageFormats().contains("jpeg") && image.save(&buffer, "JPEG", 82)) {
        photo.contentType = "image/jpeg";
    } else {
        photo.bytes.clear();
        buffer.seek(0);
        image.save(&buffer, "PNG");
        photo.contentType = "image/png";
    }
    return photo;
}

} // namespace

QString SampleContext::samplePhoto(const QString &name, const QString &label, int hue)
{
    const QString file = name + QStringLiteral(".jpg");
    if (!state.photos.contains(file))
        state.pendingPhotos.insert(file, {label, hue});
    return mediaUrl(file);
}

void installPublicRoutes(SampleContext &context)
{
    context.http.on("GET", QStringLiteral("/media/*"), [&context](const RecordedRequest &request) {
        const QString name = segment(request, 0);
        SampleState &state = context.state;
        if (!state.photos.contains(name) && state.pendingPhotos.contains(name)) {
            const auto [label, hue] = state.pendingPhotos.take(name);
            state.photos.insert(name, drawPhoto(label, hue));
        }
        const auto photo = state.photos.constFind(name);
        if (photo == state.photos.constEnd())
            return notFound(QStringLiteral("The photo"));
        return FakeReply::raw(photo->bytes, photo->contentType)
            .withHeader("Cache-Control", "public, max-age=31536000, immutable");
    });
}

} // namespace nestova::sample
