#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>

class QToolButton;

namespace nestova {

class AccommodationApi;

// The Explore icon of the profile header. Each time it is built it asks the server's
// capabilities and shows itself only when they enable Explore (`enabled` is the boolean true);
// until then, and after a failure, it takes no space.
class ExpansionEntry : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTooltip = QStringLiteral("Explore Nestova");

    explicit ExpansionEntry(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);

    QCoro::Task<> load();
    // Opens ExploreScreen.
    void open();

    // The icon button, or null while the entry shows nothing.
    QToolButton *button() const { return m_button; }

Q_SIGNALS:
    void loaded();

protected:

private:
    // The icon in the app bar's colour of the theme in force.
    void paintIcon();

    std::shared_ptr<AccommodationApi> m_api;
    QToolButton *m_button = nullptr;
};

} // namespace nestova
