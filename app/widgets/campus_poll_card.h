#pragma once

#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace nestova {

class PollAudience;
class PollStatus;

class PollTextWidths;

// The fonts a poll card is measured and drawn with, their line spacings and the widths of the
// short texts measured in them (kept for every copy; made by `standard`).
struct PollCardFonts {
    QFont chip;
    QFont small;
    QFont owner;
    QFont title;
    QFont body;
    qreal titleStep = 0;
    qreal bodyStep = 0;
    std::shared_ptr<PollTextWidths> widths;
    static PollCardFonts standard(const QFont &base);
    // The width of one line of `text` in the chip, small or owner font.
    int chipWidth(const QString &text) const;
    int smallWidth(const QString &text) const;
    int ownerWidth(const QString &text) const;
};

// Where the parts of a poll card lie for a card `width` wide; measuring and placing both use it,
// so that a card is exactly as high as it was measured.
struct PollCardLayout {
    QRect icon;
    QRect chip;
    QRect audience;
    QRect restricted; // empty unless the poll is for campus users only
    QRect title;
    QRect description;
    QRect owner;
    QRect divider;
    QRect deadline;
    QRect action;
    QStringList titleLines;
    QStringList descriptionLines;
    int height = 0;

    static PollCardLayout of(const PollCardFonts &fonts, const QJsonObject &poll, bool open, const QString &deadline,
                             const QString &audience, int width);
};

// One poll in the list: status chip, campus, "Campus users only" on restricted polls, the
// question (three lines at most) and details (two), the owner's name, then the deadline and
// what a tap leads to ("View & vote", "View poll" or "View results"). A tap anywhere opens it; the
// owner's name opens the owner's profile.
class CampusPollCard : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRestrictedText = QStringLiteral("Campus users only");

    CampusPollCard(QJsonObject poll, bool open, QString deadline, std::function<void()> onTap,
                   std::function<void()> onOwnerTap, QWidget *parent = nullptr);

    // "Closes " while open, else "Deadline ".
    static QString deadlinePrefix(bool open);
    // "View & vote" while open; else "View poll" for a cancelled poll and "View results".
    static QString actionLabel(const QJsonObject &poll, bool open);
    static bool isRestricted(const QJsonObject &poll);

    // New contents (a recycled row).
    void setPoll(QJsonObject poll, bool open, QString deadline);
    void setCallbacks(std::function<void()> onTap, std::function<void()> onOwnerTap);
    // The audience text the layout makes room for, when the caller knows it better than the
    // view's own lookup (the list measures with it); used from the next setPoll on.
    void setAudienceHint(QString audience) { m_audienceHint = std::move(audience); }

    const QJsonObject &poll() const { return m_poll; }
    PollStatus *statusChip() const { return m_status; }
    PollAudience *audience() const { return m_audience; }
    QLabel *restrictedLabel() const { return m_restricted; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *descriptionLabel() const { return m_description; }
    QPushButton *ownerButton() const { return m_owner; }
    QLabel *deadlineLabel() const { return m_deadline; }
    QLabel *actionText() const { return m_action; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restyle();
    void rebuild();
    void place();
    QString audienceText() const;

    PollCardFonts m_fonts;
    PollCardLayout m_layout; // of the last place()
    QJsonObject m_poll;
    bool m_open = false;
    QString m_deadlineText;
    QString m_audienceHint;
    std::function<void()> m_onTap;
    std::function<void()> m_onOwnerTap;

    QLabel *m_icon = nullptr;
    PollStatus *m_status = nullptr;
    PollAudience *m_audience = nullptr;
    QLabel *m_restricted = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QPushButton *m_owner = nullptr;
    QLabel *m_deadline = nullptr;
    QLabel *m_action = nullptr;
};

} // namespace nestova
