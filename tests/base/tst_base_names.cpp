// File names as bytes and as text: every byte string comes back from its text
// unchanged, and text that stands for no bytes is refused.

#include <QtTest>

#include "base/FileNames.h"
#include "base/FileRoutines.h"

using namespace velmora;

namespace
{

// Builds a QString from raw UTF-16 code units, so rows can hold lone surrogates that no UTF-8
// literal can produce.
QString utf16(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t u : units)
        text.append(QChar(u));
    return text;
}

} // namespace

class TestBaseNames : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void textWithoutBytes_data();
    void textWithoutBytes();
    void displayForm();
};

// Each row gives bytes and the exact text DecodeFileName must return. A byte that is not part of a
// well-formed UTF-8 character becomes the unit 0xDC00 plus the byte: 0xE9 becomes 0xDCE9.
void TestBaseNames::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // what the bytes read as

    QTest::newRow("ASCII") << QByteArray("IMG_0001.JPG") << QStringLiteral("IMG_0001.JPG");
    QTest::newRow("valid UTF-8 reads as usual")
        << QByteArray("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x93\xb7.jpg")
        << QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x93\xb7.jpg");
    QTest::newRow("a Latin-1 byte")
        << QByteArray("caf\xe9.jpg")
        << QStringLiteral("caf") + utf16({0xDCE9}) + QStringLiteral(".jpg");
    QTest::newRow("the lowest and highest bytes")
        << QByteArray("\x80\xff") << utf16({0xDC80, 0xDCFF});
    // A cut-off sequence has every one of its bytes escaped, not just the first.
    QTest::newRow("a cut-off sequence at the end")
        << QByteArray("cut\xe6\x97") << QStringLiteral("cut") + utf16({0xDCE6, 0xDC97});
    QTest::newRow("a cut-off sequence before ASCII")
        << QByteArray("\xf0\x9f\x93x") << utf16({0xDCF0, 0xDC9F, 0xDC93}) + QStringLiteral("x");
    // Over-long forms are not accepted as the shorter character; each of their bytes is escaped.
    QTest::newRow("an overlong slash")
        << QByteArray("a\xc0\xafz")
        << QStringLiteral("a") + utf16({0xDCC0, 0xDCAF}) + QStringLiteral("z");
    QTest::newRow("an overlong three-byte form")
        << QByteArray("\xe0\x80\xaf") << utf16({0xDCE0, 0xDC80, 0xDCAF});
    // The UTF-8 form of U+DC80 itself must not read as the escape of 0x80.
    QTest::newRow("bytes that encode a surrogate")
        << QByteArray("\xed\xb2\x80") << utf16({0xDCED, 0xDCB2, 0xDC80});
    // Four bytes past the Unicode range become four escaped units.
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << utf16({0xDCF4, 0xDC90, 0xDC80, 0xDC80});
    // The valid two-byte character decodes normally, and only the stray byte after it is escaped.
    QTest::newRow("a lone continuation byte after a valid character")
        << QByteArray("\xc3\xa9\xa9") << QString::fromUtf8("\xc3\xa9") + utf16({0xDCA9});
    QTest::newRow("a character beyond 16 bits, then an invalid byte")
        << QByteArray("\xf0\x9f\x93\xb7\x80")
        << QString::fromUtf8("\xf0\x9f\x93\xb7") + utf16({0xDC80});
    QTest::newRow("mixed, in a path")
        << QByteArray("/tmp/\xc9t\xe9 2003/na\xc3\xafve \xff\xfe.jpg")
        << QStringLiteral("/tmp/") + utf16({0xDCC9}) + QStringLiteral("t") + utf16({0xDCE9}) +
               QStringLiteral(" 2003/na") + QString::fromUtf8("\xc3\xaf") + QStringLiteral("ve ") +
               utf16({0xDCFF, 0xDCFE}) + QStringLiteral(".jpg");
    QTest::newRow("empty") << QByteArray() << QString();
}

// Decoding and then encoding must give the original bytes back. Of all the rows, only the empty
// name counts as a rejected path.
void TestBaseNames::roundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString decoded = DecodeFileName(bytes);
    QCOMPARE(decoded, text);
    QCOMPARE(EncodeFileName(decoded), bytes);
    QVERIFY(IsEncodableFileName(decoded));
    QCOMPARE(IsRejectedPath(decoded), bytes.isEmpty());
}

// Text that no byte string decodes to: a low surrogate outside 0xDC80 to 0xDCFF, or a high
// surrogate without its partner.
void TestBaseNames::textWithoutBytes_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("a lone low surrogate below the byte range")
        << QStringLiteral("a") + utf16({0xDC7F});
    QTest::newRow("a lone low surrogate above the byte range")
        << QStringLiteral("a") + utf16({0xDD00});
    QTest::newRow("a lone high surrogate") << utf16({0xD83D}) + QStringLiteral(".jpg");
    QTest::newRow("a high surrogate at the end") << QStringLiteral("x") + utf16({0xD83D});
}

void TestBaseNames::textWithoutBytes()
{
    QFETCH(QString, text);
    QVERIFY(!IsEncodableFileName(text));
    // Such text encodes to empty bytes, the same result an empty name gives, so
    // IsEncodableFileName is what tells the two apart.
    QVERIFY(EncodeFileName(text).isEmpty());
    QVERIFY(IsRejectedPath(text));
    // Text like this is never reported as an existing path.
    QVERIFY(!PathExists(text));
}

void TestBaseNames::displayForm()
{
    const QString text = DecodeFileName(QByteArray("caf\xe9 \xf0\x9f\x93\xb7.jpg"));
    // The escaped byte shows as U+FFFD; a character beyond 16 bits stays itself.
    QCOMPARE(DisplayFileName(text), QString::fromUtf8("caf\xef\xbf\xbd \xf0\x9f\x93\xb7.jpg"));
    // Text with nothing escaped is displayed unchanged.
    QCOMPARE(DisplayFileName(QStringLiteral("plain.jpg")), QStringLiteral("plain.jpg"));
}

QTEST_APPLESS_MAIN(TestBaseNames)
#include "tst_base_names.moc"
