// The extraction job on a table-driven reader: the names in first-seen order
// with how many files have each and their values in the first files, the files
// without a TagDump, the stop flag, a list that shrinks meanwhile, and ExifTool
// that cannot run said once.

#include <QtTest>

#include "base/VelmoraError.h"
#include "platform/ActionState.h"
#include "support/FakeTagReader.h"
#include "tags/TagExtraction.h"

using namespace velmora;
using velmora::test::FakeTagReader;
using velmora::test::Listing;

namespace
{

// Hears everything the job says.
struct RecordingSink : IExtractSink {
    // Records each start as "index/total path", with index counted from 0 (three files begin with
    // "0/3 /f0"), then hands the index to onStarting so a test can act while that file is being
    // read.
    void starting(int index, int total, const QString &path) override
    {
        started << QStringLiteral("%1/%2 %3").arg(index).arg(total).arg(path);
        if (onStarting)
            onStarting(index);
    }
    // The job's waits draw on this bar, which the sink owns, so the bar lives exactly as long as
    // the sink.
    IProgressSink *waitBar() override { return &bar; }
    // Only counted; countsInFirstSeenOrder expects one idle fewer than there are files, for
    // example two for three files.
    void idle() override { ++idles; }
    // Kept in the order heard, which the tests compare with the order of the result's tags.
    void nameFound(const QString &name) override { found << name; }

    QStringList started;
    QStringList found;
    int idles = 0;
    ProgressState bar;
    // Empty unless a test sets it; starting() checks it before calling.
    std::function<void(int)> onStarting;
};

using Counts = QList<QPair<QString, int>>;

// Reduces the result to (name, number of files) pairs and drops the samples, so a whole table row
// can be compared with one QCOMPARE.
Counts countsOf(const ExtractionResult &result)
{
    Counts counts;
    for (const TagCount &tag : result.tags)
        counts.append({tag.name, tag.files});
    return counts;
}

// Lists /f0, /f1, ... with the given TagDumps; "-" lists a file that has none.
QStringList listFiles(const QStringList &tagDumps, FakeTagReader &reader)
{
    QStringList paths;
    for (int i = 0; i < tagDumps.size(); ++i) {
        // Paths are named by position, so the table rows can name the expected files as /f0, /f2
        // and so on.
        paths << QStringLiteral("/f%1").arg(i);
        // A "-" entry is listed but gets no TagDump in the fake reader, and the job then reports
        // it among the files without one.
        if (tagDumps[i] != QLatin1String("-"))
            reader.tagDumps.insert(paths.last(), tagDumps[i]);
    }
    return paths;
}

} // namespace

// Declared so that QTest::addColumn and QFETCH can carry these pairs; Samples below likewise.
Q_DECLARE_METATYPE(Counts)
using Samples = QList<QPair<QString, QString>>; // path, value
Q_DECLARE_METATYPE(Samples)

class ExtractionJobTest : public QObject
{
    Q_OBJECT

private slots:
    void countsInFirstSeenOrder_data();
    void countsInFirstSeenOrder();
    void valuesOfTheFirstFilesWithTheTag_data();
    void valuesOfTheFirstFilesWithTheTag();
    void stopFlagEndsAtTheNextFile();
    void shorterListEndsTheJob();
    void exifToolThatCannotRunIsSaidOnce();
};

void ExtractionJobTest::countsInFirstSeenOrder_data()
{
    QTest::addColumn<QStringList>("tagDumps"); // per file: its listing, "-" for none
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<QStringList>("without"); // files without a TagDump

    // Traced: f0 brings Make and Model, f1 adds Date/Time Original and a second Make, and f2 adds
    // a second Model and then ISO; a name keeps the place where it was first seen.
    QTest::newRow("names of later files after the first file's")
        << QStringList{Listing({{"Make", "A"}, {"Model", "X"}}),
                       Listing({{"Date/Time Original", "2001"}, {"Make", "B"}}),
                       Listing({{"Model", "Y"}, {"ISO", "100"}})}
        << Counts{{"Make", 2}, {"Model", 2}, {"Date/Time Original", 1}, {"ISO", 1}}
        << QStringList{};
    // Warning appears twice in /f0 yet counts one file, while Make counts 2 across /f0 and /f1.
    QTest::newRow("a name twice in one file counts that file once")
        << QStringList{Listing({{"Warning", "a"}, {"Make", "A"}, {"Warning", "b"}}),
                       Listing({{"Make", "B"}})}
        << Counts{{"Warning", 1}, {"Make", 2}} << QStringList{};
    // The two "-" files come back by path in list order, /f0 then /f2, and add nothing to the
    // counts.
    QTest::newRow("files without a TagDump are named and count for nothing")
        << QStringList{QStringLiteral("-"), Listing({{"Make", "A"}}), QStringLiteral("-")}
        << Counts{{"Make", 1}} << QStringList{QStringLiteral("/f0"), QStringLiteral("/f2")};
    // The version and folder lines are dropped although they carry colons, and so is the line with
    // none, which leaves File Name as the only tag.
    QTest::newRow("the lines that are no tags are left out")
        << QStringList{QStringLiteral("ExifTool Version Number         : 12\n"
                                      "Directory                       : /x\n"
                                      "no colon here\n") +
                       Listing({{"File Name", "a.jpg"}})}
        << Counts{{"File Name", 1}} << QStringList{};
}

void ExtractionJobTest::countsInFirstSeenOrder()
{
    QFETCH(QStringList, tagDumps);
    QFETCH(Counts, counts);
    QFETCH(QStringList, without);
    FakeTagReader reader;
    const QStringList paths = listFiles(tagDumps, reader);
    RecordingSink sink;
    // An empty stop callback, so only the end of the list ends the job.
    const ExtractionResult result = RunExtractionJob(paths, reader, sink, {}, 1);
    QCOMPARE(countsOf(result), counts);
    QStringList names;
    for (const auto &[name, files] : counts)
        names << name;
    QCOMPARE(sink.found, names); // heard as found, in the same order
    QStringList withoutDump;
    for (const FileWithoutDump &file : result.withoutDump)
        withoutDump << file.path;
    QCOMPARE(withoutDump, without);
    // With nothing stopping it, total and read both equal the list length, files without a TagDump
    // included.
    QCOMPARE(result.total, int(paths.size()));
    QCOMPARE(result.read, int(paths.size()));
    QVERIFY(!result.stopped);
    QVERIFY(result.readerFailure.isEmpty());
    // The whole list goes to the reader once, ahead of the reads; the reads then follow list
    // order, one per file.
    QCOMPARE(reader.prefetched, QList<QStringList>{paths});
    QCOMPARE(reader.readPaths(), paths);
    QCOMPARE(sink.started.value(0), QStringLiteral("0/%1 /f0").arg(paths.size()));
    QCOMPARE(sink.idles, int(paths.size()) - 1);
}

void ExtractionJobTest::valuesOfTheFirstFilesWithTheTag_data()
{
    QTest::addColumn<QStringList>("tagDumps"); // per file: its listing, "-" for none
    // How many values the job keeps per tag; 0 keeps none.
    QTest::addColumn<int>("kept");
    QTest::addColumn<Samples>("models"); // the values kept of "Model"

    const QString noModel = Listing({{"Make", "A"}});
    // Traced with 3 kept: /f0 has no Model and /f2 no TagDump, so /f1, /f3 and /f4 give X, Y and
    // Z, and /f5's W comes after the limit.
    QTest::newRow("files without the tag or without a TagDump are passed over")
        << QStringList{noModel,
                       Listing({{"Model", "X"}}),
                       QStringLiteral("-"),
                       Listing({{"Model", "Y"}}),
                       Listing({{"Model", "Z"}}),
                       Listing({{"Model", "W"}})}
        << 3 << Samples{{"/f1", "X"}, {"/f3", "Y"}, {"/f4", "Z"}};
    // Only the first Model in /f0 counts, trimmed to "first"; an empty value is still kept as a
    // sample, and two files fill fewer than the 3 asked for.
    QTest::newRow("the first entry of a name in a file, spaces trimmed")
        << QStringList{Listing({{"Model", "  first  "}, {"Model", "second"}}),
                       Listing({{"Model", ""}})}
        << 3 << Samples{{"/f0", "first"}, {"/f1", ""}};
    QTest::newRow("none kept unless asked")
        << QStringList{Listing({{"Model", "X"}})} << 0 << Samples{};
    // With kSampleValueChars as N, N+1 characters are cut to N-1 and an ellipsis, N in all, while
    // exactly N stay whole; the raw "Model: " lines show that a single blank before the value is
    // enough.
    const QString longValue(kSampleValueChars + 1, QLatin1Char('v'));
    const QString exact(kSampleValueChars, QLatin1Char('w'));
    QTest::newRow("a long value is cut, one that fits is whole")
        << QStringList{QStringLiteral("Model: ") + longValue, QStringLiteral("Model: ") + exact}
        << 2
        << Samples{{"/f0", QString(kSampleValueChars - 1, QLatin1Char('v')) + QChar(0x2026)},
                   {"/f1", exact}};
}

void ExtractionJobTest::valuesOfTheFirstFilesWithTheTag()
{
    QFETCH(QStringList, tagDumps);
    QFETCH(int, kept);
    QFETCH(Samples, models);
    FakeTagReader reader;
    const QStringList paths = listFiles(tagDumps, reader);
    RecordingSink sink;
    const ExtractionResult result = RunExtractionJob(paths, reader, sink, {}, 1, kept);
    const auto model = std::find_if(result.tags.begin(), result.tags.end(),
                                    [](const TagCount &tag) { return tag.name == "Model"; });
    QVERIFY(model != result.tags.end());
    Samples samples;
    for (const TagSample &sample : model->samples)
        samples.append({sample.path, sample.value});
    QCOMPARE(samples, models);
    // Whatever the row, no tag keeps more samples than were asked for, nor more than the files
    // that carry it.
    for (const TagCount &tag : result.tags)
        QVERIFY(int(tag.samples.size()) <= std::min(kept, tag.files));
}

void ExtractionJobTest::stopFlagEndsAtTheNextFile()
{
    FakeTagReader reader;
    QStringList paths;
    for (int i = 0; i < 5; ++i) {
        paths << QStringLiteral("/f%1").arg(i);
        reader.tagDumps.insert(paths.last(), Listing({{"Make", "A"}}));
    }
    RecordingSink sink;
    bool stop = false;
    // The flag turns on as file 1 starts; the job still finishes that file, so two are read and
    // Make counts 2, and it stops before /f2.
    sink.onStarting = [&](int index) { stop = index == 1; };
    const ExtractionResult result = RunExtractionJob(
        paths, reader, sink, [&stop] { return stop; }, 1);
    QVERIFY(result.stopped);
    QCOMPARE(result.read, 2);
    QCOMPARE(reader.readPaths(), paths.mid(0, 2));
    QCOMPARE(countsOf(result), (Counts{{"Make", 2}}));
}

void ExtractionJobTest::shorterListEndsTheJob()
{
    FakeTagReader reader;
    QStringList paths{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")};
    for (const QString &path : paths)
        reader.tagDumps.insert(path, Listing({{"Make", "A"}}));
    RecordingSink sink;
    // The expectations below rely on the job seeing this clearing: total keeps the starting 3,
    // read is 1, and the job reports itself stopped.
    sink.onStarting = [&](int index) {
        if (index == 0)
            paths.clear(); // a Clear List while the first file is read
    };
    const ExtractionResult result = RunExtractionJob(paths, reader, sink, {}, 1);
    QVERIFY(result.stopped);
    QCOMPARE(result.total, 3);
    QCOMPARE(result.read, 1);
    QCOMPARE(countsOf(result), (Counts{{"Make", 1}}));
}

void ExtractionJobTest::exifToolThatCannotRunIsSaidOnce()
{
    FakeTagReader reader;
    const QStringList paths{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c"),
                            QStringLiteral("/d")};
    for (const QString &path : paths)
        reader.tagDumps.insert(path, Listing({{"Make", "A"}}));
    int unusable = 0;
    connect(&reader, &ITagDumpReader::unusable, this, [&unusable] { ++unusable; });
    // /a is read normally and every other path throws, so /b is the first failure.
    reader.onRead = [](const QString &path) {
        if (path != QLatin1String("/a"))
            throw VelmoraError(QStringLiteral("ExifTool cannot be run: no Perl"));
    };
    RecordingSink sink;
    const ExtractionResult result = RunExtractionJob(paths, reader, sink, {}, 1);
    QCOMPARE(result.readerFailure, QStringLiteral("ExifTool cannot be run: no Perl"));
    QVERIFY(!result.stopped);
    // Asked once; the later files are not asked for, and get the same reason.
    QCOMPARE(unusable, 1);
    // The reader is asked for /a and /b only; /c and /d take /b's failure without a read, and read
    // still counts 2.
    QCOMPARE(reader.readPaths(), paths.mid(0, 2));
    QCOMPARE(result.read, 2);
    QCOMPARE(result.withoutDump.size(), size_t(3));
    for (size_t i = 0; i < result.withoutDump.size(); ++i) {
        // index is the file's position in the list, so /b, /c and /d carry 1, 2 and 3.
        QCOMPARE(result.withoutDump[i].index, int(i) + 1);
        QCOMPARE(result.withoutDump[i].path, paths[qsizetype(i) + 1]);
        QCOMPARE(result.withoutDump[i].reason, result.readerFailure);
    }
    // Only /a contributes, so Make counts one file.
    QCOMPARE(countsOf(result), (Counts{{"Make", 1}}));
}

QTEST_GUILESS_MAIN(ExtractionJobTest)
#include "tst_tags_extraction.moc"
