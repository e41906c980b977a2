#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace nestova {

class AppScaffold;

// One question of the FAQs page as a card: the question as its header, the answer under a
// divider while expanded.
class FaqCard : public QFrame {
    Q_OBJECT
public:
    FaqCard(const QString &icon, const QString &question, const QString &answer, QWidget *parent = nullptr);

    QString question() const;
    bool isExpanded() const;
    void setExpanded(bool expanded);
    QPushButton *header() const { return m_header; }

private:
    QPushButton *m_header;
    QWidget *m_body;
};

// "FAQs": ten common questions, narrowed by a search text and a topic chip.
class FaqsScreen : public QWidget {
    Q_OBJECT
public:
    struct Faq {
        QString topic;
        QString question;
        QString answer;
        QString icon;
    };
    static inline const QString kAll = QStringLiteral("All");

    static const QList<Faq> &faqs();
    // The topic chips in order: label and icon.
    static const QList<QPair<QString, QString>> &chips();
    // The indexes of the questions that a search text and a chip show, in table order.
    static QList<int> matching(const QString &search, const QString &chip);
    // "Common questions" for an empty query under "All", else the count of shown answers.
    static QString countText(const QString &search, const QString &chip, int shown);

    explicit FaqsScreen(QWidget *parent = nullptr);

    void selectChip(const QString &chip);
    // Empties the search and selects "All".
    void resetSearch();

    QString selectedChip() const { return m_chip; }
    QList<int> shownIndexes() const;
    AppScaffold *scaffold() const { return m_scaffold; }
    QLineEdit *searchInput() const { return m_search; }
    QAction *clearAction() const { return m_clear; }
    QPushButton *chipButton(const QString &chip) const;
    QLabel *countLabel() const { return m_count; }
    QWidget *emptyBlock() const { return m_empty; }
    QPushButton *resetButton() const { return m_reset; }
    const QList<FaqCard *> &cards() const { return m_cards; }

private:
    void refresh();

    QString m_chip = kAll;
    AppScaffold *m_scaffold;
    QScrollArea *m_scroll;
    QLineEdit *m_search;
    QAction *m_clear;
    QList<QPushButton *> m_chipButtons;
    QLabel *m_count;
    QWidget *m_empty;
    QPushButton *m_reset;
    QList<FaqCard *> m_cards;
};

} // namespace nestova
