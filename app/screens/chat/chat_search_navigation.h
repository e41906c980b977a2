#pragma once

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QToolButton;

namespace nestova {

class ButtonLoadingIndicator;

// The bar of an in-chat search: how many loaded messages match and which one is selected, a busy
// mark while older pages are walked, and the buttons to the previous (older) and next (newer)
// match. A missing action disables its button; while busy both are disabled.
class ChatSearchNavigation : public QFrame {
    Q_OBJECT
public:
    static inline const QString kFindingText = QStringLiteral("Finding matching messages\u2026");

    struct Inputs {
        int total = 0;
        int position = -1; // from the newest match (0); -1 when none is selected
        std::function<void()> previous;
        std::function<void()> next;
        bool busy = false;
        bool moreHistory = false;
    };

    explicit ChatSearchNavigation(QWidget *parent = nullptr);
    void setInputs(Inputs inputs);

    static QString text(int total, int position, bool moreHistory);

    QLabel *label() const { return m_label; }
    QToolButton *previousButton() const { return m_previous; }
    QToolButton *nextButton() const { return m_next; }
    ButtonLoadingIndicator *busyMark() const { return m_busy; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColours();

    QString m_colourKey;
    Inputs m_inputs;
    QLabel *m_label = nullptr;
    ButtonLoadingIndicator *m_busy = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
};

} // namespace nestova
