#pragma once

#include <QObject>

class QAbstractButton;

// Return and keypad Enter press a focused button, as Space does, for those who use the
// keyboard. Qt's buttons take Return only as a dialog's default button; making them "auto
// default" would change how some styles draw them, so the keys are watched instead.
class ButtonKeys : public QObject {
    Q_OBJECT

public:
    // Watches the button; the watcher belongs to it.
    static void install(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
