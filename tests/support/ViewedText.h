#pragma once

#include "journal/read/JournalIndex.h"
#include "journal/store/JournalFile.h"

#include <string>

// The journal's text as "view" reads it: the descriptor the command hands over, read and
// indexed to the end, up to the first Ctrl-Z.
inline std::string viewedText(journal::JournalFile file)
{
    journal::JournalIndex index(std::move(file).releaseForReading());
    while (!index.loadSome(journal::JournalIndex::sliceBytes)) { }
    std::string text(static_cast<std::size_t>(index.textEnd()), '\0');
    text.resize(index.source().readAt(0, text.data(), text.size()));
    return text;
}
