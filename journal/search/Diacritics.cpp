/*
 * Looks up base letters and marks by binary search in sorted tables, and gathers the letters that
 * share a base.
 */
#include "journal/search/Diacritics.h"

#include <algorithm>

namespace journal {

char32_t Diacritics::baseBeyondLatin1(char32_t c) noexcept
{
    const auto found = std::lower_bound(baseTable.begin(), baseTable.end(), c,
        [](const Base& entry, char32_t code) { return entry.code < code; });
    return found != baseTable.end() && found->code == c ? found->base : c;
}

bool Diacritics::isMarkBeyondLatin1(char32_t c) noexcept
{
    // Finds the first range not wholly below c; it holds c only if it also starts at or before c.
    const auto found = std::lower_bound(markTable.begin(), markTable.end(), c,
        [](const Range& range, char32_t code) { return range.last < code; });
    return found != markTable.end() && found->first <= c;
}

std::vector<char32_t> Diacritics::composedFrom(char32_t base)
{
    std::vector<char32_t> codes { base };
    // The table is ordered by code, not by base, so every entry is compared.
    for (const Base& entry : baseTable) {
        if (entry.base == base)
            codes.push_back(entry.code);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace journal
