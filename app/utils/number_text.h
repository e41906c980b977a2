#pragma once

#include <QString>

namespace nestova {

// A real number as the server reads it: the shortest decimal text that reads back to the same
// number, never with an exponent, and always with a fraction (250 is "250.0", 99.5 is "99.5").
QString decimalText(double number);

// A count with its noun, singular for exactly one: "1 follower", "0 followers", "12 followers".
QString countedText(qint64 count, const QString &singular, const QString &plural);

// An amount with exactly two decimals, rounded, without group separators: 1234.5 is "1234.50".
QString twoDecimalText(double amount);

} // namespace nestova
