/*
 * Checks TMemo's conversions between points and pixels, the line breaks of the text it gives back,
 * and the date stamp typed by F5 or picked from the editor's context menu. Qt Test runs a slot
 * that has a _data partner once per row of that partner's table, and QFETCH picks up the columns
 * by name. The stamp tests fix both the clock and the time zone, so the expected text does not
 * depend on the machine.
 */
#include "toolkit/TMemo.h"
#include "tests/support/TimeZone.h"

#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

#include <ctime>

class TMemoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pointsAndPixelsRoundHalvesAwayFromZero_data()
    {
        // Pixels are points * dpi / 72: 13 points at 96 dpi are 17.33, so 17.
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("pixels");
        QTest::newRow("96: 12 pt") << 96 << 12 << 16;
        QTest::newRow("96: 13 pt") << 96 << 13 << 17; // 17.33
        QTest::newRow("96: 14 pt") << 96 << 14 << 19; // 18.67
        QTest::newRow("96: 3 pt") << 96 << 3 << 4;
        QTest::newRow("96: -3 pt") << 96 << -3 << -4;
        QTest::newRow("120: 10 pt") << 120 << 10 << 17; // 16.67
        QTest::newRow("120: 11 pt") << 120 << 11 << 18; // 18.33
        QTest::newRow("144: 8 pt") << 144 << 8 << 16;
        QTest::newRow("144: 9 pt") << 144 << 9 << 18;
        QTest::newRow("192: 6 pt") << 192 << 6 << 16;
        QTest::newRow("192: 7 pt") << 192 << 7 << 19; // 18.67
        // At 36 dpi a point is half a pixel, so this row and the next sit exactly on the tie, once
        // on either side of zero.
        QTest::newRow("72: half") << 36 << 1 << 1; // 0.5 rounds up
        QTest::newRow("72: minus half") << 36 << -1 << -1; // -0.5 rounds down
    }
    void pointsAndPixelsRoundHalvesAwayFromZero()
    {
        QFETCH(int, dpi);
        QFETCH(int, points);
        QFETCH(int, pixels);
        QCOMPARE(TMemo::pixelsForPoints(points, dpi), pixels);
    }

    void sixteenPixelsStartAtTheNearestPointSize()
    {
        // The way back is pixels * 72 / dpi: 16 at 120 dpi gives 9.6, so 10. The last line is a
        // tie, 13.5, and goes up to 14.
        QCOMPARE(TMemo::pointsForPixels(16, 96), 12);
        QCOMPARE(TMemo::pointsForPixels(16, 120), 10); // 9.6
        QCOMPARE(TMemo::pointsForPixels(16, 144), 8);
        QCOMPARE(TMemo::pointsForPixels(16, 192), 6);
        QCOMPARE(TMemo::pointsForPixels(15, 80), 14); // 13.5
    }

    void textComesOutWithCrLfLineBreaks_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("CR LF") << "a\r\nb"
                               << "a\r\nb";
        QTest::newRow("lone LF") << "a\nb"
                                 << "a\r\nb";
        QTest::newRow("lone CR") << "a\rb"
                                 << "a\r\nb";
        // CR LF counts as one break, while a lone CR or LF next to it is a break of its own: two
        // breaks before "b" and two after.
        QTest::newRow("mixed") << "a\r\n\rb\n\r\nc"
                               << "a\r\n\r\nb\r\n\r\nc";
        QTest::newRow("trailing") << "a\r\n"
                                  << "a\r\n";
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << "a\r\nb";
        // Worth a row because QTextDocument::toPlainText() turns a no-break space into a plain
        // one.
        QTest::newRow("no-break space kept") << QStringLiteral("a\u00a0b") << QStringLiteral("a\u00a0b");
        QTest::newRow("empty") << ""
                               << "";
    }
    void textComesOutWithCrLfLineBreaks()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        TMemo memo;
        memo.setText(in);
        QCOMPARE(memo.text(), out);
        // Setting the text leaves the cursor at the start, not after the text.
        QCOMPARE(memo.editor()->textCursor().position(), 0);
    }

    void f5TypesTheLocalDateAndTimeAsAStamp_data()
    {
        // The instant is in seconds since 1970 UTC. The zones are POSIX TZ strings, whose sign
        // counts westwards: EST5 is five hours behind UTC and XST-14 fourteen hours ahead. They
        // carry their offset themselves, so no zone database is needed.
        QTest::addColumn<qint64>("instant");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("UTC") << qint64(1797343620) << "UTC0"
                             << "2026-12-15(tuesday)14:7";
        QTest::newRow("five hours west") << qint64(1797343620) << "EST5"
                                         << "2026-12-15(tuesday)9:7";
        // 14:07 UTC plus fourteen hours is 4:07 on the next day, so date and weekday change too.
        // Hours and minutes have no leading zero.
        QTest::newRow("past midnight east") << qint64(1797343620) << "XST-14"
                                            << "2026-12-16(wednesday)4:7";
        // One second before the next row's instant, which is already 1 March.
        QTest::newRow("a leap day's last second") << qint64(1709251199) << "UTC0"
                                                  << "2024-2-29(thursday)23:59";
        QTest::newRow("midnight") << qint64(1709251200) << "UTC0"
                                  << "2024-3-1(friday)0:0";
    }
    void f5TypesTheLocalDateAndTimeAsAStamp()
    {
        QFETCH(qint64, instant);
        QFETCH(QString, zone);
        QFETCH(QString, stamp);
        // Stands until the test ends, so the zone is in force whenever the editor works out local
        // time.
        const TimeZone local(zone.toUtf8().constData());
        TMemo memo;
        memo.editor()->setClock([instant] { return static_cast<std::time_t>(instant); });
        memo.setText(QStringLiteral("ab"));
        // Puts the cursor between "a" and "b", to show that the stamp goes in at the cursor and
        // replaces nothing.
        memo.editor()->moveCursor(QTextCursor::NextCharacter);
        QTest::keyClick(memo.editor(), Qt::Key_F5);
        QCOMPARE(memo.text(), QStringLiteral("a") + stamp + QStringLiteral("b"));
        // Other keys with F5 are not the stamp.
        QTest::keyClick(memo.editor(), Qt::Key_F5, Qt::ShiftModifier);
        QCOMPARE(memo.text(), QStringLiteral("a") + stamp + QStringLiteral("b"));
    }

    void theEditorsContextMenuInsertsTheDateAndTime()
    {
        const TimeZone utc("UTC0");
        TMemo memo;
        memo.editor()->setClock([] { return std::time_t { 1797343620 }; });
        memo.resize(300, 200);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QStringList texts;
        // Queued before the menu is opened, because sendEvent() below returns only after the menu
        // is done: the timer fires inside the menu's own event loop, looks at the menu and closes
        // it.
        QTimer::singleShot(0, &memo, [&texts] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Without a menu, texts stays empty and the check after sendEvent() fails.
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                texts << action->text();
                if (action->text() == QStringLiteral("Insert date and time"))
                    QCOMPARE(action->shortcut(), QKeySequence(Qt::Key_F5));
            }
            // Triggers whatever comes first; the checks below make sure that it was the stamp.
            menu->actions().first()->trigger();
            menu->close();
        });
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(10, 10), memo.editor()->viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(memo.editor()->viewport(), &event);
        // Comes before first(), which must not be called on an empty list.
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.first(), QStringLiteral("Insert date and time"));
        QCOMPARE(memo.text(), QStringLiteral("2026-12-15(tuesday)14:7"));

        // Read-only (while viewing), the menu offers no stamp.
        memo.setReadOnly(true);
        // Emptied so that the check for entries proves a second menu opened; without it, the
        // missing stamp could just mean that no menu came up.
        texts.clear();
        QTimer::singleShot(0, &memo, [&texts] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    texts << action->text();
                menu->close();
            }
        });
        QApplication::sendEvent(memo.editor()->viewport(), &event);
        QVERIFY(!texts.isEmpty());
        QVERIFY(!texts.contains(QStringLiteral("Insert date and time")));
    }
};

// Makes a QApplication, which widgets need, and runs the slots.
QTEST_MAIN(TMemoTest)
#include "TMemoTest.moc"
