/*
 * Checks which fonts Qt really ends up using: the installed families, what the generic names
 * resolve to, and which families draw sample texts in several scripts. The script test lays each
 * sample out and reads the families back from the glyph runs, so it sees fallback fonts, which
 * QFontInfo does not report. QTEST_MAIN runs the private slots, and eachScriptIsDrawnByItsFont
 * once per row of its _data slot.
 */
#include "tests/support/ProjectFonts.h"

#include <QApplication>
#include <QFontInfo>
#include <QGlyphRun>
#include <QTextLayout>
#include <QtTest>

namespace {

// The families of the fonts that draw a line of text, in alphabetical order: Qt gives a line's
// glyphs by font, not by place.
QStringList familiesDrawing(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    // A line has to be created between beginLayout and endLayout, or there are no glyph runs to
    // read.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun& run : layout.glyphRuns())
        families << run.rawFont().familyName();
    // Sorted but not made unique: two runs of one family would name it twice and fail the
    // comparison.
    families.sort();
    return families;
}

} // namespace

class FontsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyTheProjectsFontsAreThere()
    {
        QCOMPARE(installedFontFamilies().join(QLatin1String(", ")),
            projectFontFamilies().join(QLatin1String(", ")));
    }

    void theGenericFamiliesAreDejaVu()
    {
        QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family(),
            QStringLiteral("DejaVu Sans Mono"));
        // QFont::family() would just echo the requested name; QFontInfo gives the family it was
        // matched to.
        for (const auto& [name, family] : { std::pair { "Sans Serif", "DejaVu Sans" },
                 { "serif", "DejaVu Serif" }, { "monospace", "DejaVu Sans Mono" } })
            QCOMPARE(QFontInfo(QFont(QLatin1String(name))).family(), QLatin1String(family));
    }

    // Where the application's font has no glyph, the same fallback font draws it everywhere.
    void eachScriptIsDrawnByItsFont_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("families");
        const QString dejaVu = QStringLiteral("DejaVu Sans");
        const QString wenQuanYi = QStringLiteral("WenQuanYi Micro Hei");
        const QString symbola = QStringLiteral("Symbola");
        QTest::newRow("Latin") << QStringLiteral("caf\u00e9 au lait") << QStringList { dejaVu };
        QTest::newRow("Hebrew") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd") << QStringList { dejaVu };
        QTest::newRow("Arabic") << QStringLiteral("\u0645\u0631\u062d\u0628\u0627") << QStringList { dejaVu };
        QTest::newRow("Japanese") << QStringLiteral("\u65e5\u672c\u8a9e\u3002") << QStringList { wenQuanYi };
        QTest::newRow("Chinese") << QStringLiteral("\u4e2d\u6587\uff0c") << QStringList { wenQuanYi };
        QTest::newRow("fullwidth") << QStringLiteral("\uff46\uff55\uff4c\uff4c") << QStringList { wenQuanYi };
        // Expected from the application's own font, unlike the emoji of the next row, which fall
        // back to Symbola.
        QTest::newRow("emoticon") << QStringLiteral("\U0001F600") << QStringList { dejaVu };
        QTest::newRow("emoji") << QStringLiteral("\U0001F44D\U0001F468\u200D\U0001F469")
                               << QStringList { symbola };
        // Expected families must be listed alphabetically, as familiesDrawing sorts its result:
        // here the emoji's Symbola precedes WenQuanYi, though the Han characters come first in the
        // text.
        QTest::newRow("mixed") << QStringLiteral("mixed \u6f22\u5b57 and \U0001F44D")
                               << QStringList { dejaVu, symbola, wenQuanYi };
    }

    void eachScriptIsDrawnByItsFont()
    {
        QFETCH(const QString, text);
        QFETCH(const QStringList, families);
        QFont font = QApplication::font();
        font.setPixelSize(16);
        QCOMPARE(familiesDrawing(text, font).join(QLatin1String(", ")), families.join(QLatin1String(", ")));
    }
};

QTEST_MAIN(FontsTest)
#include "FontsTest.moc"
