#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/widgets/app_scaffold.h"

class QPushButton;

namespace nestova {

class AccommodationApi;
class BusyAction;
class FormState;
class FreelanceTextField;

// The editor of the signed-in user's freelancer profile: headline, skills (typed, or chosen in
// the skills browser), about and availability. Closes with true after a save.
class FreelanceProfileEditor : public AppScaffold {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 600;
    static constexpr int kMaxSkills = 240;
    static const QStringList &builtInSkills();

    FreelanceProfileEditor(std::shared_ptr<AccommodationApi> api, QJsonObject profile, QWidget *parent = nullptr);
    ~FreelanceProfileEditor() override;

    QCoro::Task<> save();
    QCoro::Task<> browseSkills();
    QCoro::Task<QStringList> loadSkills();

    FreelanceTextField *field(const QString &key) const;
    FreelanceTextField *skillsField() const { return m_skills; }
    QPushButton *browseButton() const { return m_browse; }
    QPushButton *saveButton() const { return m_save; }
    bool saving() const;
    const QHash<QString, QString> &fields() const { return m_fields; }

private:
    FreelanceTextField *field(const QString &key, const QString &label, const QString &hint, int minimum, int maximum,
                              int lines = 1);
    void redraw();
    QCoro::Task<> send();

    std::shared_ptr<AccommodationApi> m_api;
    FormState *m_form;
    QHash<QString, QString> m_fields;
    QHash<QString, FreelanceTextField *> m_inputs;
    FreelanceTextField *m_skills = nullptr;
    QPushButton *m_browse = nullptr;
    QPushButton *m_save = nullptr;
    BusyAction *m_saving;
};

// The skills browser's list: an insertion-ordered selection keyed by lower case, the server's
// and the built-in skills offered after it, narrowed by a query.
class FreelanceSkillPicker {
public:
    struct Entry {
        QString key;
        QString text;
        bool ticked = false;
        bool enabled = true;
    };

    explicit FreelanceSkillPicker(const QString &skillsText);

    void setServerSkills(std::optional<QStringList> skills) { m_server = std::move(skills); }
    bool serverLoaded() const { return m_server.has_value(); }
    void setQuery(const QString &typed) { m_query = typed.trimmed().toLower(); }
    // The rows to show now, sorted by key.
    QList<Entry> entries() const;
    void toggle(const QString &key, const QString &text);
    // "Done": the selected texts in selection order.
    QString result() const;

private:
    QList<QPair<QString, QString>> m_selection;
    std::optional<QStringList> m_server;
    QString m_query;
};

} // namespace nestova
