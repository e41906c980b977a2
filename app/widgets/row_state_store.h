#pragma once

#include <QHash>
#include <QString>
#include <any>

namespace nestova {

// Per-row state that must outlive the recycled row widgets showing it (a player's position, a
// vote, an expanded text), kept by row id.
class RowStateStore {
public:
    // The state of `id` as T, made with T{} when absent or of another type.
    template<class T>
    T &get(const QString &id)
    {
        std::any &slot = m_states[id];
        if (!slot.has_value() || slot.type() != typeid(T))
            slot.emplace<T>();
        return *std::any_cast<T>(&slot);
    }
    // The state of `id` if it holds a T, else null.
    template<class T>
    const T *find(const QString &id) const
    {
        const auto it = m_states.constFind(id);
        return it == m_states.cend() ? nullptr : std::any_cast<T>(&*it);
    }
    void drop(const QString &id) { m_states.remove(id); }
    void clear() { m_states.clear(); }
    bool contains(const QString &id) const { return m_states.contains(id); }

private:
    QHash<QString, std::any> m_states;
};

} // namespace nestova
