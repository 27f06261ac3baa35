#include "journal/search/CaseFolding.h"

#include <algorithm>

namespace journal {

char32_t CaseFolding::foldBeyondAscii(char32_t c) noexcept
{
    const auto after = std::upper_bound(
        table.begin(), table.end(), c, [](char32_t code, const Run& run) { return code < run.first; });
    if (after == table.begin())
        return c;
    const Run& run = *(after - 1);
    if (c > run.last || (c - run.first) % run.stride != 0)
        return c;
    return static_cast<char32_t>(static_cast<std::int32_t>(c) + run.delta);
}

std::vector<char32_t> CaseFolding::variants(char32_t c)
{
    const char32_t folded = fold(c);
    std::vector<char32_t> found { folded };
    // The table maps to a folded code point from each of its other forms; a few hundred runs
    // are walked once per query character, which costs nothing next to reading a journal.
    for (const Run& run : table) {
        for (char32_t code = run.first; code <= run.last; code += run.stride) {
            if (static_cast<char32_t>(static_cast<std::int32_t>(code) + run.delta) == folded)
                found.push_back(code);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

} // namespace journal
