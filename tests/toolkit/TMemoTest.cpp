#include "toolkit/TMemo.h"

#include <QPlainTextEdit>
#include <QtTest>

class TMemoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pointsAndPixelsRoundHalvesAwayFromZero_data()
    {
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
        QTest::newRow("mixed") << "a\r\n\rb\n\r\nc"
                               << "a\r\n\r\nb\r\n\r\nc";
        QTest::newRow("trailing") << "a\r\n"
                                  << "a\r\n";
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << "a\r\nb";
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
        QCOMPARE(memo.editor()->textCursor().position(), 0);
    }
};

QTEST_MAIN(TMemoTest)
#include "TMemoTest.moc"
