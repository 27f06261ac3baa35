/*
 * Shows a modal message box titled after the running executable.
 */
#include "toolkit/MessageBox.h"

#include "toolkit/LineBreaks.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

void MessageBox::showMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(
        QMessageBox::NoIcon, applicationTitle(), LineBreaks::toLineFeeds(text), QMessageBox::Ok, parent);
    // exec() runs its own event loop, so timers and other events still arrive before it returns.
    box.exec();
}

QString MessageBox::applicationTitle()
{
    return QFileInfo(QApplication::applicationFilePath()).completeBaseName();
}
