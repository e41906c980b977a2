/*
 * Holds one fixed list of town names and hands out the same object to every caller.
 */
#include "app/utils/selectable_cities.h"

namespace nestova {

const QStringList &selectableCities()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers need no copy. Nothing sorts the list: the order written here is the order
    // returned, and Murehwa stands before Murambinda, so a binary search by name could miss an
    // entry. Since the name itself is what is stored, respelling a town here leaves cities stored
    // under the old spelling without an equal entry.
    static const QStringList list{
        QStringLiteral("Banket"),       QStringLiteral("Beitbridge"),  QStringLiteral("Bindura"),
        QStringLiteral("Bulawayo"),     QStringLiteral("Chegutu"),     QStringLiteral("Chinhoyi"),
        QStringLiteral("Chipinge"),     QStringLiteral("Chiredzi"),    QStringLiteral("Chirundu"),
        QStringLiteral("Chitungwiza"),  QStringLiteral("Chivhu"),      QStringLiteral("Epworth"),
        QStringLiteral("Filabusi"),     QStringLiteral("Gokwe"),       QStringLiteral("Gwanda"),
        QStringLiteral("Gweru"),        QStringLiteral("Harare"),      QStringLiteral("Hwange"),
        QStringLiteral("Kadoma"),       QStringLiteral("Kariba"),      QStringLiteral("Karoi"),
        QStringLiteral("Kwekwe"),       QStringLiteral("Lupane"),      QStringLiteral("Macheke"),
        QStringLiteral("Marondera"),    QStringLiteral("Masvingo"),    QStringLiteral("Mazowe"),
        QStringLiteral("Mhangura"),     QStringLiteral("Mount Darwin"), QStringLiteral("Murehwa"),
        QStringLiteral("Murambinda"),   QStringLiteral("Mutare"),      QStringLiteral("Mutoko"),
        QStringLiteral("Mvuma"),        QStringLiteral("Norton"),      QStringLiteral("Nyamandlovu"),
        QStringLiteral("Nyanga"),       QStringLiteral("Plumtree"),    QStringLiteral("Redcliff"),
        QStringLiteral("Rusape"),       QStringLiteral("Ruwa"),        QStringLiteral("Shamva"),
        QStringLiteral("Shangani"),     QStringLiteral("Shurugwi"),    QStringLiteral("Victoria Falls"),
        QStringLiteral("Zvishavane"),
    };
    return list;
}

} // namespace nestova
