/*
 * Adds time stamping to a plain text editor: F5 and the context menu both lead to insertStamp(),
 * which reads the replaceable clock anew each time.
 */
#include "toolkit/NoteEditor.h"

#include "journal/store/StartStamp.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

NoteEditor::NoteEditor(QWidget* parent)
    : QPlainTextEdit(parent)
    , clock_([] { return std::time(nullptr); })
{
}

QString NoteEditor::stampText() const
{
    return QString::fromStdString(journal::StartStamp::at(clock_()).text());
}

void NoteEditor::insertStamp()
{
    // Read-only mode stops the user's typing but not insertPlainText(), hence the check; a
    // selection is replaced.
    if (!isReadOnly())
        insertPlainText(stampText());
}

void NoteEditor::keyPressEvent(QKeyEvent* event)
{
    // F5 with a modifier, or while read-only, goes on to the base class.
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier && !isReadOnly()) {
        insertStamp();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void NoteEditor::contextMenuEvent(QContextMenuEvent* event)
{
    // The caller owns this menu, and the menu owns the stamp action, so both go on return.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (!isReadOnly()) {
        // Null if the menu is empty; insertAction() then appends.
        QAction* first = menu->actions().value(0);
        QAction* stamp = new QAction(tr("Insert date and time"), menu.get());
        stamp->setShortcut(Qt::Key_F5);
        connect(stamp, &QAction::triggered, this, &NoteEditor::insertStamp);
        menu->insertAction(first, stamp);
        menu->insertSeparator(first);
    }
    menu->exec(event->globalPos());
}
