#include "toolkit/ErrorDialog.h"
#include "ui/Unit1.h"

#include <QApplication>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Qt aborts with a screenful of plugin advice when no display answers; say it in one line.
bool hasDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string_view(platform).substr(0, 3) != "xcb"
        && std::string_view(platform).substr(0, 7) != "wayland")
        return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// A DISPLAY that names no X server that answers would make Qt abort the same way: ask the
// server once, when Qt is going to use X.
bool xServerAnswers()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool x11
        = platform && *platform ? std::string_view(platform).substr(0, 3) == "xcb" : !(wayland && *wayland);
    if (!x11)
        return true;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!hasDisplay()) {
        std::fputs("quillomat: no display to show the window on (DISPLAY is not set)\n", stderr);
        return 1;
    }
    if (!xServerAnswers()) {
        std::fprintf(stderr, "quillomat: no display to show the window on (DISPLAY=%s does not answer)\n",
            std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    // Under a file-size limit a write must fail (and the journal be rolled back), not kill
    // the program halfway through an entry.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    ErrorDialog::reserveDescriptors();
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Quillomat"));
    TForm1 form;
    Form1 = &form;
    form.show();
    return QApplication::exec();
}
