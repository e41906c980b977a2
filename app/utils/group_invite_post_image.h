#pragma once

#include <QByteArray>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace nestova {

// One text drawn on the invite image, as it was laid out (image coordinates).
struct InviteImageText {
    QString role; // "wordmark", "heading", "name" or "footer"
    QStringList lines;
    QFont font;
    QRectF box; // top-left at the text's position; as wide as its widest line, one line height per line
};

// The name shown on an invite: trimmed; a blank one becomes "Campus updates" for a channel and
// "Your campus group" for a group.
QString groupInviteDisplayName(const QString &name, bool isChannel);

// Draws the invite card of a group or channel on a device 1080 wide and 1080 (post) or 1920
// (story) high, and returns the texts as they were laid out.
QList<InviteImageText> paintGroupInvite(QPainter &painter, const QString &name, bool isChannel, bool story);

// The invite card as PNG bytes: 1080 × 1080 for a post, 1080 × 1920 for a story (moment).
// Throws StateException when the image cannot be rendered or encoded.
QByteArray groupInvitePostImage(QString name, bool isChannel, bool story);

} // namespace nestova
