#pragma once

#include <QString>

// The classic toolkit's texts break lines with CR LF (and its message boxes with a lone CR);
// Qt's with LF. These convert, treating CR LF, a lone CR and a lone LF each as one break.
namespace LineBreaks {

QString toLineFeeds(const QString& text);
QString toCrLf(const QString& text);

} // namespace LineBreaks
