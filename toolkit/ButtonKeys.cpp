/*
 * Turns a plain Return or Enter on a watched button into a click, through an event filter.
 */
#include "toolkit/ButtonKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>

void ButtonKeys::install(QAbstractButton* button) { button->installEventFilter(new ButtonKeys(button)); }

bool ButtonKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter carries this flag; other modifiers leave the key to the button.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || modifiers != Qt::NoModifier)
        return false;
    auto* button = static_cast<QAbstractButton*>(watched);
    if (button->isEnabled())
        button->click();
    // A disabled button swallows the key too.
    return true;
}
