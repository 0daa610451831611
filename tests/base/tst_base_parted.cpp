// A table kept in parts answers as one table: every key found where it was
// put, replaced in place, erased once, and visited once.

#include <QHash>
#include <QtTest>

#include "base/PartedHash.h"

using namespace velmora;

class TestBaseParted : public QObject
{
    Q_OBJECT
private slots:
    void answersAsOneTable();
};

// Ten thousand paths fall into every part; the same steps on a plain table
// say what the parted one must answer.
void TestBaseParted::answersAsOneTable()
{
    PartedHash<QString, int> parted;
    QHash<QString, int> plain;
    auto key = [](int i) { return QStringLiteral("/photos/%1/IMG_%2.JPG").arg(i % 97).arg(i); };
    for (int i = 0; i < 10000; ++i) {
        parted.insert(key(i), i);
        plain.insert(key(i), i);
    }
    for (int i = 0; i < 10000; i += 3) { // replaced
        parted.insert(key(i), -i);
        plain.insert(key(i), -i);
    }
    for (int i = 0; i < 10000; i += 7) { // erased, once
        QCOMPARE(parted.erase(key(i)), plain.remove(key(i)));
        QVERIFY(!parted.erase(key(i)));
        plain.remove(key(i));
    }
    QCOMPARE(parted.size(), plain.size());
    const PartedHash<QString, int> &constant = parted;
    for (int i = 0; i < 10001; ++i) {
        const int *found = constant.find(key(i));
        QCOMPARE(found != nullptr, plain.contains(key(i)));
        if (found)
            QCOMPARE(*found, plain.value(key(i)));
    }
    *parted.find(key(1)) = 42; // changed through what find gives
    plain[key(1)] = 42;
    QHash<QString, int> visited;
    parted.forEach([&](const QString &k, int &v) {
        QVERIFY(!visited.contains(k));
        visited.insert(k, v);
    });
    QCOMPARE(visited, plain);
}

QTEST_APPLESS_MAIN(TestBaseParted)
#include "tst_base_parted.moc"
