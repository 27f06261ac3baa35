#pragma once

#include <QString>

// The box that reports an error which left an event handler.
class ErrorDialog {
public:
    // Shows the box; true when the user chose OK and the program should carry on.
    static bool ask(const QString& message);

    // The box's text, with the classic toolkit's CR line breaks.
    static QString textFor(const QString& message);
};
