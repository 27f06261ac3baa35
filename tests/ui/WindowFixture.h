#pragma once

#include "tests/support/ScratchDirectory.h"
#include "tests/support/TimeZone.h"
#include "toolkit/TMemo.h"
#include "ui/Unit1.h"

#include <QMessageBox>
#include <QPushButton>

#include <ctime>
#include <functional>

// Friday 15 June 2012, 09:05 UTC: the start of every run in the window tests.
inline constexpr std::time_t startOfRun = 1339751100;

// What every window test runs in: an empty working directory of its own, in UTC.
struct TestEnvironment {
    ScratchDirectory scratch;
    TimeZone utc { "UTC0" };
};

// Waits for the next modal message box and hands it to answer(), which must close it. Returns
// at once: the box is answered from inside the event loop the box itself runs.
void whenBoxShows(std::function<void(QMessageBox*)> answer);

// The text of the error or message box that shows while action() runs, answered with OK
// (Return); empty when none showed.
QString boxTextDuring(const std::function<void()>& action);

// The main window, shown and active, with its controls found by their design names.
class Window {
public:
    Window();

    template <typename T> T* control(const char* name) { return form.findChild<T*>(QLatin1String(name)); }
    TMemo* memo() { return control<TMemo>("Memo1"); }
    QPushButton* button(const char* name) { return control<QPushButton>(name); }
    void click(const char* name);
    // Typed key by key; characters beyond Latin-1 arrive as a keyboard layout sends them.
    void type(const QString& text);

    TForm1 form;
};
