// Strings kept in a pool read back as they were put in, however many blocks
// they fill, and a change to one of them leaves the pool as it was.

#include <QtTest>

#include "base/TextPool.h"

using namespace velmora;

class TestBasePool : public QObject
{
    Q_OBJECT
private slots:
    void keepsEveryString();
};

// Enough paths for several blocks, one text longer than a block among them:
// each string reads back as its text after every later one is kept (the
// blocks never move), each holds its own characters, and a change to a kept
// string copies it instead of writing into the pool.
void TestBasePool::keepsEveryString()
{
    TextPool pool;
    auto text = [](int i) {
        return i == 7000 ? QString(700000, QChar(u'\u00e9'))
                         : QStringLiteral("/photos/%1/IMG_%2 \u00e9t\u00e9.JPG").arg(i % 97).arg(i);
    };
    QStringList kept;
    qsizetype characters = 0;
    for (int i = 0; i < 40000; ++i) {
        kept << pool.keep(text(i));
        characters += text(i).size();
    }
    QVERIFY(pool.keep(QString()).isNull());
    QVERIFY(pool.keep(QStringLiteral("")).isEmpty());
    for (int i = 0; i < kept.size(); ++i)
        QCOMPARE(kept[i], text(i));
    // Characters end to end: the room left over is less than a block's worth
    // per block, not a heap block per string.
    QVERIFY(pool.capacity() >= characters);
    QVERIFY2(pool.capacity() < characters + 4 * (qsizetype(1) << 19),
             qPrintable(QString::number(pool.capacity())));

    QString changed = kept[1];
    changed[0] = QLatin1Char('X');
    changed.append(QStringLiteral(" (2)"));
    QCOMPARE(kept[1], text(1));
    QCOMPARE(kept[2], text(2));
    QCOMPARE(changed, QLatin1Char('X') + text(1).mid(1) + QStringLiteral(" (2)"));
}

QTEST_GUILESS_MAIN(TestBasePool)
#include "tst_base_pool.moc"
