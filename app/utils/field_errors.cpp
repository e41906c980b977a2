/*
 * Keeps form errors in a list searched from the front, so lookups are linear and first insertion
 * fixes the order.
 */
#include "app/utils/field_errors.h"

namespace nestova {

void FieldErrors::insert(const QString &path, const QString &text)
{
    for (auto &entry : m_entries) {
        if (entry.first == path) {
            entry.second = text;
            return;
        }
    }
    m_entries.append({path, text});
}

QString FieldErrors::value(const QString &path) const
{
    for (const auto &entry : m_entries)
        if (entry.first == path)
            return entry.second;
    // Empty also for a path stored with empty text; contains() tells the two apart.
    return {};
}

bool FieldErrors::contains(const QString &path) const
{
    for (const auto &entry : m_entries)
        if (entry.first == path)
            return true;
    return false;
}

} // namespace nestova
