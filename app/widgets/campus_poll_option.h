#pragma once

#include <QAbstractButton>
#include <functional>

namespace nestova {

// One option of a poll on its detail page: the mark, the label, a bar of its share of the votes
// and "3 votes · 43%", with "Your vote" on the viewer's choice. The whole card is one button,
// announced with its selected state; without a tap callback it is disabled and does not react.
class CampusPollOption : public QAbstractButton {
    Q_OBJECT
public:
    CampusPollOption(QString label, int votes, int total, bool selected, std::function<void()> onTap,
                     QWidget *parent = nullptr);

    // Votes over total, held to 0..1; 0 when no vote was cast.
    static double share(int votes, int total);
    // The share in whole percent, halves rounded away from zero.
    static int percent(int votes, int total);
    // "1 vote · 13%", "0 votes · 0%".
    static QString countText(int votes, int total);

    const QString &label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    bool isTappable() const { return bool(m_onTap); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void nextCheckState() override {}

private:
    QString m_label;
    int m_votes;
    int m_total;
    bool m_selected;
    std::function<void()> m_onTap;
};

} // namespace nestova
