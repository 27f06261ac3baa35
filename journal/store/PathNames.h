#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace journal {

// Puts the names of `path` in front of those still to walk, in order; empty names and "."
// take no step. A walk that meets a link pushes the link's target the same way.
inline void pushPathNames(std::deque<std::string>& names, std::string_view path)
{
    std::deque<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    names.insert(names.begin(), parts.begin(), parts.end());
}

} // namespace journal
