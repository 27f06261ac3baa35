/*
 * Normalises breaks to LF first, then expands each LF, so text already in CR LF isn't doubled.
 */
#include "toolkit/LineBreaks.h"

namespace LineBreaks {

QString toLineFeeds(const QString& text)
{
    QString lines = text;
    // Pairs go first: otherwise "\r\n" would become two line feeds.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

QString toCrLf(const QString& text)
{
    return toLineFeeds(text).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

} // namespace LineBreaks
