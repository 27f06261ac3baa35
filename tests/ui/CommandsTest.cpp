/*
 * Drives the main window through its buttons and keys and checks the font size, the focus, the
 * about box, the accessible names, saving, the time stamp and the icon. A test builds its own
 * Window inside the environment that init() has set up, acts on it, then reads the memo, its inner
 * editor or the bytes of MyNotes.txt. The window runs on a fixed clock, so the expected stamps are
 * plain literals. A message box blocks the click that opens it, so its answer has to be armed
 * before that click.
 */
#include "tests/ui/WindowFixture.h"
#include "toolkit/TLabel.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QtTest>

#include <map>

namespace {

// The editor's starting size in points: the whole number nearest to 16 x 72 / dpi.
int startingPoints(int dpi)
{
    // At 96 dpi 16 pixels are exactly 12 points; at 120 dpi they are 9.6, so 10.
    static const std::map<int, int> table = { { 96, 12 }, { 120, 10 }, { 144, 8 }, { 192, 6 } };
    const auto found = table.find(dpi);
    // A dpi outside the table gives -1000, which is no real starting size, so the comparison fails
    // there instead of passing unchecked.
    return found == table.end() ? -1000 : found->second;
}

} // namespace

class CommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init() before and cleanup() after each test function and each data row, so
    // every run gets an environment of its own. A test's Window is a local and is gone before
    // cleanup() destroys the environment.
    void init() { environment_.emplace(); }
    void cleanup() { environment_.reset(); }

    void theEditorStartsAtTheDesignedHeight()
    {
        Window w;
        const int dpi = w.memo()->logicalDpiY();
        QCOMPARE(w.memo()->fontSize(), startingPoints(dpi));
        // Pixels are checked apart from points because the two need not agree at the start: at 120
        // dpi 10 points come to 16.7 pixels, yet the editor must show 16.
        QCOMPARE(w.memo()->editor()->fontInfo().pixelSize(), 16);
    }

    void plusAndMinusStepOnePointAndComeBack()
    {
        Window w;
        TMemo* memo = w.memo();
        const int dpi = memo->logicalDpiY();
        const int start = memo->fontSize();
        const QFont labelFont = w.control<TLabel>("Label1")->font();
        const QFont buttonFont = w.button("Button1")->font();
        // From 12 points this goes 13, 14, 15, and the loop after it goes 14, 13, 12.
        for (int step = 1; step <= 3; ++step) {
            w.button("Button2")->click();
            QCOMPARE(memo->fontSize(), start + step);
            QCOMPARE(memo->editor()->fontInfo().pixelSize(), TMemo::pixelsForPoints(start + step, dpi));
        }
        for (int step = 2; step >= 0; --step) {
            w.button("Button3")->click();
            QCOMPARE(memo->fontSize(), start + step);
        }
        // Back at the starting size, now shown at what the points give on this screen.
        QCOMPARE(memo->editor()->fontInfo().pixelSize(), TMemo::pixelsForPoints(start, dpi));
        // The two size buttons act on the memo alone; the fonts of the window's other controls
        // must not follow.
        QCOMPARE(w.control<TLabel>("Label1")->font(), labelFont);
        QCOMPARE(w.button("Button1")->font(), buttonFont);
    }

    void minusPassesZeroAndNegativeSizesAndPlusClimbsBack()
    {
        // Turns any warning into a test failure. Qt warns when a font is given a size of zero or
        // less, so such a size must never reach QFont. It is set before the window is built, which
        // covers construction too.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        Window w;
        TMemo* memo = w.memo();
        const int start = memo->fontSize();
        // With a start of 12 this is 15 clicks, from 11 down to -3. The count itself is not
        // clamped: from 0 down only the drawn size stops, at smallestLegiblePixels.
        for (int size = start - 1; size >= -3; --size) {
            w.button("Button3")->click();
            QCOMPARE(memo->fontSize(), size);
            if (size <= 0)
                QCOMPARE(memo->editor()->fontInfo().pixelSize(), TMemo::smallestLegiblePixels);
        }
        w.type(QStringLiteral("still usable"));
        QCOMPARE(memo->text(), QStringLiteral("still usable"));
        // Plus needs as many clicks as minus took: 15 again, from -2 up to 12.
        for (int size = -2; size <= start; ++size) {
            w.button("Button2")->click();
            QCOMPARE(memo->fontSize(), size);
        }
        QCOMPARE(memo->editor()->fontInfo().pixelSize(), TMemo::pixelsForPoints(start, memo->logicalDpiY()));
    }

    void theSizeStaysAcrossViewAndCloseview()
    {
        writeFileBytes("MyNotes.txt", "2012-6-15(friday)9:5  Buy milk\r\n");
        Window w;
        const int start = w.memo()->fontSize();
        w.click("Button2");
        w.click("Button2");
        const int pixels = w.memo()->editor()->fontInfo().pixelSize();
        // Opening the view must neither reset the count nor redraw the hidden editor at another
        // size. The minus click that follows is made while viewing and must still hold after
        // closeview.
        w.click("Button5");
        QCOMPARE(w.memo()->fontSize(), start + 2);
        QCOMPARE(w.memo()->editor()->fontInfo().pixelSize(), pixels);
        w.click("Button3");
        QCOMPARE(w.memo()->fontSize(), start + 1);
        w.click("Button5");
        QCOMPARE(w.memo()->fontSize(), start + 1);
        QVERIFY(w.memo()->wordWrap());
    }

    void noCommandMovesTheFocus()
    {
        Window w;
        w.type(QStringLiteral("typed"));
        // Armed before the loop because the click on Button4 does not return until the box is
        // closed. The handler simply keeps waiting through the first two buttons, which open no
        // box.
        whenBoxShows([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        for (const char* name : { "Button2", "Button3", "Button4" }) {
            w.button(name)->click();
            // The window's own focus: while the about box is up, the box has the keyboard.
            QCOMPARE(w.form.focusWidget(), w.memo()->editor());
        }
        // From the keyboard: the focused button keeps the focus.
        QApplication::setActiveWindow(&w.form);
        // Activation arrives through the event loop, and QApplication::focusWidget() reports a
        // widget only while its window is active.
        QVERIFY(QTest::qWaitForWindowActive(&w.form));
        w.button("Button2")->setFocus();
        const int size = w.memo()->fontSize();
        QTest::keyClick(w.button("Button2"), Qt::Key_Space);
        QCOMPARE(w.memo()->fontSize(), size + 1);
        QCOMPARE(QApplication::focusWidget(), w.button("Button2"));
        QCOMPARE(w.memo()->text(), QStringLiteral("typed"));
    }

    void aboutShowsFiveLinesWithOneOkButton()
    {
        // The constant separates its lines with CR; the box must show the same five lines
        // separated with LF.
        QCOMPARE(TForm1::aboutText.toUtf8(),
            QByteArray(
                "Quillomat\rprogrammer: Harrowmede\remail: quillomat@example.org\r2012-june\rversion: 2.0"));
        Window w;
        w.type(QStringLiteral("kept"));
        QString text;
        QMessageBox::StandardButtons buttons;
        int buttonCount = 0;
        bool modal = false;
        // Only copies values out. A QCOMPARE that failed in here would leave the lambda before the
        // click on OK, and the box would stay open.
        whenBoxShows([&](QMessageBox* box) {
            text = box->text();
            buttons = box->standardButtons();
            buttonCount = static_cast<int>(box->buttons().size());
            modal = box->isModal();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        w.button("Button4")->click();
        QCOMPARE(text,
            QStringLiteral(
                "Quillomat\nprogrammer: Harrowmede\nemail: quillomat@example.org\n2012-june\nversion: 2.0"));
        QCOMPARE(buttons, QMessageBox::Ok);
        QCOMPARE(buttonCount, 1);
        QVERIFY(modal);
        QCOMPARE(w.memo()->text(), QStringLiteral("kept"));
    }

    void screenReadersHearWhatEachControlDoes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("words");
        QTest::newRow("Save") << "Button1"
                              << "Save"
                              << "Save note";
        QTest::newRow("+") << "Button2"
                           << "+"
                           << "Larger font";
        QTest::newRow("-") << "Button3"
                           << "-"
                           << "Smaller font";
        QTest::newRow("?") << "Button4"
                           << "?"
                           << "About Quillomat";
        QTest::newRow("view") << "Button5"
                              << "view"
                              << "View journal";
    }
    void screenReadersHearWhatEachControlDoes()
    {
        // Each row finds a button by object name. The spoken words must equal the tool tip, while
        // the caption stays the short sign on the button.
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, words);
        Window w;
        auto* button = w.form.findChild<QPushButton*>(name);
        QCOMPARE(button->text(), caption);
        QCOMPARE(button->accessibleName(), words);
        QCOMPARE(button->toolTip(), words);
        QCOMPARE(w.memo()->accessibleName(), QStringLiteral("Note"));
        QCOMPARE(w.memo()->editor()->accessibleName(), QStringLiteral("Note"));
    }

    void theViewButtonAndEditorAreRenamedWhileViewing()
    {
        Window w;
        w.click("Button5");
        QCOMPARE(w.button("Button5")->text(), QStringLiteral("closeview"));
        QCOMPARE(w.button("Button5")->accessibleName(), QStringLiteral("Close view"));
        QCOMPARE(w.button("Button5")->toolTip(), QStringLiteral("Close view"));
        QCOMPARE(w.memo()->editor()->accessibleName(), QStringLiteral("Journal"));
        // The second click must undo the renaming, for the button as well as for the editor.
        w.click("Button5");
        QCOMPARE(w.button("Button5")->accessibleName(), QStringLiteral("View journal"));
        QCOMPARE(w.memo()->editor()->accessibleName(), QStringLiteral("Note"));
    }

    void ctrlSSavesWhileEditingAndDoesNothingWhileViewing()
    {
        Window w;
        w.type(QStringLiteral("Buy milk"));
        QTest::keyClick(w.memo()->editor(), Qt::Key_S, Qt::ControlModifier);
        // The saved entry is the stamp, two spaces, the note and CR LF. Month and minute are not
        // padded: 6 and 5, not 06 and 05.
        const std::string saved = "2012-6-15(friday)9:5  Buy milk\r\n";
        QCOMPARE(fileBytes("MyNotes.txt"), saved);
        QCOMPARE(w.memo()->text(), QString());

        // Return still breaks the line.
        w.type(QStringLiteral("a"));
        QTest::keyClick(w.memo()->editor(), Qt::Key_Return);
        QCOMPARE(w.memo()->text(), QStringLiteral("a\r\n"));

        // The note "a" is still unsaved here, so a save that got through would add a second entry
        // to the file.
        w.click("Button5");
        QTest::keyClick(w.memo()->editor(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(fileBytes("MyNotes.txt"), saved);
    }

    void returnAndKeypadEnterPressTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        // The keypad key arrives with KeypadModifier set, so a plain test for "no modifiers" would
        // wrongly turn it away.
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void returnAndKeypadEnterPressTheFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        const auto press = [&](QWidget* widget) {
            QTest::keyClick(widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        };
        Window w;
        w.type(QStringLiteral("Buy milk"));
        QPushButton* save = w.button("Button1");
        save->setFocus();
        QCOMPARE(QApplication::focusWidget(), save);
        press(save);
        QCOMPARE(fileBytes("MyNotes.txt"), std::string("2012-6-15(friday)9:5  Buy milk\r\n"));
        QCOMPARE(w.memo()->text(), QString());

        // Plus and then minus bring the size back to where it was, which shows that one key press
        // is exactly one step.
        const int points = w.memo()->fontSize();
        w.button("Button2")->setFocus();
        press(w.button("Button2"));
        QCOMPARE(w.memo()->fontSize(), points + 1);
        w.button("Button3")->setFocus();
        press(w.button("Button3"));
        QCOMPARE(w.memo()->fontSize(), points);

        // boxTextDuring() closes the box itself, so the test can go on to the view button.
        w.button("Button4")->setFocus();
        QCOMPARE(boxTextDuring([&] { press(w.button("Button4")); }),
            QString(TForm1::aboutText).replace(u'\r', u'\n'));

        w.button("Button5")->setFocus();
        press(w.button("Button5"));
        QVERIFY(w.memo()->isShowingJournal());
        QCOMPARE(w.button("Button5")->text(), QStringLiteral("closeview"));
        // With a modifier, Return is not a press.
        QTest::keyClick(w.button("Button5"), Qt::Key_Return, Qt::ControlModifier);
        // Had Ctrl+Return counted as a press, the view would be closed by now.
        QVERIFY(w.memo()->isShowingJournal());
        press(w.button("Button5"));
        QVERIFY(!w.memo()->isShowingJournal());
    }

    void f5StampsTheTimeIntoTheNote()
    {
        Window w;
        w.type(QStringLiteral("at "));
        // The stamp goes in at the cursor, so the text typed afterwards continues behind it.
        QTest::keyClick(w.memo()->editor(), Qt::Key_F5);
        w.type(QStringLiteral(" done"));
        QCOMPARE(w.memo()->text(), QStringLiteral("at 2012-6-15(friday)9:5 done"));
        QTest::keyClick(w.memo()->editor(), Qt::Key_S, Qt::ControlModifier);
        // The first stamp is the one saving adds, with its two spaces; the second is the one F5
        // put into the note.
        QCOMPARE(
            fileBytes("MyNotes.txt"), std::string("2012-6-15(friday)9:5  at 2012-6-15(friday)9:5 done\r\n"));
        // While viewing, F5 stamps nothing.
        w.click("Button5");
        QTest::keyClick(w.memo()->editor(), Qt::Key_F5);
        QCOMPARE(
            fileBytes("MyNotes.txt"), std::string("2012-6-15(friday)9:5  at 2012-6-15(friday)9:5 done\r\n"));
    }

    void theWindowShowsQuillomatsTwoColourIcon()
    {
        Window w;
        // It comes once the window has been painted.
        QTRY_VERIFY(!w.form.windowIcon().isNull());
        // A device pixel ratio of 1.0 keeps the image at 64 by 64 real pixels on a scaled screen
        // too.
        const QImage icon = w.form.windowIcon().pixmap(QSize(64, 64), 1.0).toImage();
        QCOMPARE(icon.size(), QSize(64, 64));
        QSet<QRgb> colours;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                colours.insert(icon.pixel(x, y));
        // The sets must be equal, so a blended edge pixel or a transparent one fails the test as
        // surely as a wrong colour.
        QCOMPARE(colours, (QSet<QRgb> { qRgb(0, 0, 255), qRgb(255, 255, 255) }));
    }

private:
    std::optional<TestEnvironment> environment_;
};

QTEST_MAIN(CommandsTest)
#include "CommandsTest.moc"
