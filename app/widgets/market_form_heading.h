#pragma once

#include <QWidget>
#include <optional>

class QLabel;

namespace nestova {

// The heading that opens a section of a market form: a divider, the title (semi-bold, in the
// title style) and, when given, a muted subtitle 4 below it; 12 above and 16 below the block.
class MarketFormHeading : public QWidget {
    Q_OBJECT
public:
    explicit MarketFormHeading(const QString &title, std::optional<QString> subtitle = std::nullopt,
                               QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    // Null without a subtitle.
    QLabel *subtitleLabel() const { return m_subtitle; }

private:
    QLabel *m_title;
    QLabel *m_subtitle = nullptr;
};

} // namespace nestova
