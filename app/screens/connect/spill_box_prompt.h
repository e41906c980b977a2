#pragma once

#include <QFrame>
#include <QJsonObject>
#include <functional>

#include "app/services/business/campus_api.h"
#include "engine/theme/material_theme.h"

class QLabel;
class QPushButton;

namespace nestova {

class IconBadge;

// The card of a channel update that carries a SpillBox prompt: the mode's icon (with the
// pending count for admins), the title, "Closed" when the prompt takes no answers, the
// question, a hint, and one button: admins open the inbox, members answer through the composer.
class SpillBoxPrompt : public QFrame {
    Q_OBJECT
public:
    SpillBoxPrompt(CampusApi api, QString channelId, QJsonObject update, bool isAdmin, std::function<void()> onOpen,
                   QWidget *parent = nullptr);

    static bool isQuestionMode(const QJsonObject &update);
    static bool isAccepting(const QJsonObject &update);
    // `spillboxQuestion`, else the update's `body`.
    static QString questionOf(const QJsonObject &update);
    // The accent of the card: the theme's primary colour, else the house violet of the theme's
    // brightness.
    static QRgb accentColor(const MaterialTheme &theme);

    QString titleText() const;
    QString hintText() const;
    QString buttonText() const;

    IconBadge *headerIcon() const { return m_icon; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *closedLabel() const { return m_closed; }
    QLabel *questionLabel() const { return m_question; }
    QLabel *hintLabel() const { return m_hint; }
    QPushButton *button() const { return m_button; }

    // The button's action: `onOpen` for admins, the composer for members of an open prompt.
    void activate();

private:
    CampusApi m_api;
    QString m_channelId;
    QJsonObject m_update;
    bool m_isAdmin;
    std::function<void()> m_onOpen;
    IconBadge *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_closed = nullptr;
    QLabel *m_question = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace nestova
