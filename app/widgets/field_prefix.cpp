#include "app/widgets/field_prefix.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace nestova {

namespace {

// Room between the prefix and the first typed character.
constexpr int kPrefixGap = 4;

// Keeps the prefix at the start of the field's text area, and that area clear of the prefix,
// whenever the field's size, font or style changes.
class PrefixPlacer final : public QObject {
public:
    PrefixPlacer(QLineEdit *field, QLabel *label)
        : QObject(field), m_field(field), m_label(label)
    {
        field->installEventFilter(this);
        place();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::PolishRequest:
        case QEvent::Polish:
            place();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void place()
    {
        m_label->setFont(m_field->font());
        const int width = m_label->fontMetrics().horizontalAdvance(m_label->text());
        QMargins margins = m_field->textMargins();
        margins.setLeft(width + kPrefixGap);
        m_field->setTextMargins(margins);
        // The area the style gives the text before our margin; the line edit itself keeps two
        // more pixels on each side of its text.
        QStyleOptionFrame option;
        option.initFrom(m_field);
        option.rect = m_field->rect();
        option.lineWidth = m_field->hasFrame() ? m_field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_field) : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        const QRect area = m_field->style()->subElementRect(QStyle::SE_LineEditContents, &option, m_field);
        const int height = m_label->fontMetrics().height();
        m_label->setGeometry(area.left() + 2, area.top() + (area.height() - height) / 2, width, height);
    }

    QLineEdit *m_field;
    QLabel *m_label;
};

} // namespace

QLabel *addFieldPrefix(QLineEdit *field, const QString &text)
{
    auto *label = new QLabel(text, field);
    label->setObjectName(QStringLiteral("fieldPrefix"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setProperty("role", "fieldPrefix");
    new PrefixPlacer(field, label);
    return label;
}

} // namespace nestova
