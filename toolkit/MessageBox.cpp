#include "toolkit/MessageBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

void MessageBox::showMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), displayText(text), QMessageBox::Ok, parent);
    box.exec();
}

QString MessageBox::displayText(const QString& text)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

QString MessageBox::applicationTitle()
{
    return QFileInfo(QApplication::applicationFilePath()).completeBaseName();
}
