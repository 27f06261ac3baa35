#include "toolkit/ErrorDialog.h"

#include "toolkit/LineBreaks.h"
#include "toolkit/MessageBox.h"

#include "journal/base/FileDescriptor.h"

#include <QApplication>
#include <QMessageBox>

#include <array>
#include <fcntl.h>

namespace {

// What a box needs on a real X server, with some to spare.
std::array<journal::FileDescriptor, 4> reserve;
bool reserving = false;

void takeReserve()
{
    if (!reserving)
        return;
    for (auto& descriptor : reserve) {
        if (!descriptor.isOpen())
            descriptor = journal::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
}

void freeReserve()
{
    for (auto& descriptor : reserve)
        descriptor = journal::FileDescriptor();
}

} // namespace

void ErrorDialog::reserveDescriptors()
{
    reserving = true;
    takeReserve();
}

bool ErrorDialog::ask(const QString& message)
{
    freeReserve();
    const bool carryOn = showBox(message);
    // Taken again only now: what the box opened is closed by the time it is gone.
    takeReserve();
    return carryOn;
}

bool ErrorDialog::showBox(const QString& message)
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
