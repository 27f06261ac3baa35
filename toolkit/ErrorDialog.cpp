#include "toolkit/ErrorDialog.h"

#include "toolkit/LineBreaks.h"
#include "toolkit/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

bool ErrorDialog::ask(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, MessageBox::applicationTitle(),
        LineBreaks::toLineFeeds(textFor(message)), QMessageBox::Ok | QMessageBox::Cancel,
        QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    // Closing the box by its frame counts as the escape button, so only OK carries on.
    return box.exec() == QMessageBox::Ok;
}

QString ErrorDialog::textFor(const QString& message)
{
    QString text = message;
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text
        + QStringLiteral(
            "\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.");
}
