#pragma once

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace nestova {

class CachedProfilePhoto;

// A user's round avatar, 40 px across: the photo at `photoUrl` cut to the circle, or else the
// first character of `username` upper-cased ("?" without one) on the background colour. Colours
// not given follow the theme (the primary container and the text on it).
class UserAvatar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 40;

    explicit UserAvatar(const QJsonObject &user, std::optional<QColor> background = std::nullopt,
                        std::optional<QColor> foreground = std::nullopt, QWidget *parent = nullptr);

    // The first user-perceived character (grapheme cluster) of `username`, upper-cased; "?"
    // when it is absent, not text or empty.
    static QString initialOf(const QJsonValue &username);

    const QString &initial() const { return m_initial; }
    // The photo view, when the user has a photo.
    CachedProfilePhoto *photo() const { return m_photo; }
    QColor background() const;
    QColor foreground() const;

    QSize sizeHint() const override { return {kDiameter, kDiameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_initial;
    std::optional<QColor> m_background;
    std::optional<QColor> m_foreground;
    QPointer<CachedProfilePhoto> m_photo;
};

} // namespace nestova
