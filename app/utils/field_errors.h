#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace nestova {

// Field errors of a form, keyed by field path, in the order the server gave them. Setting a
// path again replaces its text and keeps its place.
class FieldErrors {
public:
    void insert(const QString &path, const QString &text);
    QString value(const QString &path) const;
    bool contains(const QString &path) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    const QList<QPair<QString, QString>> &entries() const { return m_entries; }
    bool operator==(const FieldErrors &other) const { return m_entries == other.m_entries; }

private:
    QList<QPair<QString, QString>> m_entries;
};

} // namespace nestova
