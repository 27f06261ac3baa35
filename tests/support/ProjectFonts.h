#pragma once

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>

// The families of the only fonts the tests lay out text with (tests/fonts/fonts.conf.in, set by
// ctest through FONTCONFIG_FILE). A suite that measures text checks them first, so that a run
// with the machine's own fonts fails at once, with this list, instead of by a pixel somewhere.
inline QStringList projectFontFamilies()
{
    // Qt adds the generic names as families of their own.
    return { QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("DejaVu Serif"), QStringLiteral("Monospace"), QStringLiteral("Sans Serif"),
        QStringLiteral("Serif"), QStringLiteral("Symbola"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("WenQuanYi Micro Hei Mono") };
}

// In alphabetical order, as projectFontFamilies() lists them.
inline QStringList installedFontFamilies()
{
    QStringList families = QFontDatabase::families();
    std::sort(families.begin(), families.end());
    return families;
}
