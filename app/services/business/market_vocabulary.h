#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace nestova {

// (key, label) pairs in the order the forms offer them.
using MarketLabels = QList<QPair<QString, QString>>;

// The label of `key` in `labels`, or none when the table lacks the key.
std::optional<QString> marketLabelOf(const MarketLabels &labels, const QString &key);

// The twelve item categories; "services" marks a service.
const MarketLabels &marketCategoryLabels();
// The subcategories of every item category, in the order of the categories. Every category has
// "other"; a key may stand under two categories with a label of its own in each.
const QList<QPair<QString, MarketLabels>> &marketSubcategoryLabels();
// The subcategories of one category; none for a category that is not in the table.
const MarketLabels *marketSubcategoriesOf(const QString &category);
// The conditions of an item that has one (see marketNeedsCondition).
const MarketLabels &marketConditionLabels();
// Who a clothing item is for.
const MarketLabels &marketAudienceLabels();
// The store categories: a vocabulary of their own, in the order of the store editor.
const MarketLabels &storeCategoryLabels();

// Whether an item of `category` states a condition: not services, food or groceries, which carry
// "not_applicable"; every other text does (unknown keys too).
bool marketNeedsCondition(const QString &category);

} // namespace nestova
