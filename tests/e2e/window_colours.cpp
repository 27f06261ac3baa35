// Prints how many different colours an X11 window shows: one for a window that was mapped but
// never painted (only its background), many for a box with its icon, text and buttons.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <set>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: window_colours WINDOW_ID\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("window_colours: cannot open the display\n", stderr);
        return 1;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes)) {
        std::fputs("window_colours: no such window\n", stderr);
        return 1;
    }
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        std::fputs("window_colours: cannot read the window\n", stderr);
        return 1;
    }
    std::set<unsigned long> colours;
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x)
            colours.insert(XGetPixel(image, x, y));
    }
    std::printf("%zu\n", colours.size());
    XDestroyImage(image);
    XCloseDisplay(display);
    return 0;
}
