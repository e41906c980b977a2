#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

namespace nestova {

class AppScaffold;
class ScreenBase;

// The licences of the libraries and fonts that the client ships with, under a header with the
// application's name and version. Choosing a package opens the texts of its licences.
class LicencePage : public QWidget {
    Q_OBJECT
public:
    struct Licence {
        QString notice; // the copyright lines
        QString text;
    };
    struct Package {
        QString name;
        QList<Licence> licences;
    };

    static inline const QString kIndexKey = QStringLiteral("licences/licences.json");

    // The packages from the built-in assets, in the order listed there.
    static QCoro::Task<QList<Package>> loadPackages();

    explicit LicencePage(QString applicationName, QString version = {}, QWidget *parent = nullptr);

    QCoro::Task<> load();
    // Opens the licence texts of one package.
    QCoro::Task<> openPackage(int index);

    const std::optional<QList<Package>> &packages() const { return m_packages; }
    const std::optional<QString> &error() const { return m_error; }
    AppScaffold *scaffold() const { return m_scaffold; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *versionLabel() const { return m_version; }
    QList<QPushButton *> packageRows() const;

private:
    void rebuildList();

    std::optional<QList<Package>> m_packages;
    std::optional<QString> m_error;
    AppScaffold *m_scaffold;
    QLabel *m_name;
    QLabel *m_version;
    // The placeholder while loading, the failure, or the packages.
    ScreenBase *m_list;
};

} // namespace nestova
