// The natural order of file names: digit runs by value, letter case folded,
// accents set aside, and the bytes deciding whatever is still equal.

#include <QtTest>

#include "base/FileNames.h"
#include "base/NaturalOrder.h"

using namespace velmora;

namespace
{

// Reduces a result to -1, 0 or 1, so only the sign of NaturalCompare is tested, not its size.
int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

class TestBaseOrder : public QObject
{
    Q_OBJECT
private slots:
    void compare_data();
    void compare();
    void sortsAFolder();
};

void TestBaseOrder::compare_data()
{
    // Names as the file system stores them; `order` is -1 when `a` comes first.
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("order");

    // Digit runs compare by value: 2 comes before 10, although the byte '1' is smaller than '2'.
    QTest::newRow("shorter digit run is the smaller number")
        << QByteArray("IMG_2.jpg") << QByteArray("IMG_10.jpg") << -1;
    QTest::newRow("digit runs of one length by their digits")
        << QByteArray("IMG_19.jpg") << QByteArray("IMG_21.jpg") << -1;
    // A run too long for any integer type still compares by value, here a 2-digit run against a
    // 30-digit run.
    QTest::newRow("a run longer than any integer")
        << QByteArray("a99") << QByteArray("a123456789012345678901234567890") << -1;
    // 007 counts as seven, so it comes before 10.
    QTest::newRow("leading zeros do not make a number larger")
        << QByteArray("a007") << QByteArray("a10") << -1;
    // 01 and 1 are equal as numbers, so the next characters decide: b after a, and the leading
    // zero does not.
    QTest::newRow("leading zeros do not decide before what follows")
        << QByteArray("a01b") << QByteArray("a1a") << 1;
    // Bytes decide only once everything else ties. At the third byte, '0' comes before '1'.
    QTest::newRow("same value, more leading zeros: the bytes decide")
        << QByteArray("a001") << QByteArray("a01") << -1;
    QTest::newRow("a second digit run counts too")
        << QByteArray("v1.9.txt") << QByteArray("v1.10.txt") << -1;
    // At the same position, a digit sorts before a letter.
    QTest::newRow("digits before letters") << QByteArray("a1") << QByteArray("ab") << -1;
    QTest::newRow("a name before the longer names it starts")
        << QByteArray("IMG") << QByteArray("IMG_1") << -1;
    QTest::newRow("letter case folded") << QByteArray("apple") << QByteArray("Banana") << -1;
    QTest::newRow("letter case folded around a number")
        << QByteArray("img_2.JPG") << QByteArray("IMG_10.jpg") << -1;
    // In a byte tie-break, 'I' (0x49) comes before 'i' (0x69).
    QTest::newRow("equal but for case: the bytes decide, capitals first")
        << QByteArray("img_1.jpg") << QByteArray("IMG_1.jpg") << 1;
    QTest::newRow("non-ASCII letter case folded") << QByteArray("\xc3\x84pfel") // Äpfel
                                                  << QByteArray("\xc3\xa4pfelb") << -1;
    QTest::newRow("an accented letter sorts with its letter") << QByteArray("\xc3\x89mile") // Émile
                                                              << QByteArray("Emilf") << -1;
    QTest::newRow("accents do not decide before what follows")
        << QByteArray("r\xc3\xa9sum\xc3\xa9z") << QByteArray("resumea") << 1;
    QTest::newRow("equal but for accents: the bytes decide")
        << QByteArray("resume") << QByteArray("r\xc3\xa9sum\xc3\xa9") << -1;
    // The two spellings stay distinct names, and the byte tie-break puts the one starting with 'e'
    // first.
    QTest::newRow("composed and decomposed accent are two names")
        << QByteArray("e\xcc\x81") << QByteArray("\xc3\xa9") << -1;
    // UTF-16 would put the second first: its mark is a surrogate pair.
    QTest::newRow("marks in and beyond the basic plane: the bytes decide")
        << QByteArray("e\xef\xb8\xa0") << QByteArray("e\xf0\x9d\x85\xa7") << -1;
    QTest::newRow("outside the basic plane")
        << QByteArray("\xf0\x9f\x93\xb7 2") << QByteArray("\xf0\x9f\x93\xb7 10") << -1;
    // A byte that is not UTF-8 sorts after ordinary letters.
    QTest::newRow("a byte that is not UTF-8 after letters")
        << QByteArray("z.jpg") << QByteArray("\xff.jpg") << -1;
    QTest::newRow("bytes that are not UTF-8 by their value")
        << QByteArray("a\xfe") << QByteArray("a\xff") << -1;
    QTest::newRow("numbers beside bytes that are not UTF-8")
        << QByteArray("\xe9t\xe9 9") << QByteArray("\xe9t\xe9 10") << -1;
    // Equal names give 0 both ways round.
    QTest::newRow("the same name") << QByteArray("IMG_0001.JPG") << QByteArray("IMG_0001.JPG") << 0;
}

// Checks the order both ways round, and checks that SortNaturally agrees with NaturalCompare from
// either starting order.
void TestBaseOrder::compare()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, order);
    const QString nameA = DecodeFileName(a);
    const QString nameB = DecodeFileName(b);
    QCOMPARE(sign(NaturalCompare(nameA, nameB)), order);
    QCOMPARE(sign(NaturalCompare(nameB, nameA)), -order);
    // Sorting puts them in the same order, whichever comes first in the list.
    for (const QStringList &given : {QStringList{nameA, nameB}, QStringList{nameB, nameA}}) {
        QStringList sorted = given;
        SortNaturally(sorted);
        // When the order is 0, both names are the same string, so either one satisfies the check.
        QCOMPARE(sorted.first(), order > 0 ? nameB : nameA);
    }
}

// A folder as a camera and a person fill it, given scrambled.
void TestBaseOrder::sortsAFolder()
{
    const QStringList expected{
        QStringLiteral("001.jpg"),      QStringLiteral("1.jpg"),       QStringLiteral("2.jpg"),
        QStringLiteral("10.jpg"),       QStringLiteral("DSC_9.JPG"),   QStringLiteral("dsc_9.jpg"),
        QStringLiteral("DSC_10.JPG"),   QStringLiteral("Ete 2.jpg"),   QStringLiteral("été 3.jpg"),
        QStringLiteral("Été 10.jpg"),   QStringLiteral("IMG_2.jpg"),   QStringLiteral("img_2a.jpg"),
        QStringLiteral("IMG_10.jpg"),   QStringLiteral("IMG_100.jpg"), QStringLiteral("zz.jpg"),
        DecodeFileName("\xc9t\xc9.jpg")};
    QStringList scrambled;
    // Takes index i * 7 mod 16. Since 7 and 16 share no factor, every name is taken exactly once,
    // which the set size below confirms.
    for (qsizetype i = 0; i < expected.size(); ++i)
        scrambled.append(expected[(i * 7) % expected.size()]);
    QCOMPARE(QSet<QString>(scrambled.begin(), scrambled.end()).size(), expected.size());
    SortNaturally(scrambled);
    QCOMPARE(scrambled, expected);
}

QTEST_GUILESS_MAIN(TestBaseOrder)
#include "tst_base_order.moc"
