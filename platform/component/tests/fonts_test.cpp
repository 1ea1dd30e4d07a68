// The forms' font names mapped to ours, in one place.
#include "fonts.h"

#include <QtTest>

class FontsTest : public QObject {
    Q_OBJECT
private slots:
    void formsNamesMapToOurs();
    void fontIsOurFamilyAsANamedFontIs();
    void pictureFontIsSmallBoldSans();
};

void FontsTest::formsNamesMapToOurs() {
    QCOMPARE(fonts::Family(QString::fromUtf8(fonts::kGothic)), QStringLiteral("IPAGothic"));
    QCOMPARE(fonts::Family(QString::fromUtf8(fonts::kPGothic)), QStringLiteral("IPAPGothic"));
    // The names are the forms' own, full-width letters and all.
    QCOMPARE(QByteArray(fonts::kGothic), QByteArray("\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"));
    QCOMPARE(QByteArray(fonts::kPGothic),
             QByteArray("\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"));
    // Any other name, also a half-width spelling, stays as it is.
    QCOMPARE(fonts::Family(QStringLiteral("MS Gothic")), QStringLiteral("MS Gothic"));
    QCOMPARE(fonts::Family(QStringLiteral("Arial")), QStringLiteral("Arial"));
    QCOMPARE(fonts::Family(QString()), QString());
}

void FontsTest::fontIsOurFamilyAsANamedFontIs() {
    const QFont p = fonts::Font(fonts::kPGothic);
    QCOMPARE(p.family(), QStringLiteral("IPAPGothic"));
    // The whole font, size and all, is the one named by our family.
    QCOMPARE(p, QFont(QStringLiteral("IPAPGothic")));
    QCOMPARE(fonts::Font(fonts::kGothic).family(), QStringLiteral("IPAGothic"));
    QCOMPARE(fonts::Font("Arial").family(), QStringLiteral("Arial"));
}

// The pictures' letters: 8 pixels, bold, in a family the machine has
// (not a fallback chosen for a missing one).
void FontsTest::pictureFontIsSmallBoldSans() {
    const QFont f = fonts::PictureFont();
    QCOMPARE(f.family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(f.pixelSize(), 8);
    QVERIFY(f.bold());
    QCOMPARE(QFontInfo(f).family(), QStringLiteral("DejaVu Sans"));
}

QTEST_MAIN(FontsTest)
#include "fonts_test.moc"
