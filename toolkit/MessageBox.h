#pragma once

#include <QString>

class QWidget;

// Message boxes in the classic toolkit's terms: a carriage return starts a new line.
class MessageBox {
public:
    // Shows text in a plain modal box with a single OK button and waits until it is closed.
    static void showMessage(QWidget* parent, const QString& text);

    // The executable's file name without its directory and last extension, the title the
    // program's boxes carry since it sets no other.
    static QString applicationTitle();
};
