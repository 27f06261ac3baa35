#pragma once

#include <QString>

// The box that reports an error which left an event handler.
class ErrorDialog {
public:
    // Shows the box; true when the user chose OK and the program should carry on.
    static bool ask(const QString& message);

    // Sets descriptors aside for the box. An error may well be "Too many open files", and the
    // box needs descriptors of its own to show on an X server (its window's shared-memory
    // buffer); without them it would wait for the server forever. ask() frees them while the
    // box is up and takes them again after. Called once at start-up.
    static void reserveDescriptors();

    // The box's text, with the classic toolkit's CR line breaks.
    static QString textFor(const QString& message);

private:
    static bool showBox(const QString& message);
};
