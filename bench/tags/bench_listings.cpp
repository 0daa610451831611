// Kept TagDumps: their bytes and the CPU spent packing them, zlib (qCompress,
// the earlier way) against zstd and LZ4 without and with a dictionary, on the
// TagDumps of the photos given; and extraction after a restart against the
// first one, with the TagDumps kept on disk, in interleaved rounds.
//
// Usage: bench_listings PHOTO_FOLDER [rounds, default 3]
// (scripts/bench/make-photos.sh makes photos of realistic size and metadata)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <zstd.h>
#ifdef VELMORA_BENCH_LZ4
#include <lz4.h>
#endif

#include "BenchCommon.h"
#include "app/MainContext.h"
#include "platform/fake/FakePlatform.h"
#include "tags/ExifToolReader.h"
#include "tags/ProcessWait.h"
#include "tags/TagDumpCodec.h"
#include "app/TagActions.h"

using namespace velmora;

namespace
{

// One extraction's figures. `seconds` is wall time and `cpu` is CPU time, both taken only around
// RunExtraction. The other fields are read off the reader and context once the run has ended.
struct Extraction {
    double seconds = 0;
    double cpu = 0; // Velmora's own, not ExifTool's
    std::int64_t requests = 0;
    int diskHits = 0;
    double keptPerFile = 0;
    int tags = 0;
};

// Each call builds a new reader, context and actions, as a program start would. In main's rounds,
// the folder `cache` is what passes from one call to the next.
Extraction extract(fake::FakePlatform &fakes, const QStringList &paths, const QString &cache,
                   QList<QByteArray> *tagDumps = nullptr)
{
    ExifToolReader reader(fakes.folders, fakes.events);
    reader.keepTagDumpsIn(cache);
    MainContext context(fakes.platform, reader);
    TagActions actions(context);
    context.fileList.append(paths);
    Extraction result;
    // CPU is the difference of two readings taken around RunExtraction, so building the reader and
    // context is not counted.
    const double cpu = bench::CpuSeconds(RUSAGE_SELF);
    QElapsedTimer timer;
    timer.start();
    actions.RunExtraction();
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.cpu = bench::CpuSeconds(RUSAGE_SELF) - cpu;
    result.requests = reader.requestsSent();
    result.diskHits = reader.diskCacheHits();
    // The divisor is at least 1, so a reader that kept no files gives 0 bytes per file instead of
    // a division by zero.
    result.keptPerFile = double(reader.cachedBytes()) / std::max(1, reader.cachedFiles());
    result.tags = context.possibleTags.count();
    // TagDumps are gathered after both figures are taken, so collecting them costs nothing in
    // `seconds` or `cpu`. A path with no TagDump adds an empty entry, which keeps the list in step
    // with `paths`.
    if (tagDumps)
        for (const QString &path : paths)
            tagDumps->append(AwaitTagDump(reader, path).value_or(QString()).toUtf8());
    return result;
}

// One packing under test. `unpack` also gets the original size, because the zstd and LZ4 entries
// allocate their output buffer from it.
struct Packing {
    const char *name;
    std::function<QByteArray(const QByteArray &)> pack;
    std::function<QByteArray(const QByteArray &, qsizetype)> unpack;
};

// Packs every TagDump, then unpacks each one and compares it with its original. The two loops are
// timed apart and divided by the count, giving microseconds per TagDump. A mismatch marks the row
// NOT EQUAL rather than stopping the run.
void measure(const Packing &packing, const QList<QByteArray> &tagDumps)
{
    std::vector<QByteArray> packed;
    packed.reserve(std::size_t(tagDumps.size()));
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray &tagDump : tagDumps)
        packed.push_back(packing.pack(tagDump));
    const double packUs = timer.nsecsElapsed() / 1e3 / tagDumps.size();
    timer.restart();
    bool same = true;
    for (qsizetype i = 0; i < tagDumps.size(); ++i)
        same = same && packing.unpack(packed[std::size_t(i)], tagDumps[i].size()) == tagDumps[i];
    const double unpackUs = timer.nsecsElapsed() / 1e3 / tagDumps.size();
    qsizetype bytes = 0;
    for (const QByteArray &p : packed)
        bytes += p.size();
    std::printf("  %-40s %7.0f B/file %8.1f us pack %7.1f us unpack%s\n", packing.name,
                double(bytes) / tagDumps.size(), packUs, unpackUs, same ? "" : "  (NOT EQUAL)");
}

// Takes the values by copy, so sorting leaves the caller's order alone. Index size/2 gives the
// middle of an odd count, and the upper of the two middle values of an even one: for {1,2,3,4} it
// gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before QApplication is built, since Qt chooses its platform plugin then; this way no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_listings PHOTO_FOLDER [rounds]\n");
        return 2;
    }
    // The rounds come from the second argument and are never below 1. Text that is not a number
    // reads as 0 and becomes 1; no argument gives 3.
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    const QString exiftool = QStandardPaths::findExecutable(QStringLiteral("exiftool"));
    QDir folder(QString::fromLocal8Bit(argv[1]));
    QStringList paths;
    // Only .jpg files are taken, sorted by name. The order of `paths` is therefore fixed, and so
    // are the TagDumps that come first and feed the dictionaries below.
    for (const QString &name : folder.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        paths << folder.absoluteFilePath(name);
    if (exiftool.isEmpty() || paths.isEmpty()) {
        std::fprintf(stderr, "needs exiftool on PATH and JPEGs in %s\n", argv[1]);
        return 2;
    }

    // The fake folders point TEMP and XDG_CACHE_HOME at temporary folders, which start empty and
    // are removed at exit. The cache folder is derived from these fake folders.
    fake::FakePlatform fakes;
    QTemporaryDir temp;
    QTemporaryDir cacheHome;
    fakes.folders.env.insert(QStringLiteral("TEMP"), temp.path());
    fakes.folders.env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome.path());
    fakes.folders.executables.insert(QStringLiteral("exiftool"), exiftool);
    const QString cache = TagCacheFolder(fakes.folders).value_or(QString());
    if (cache.isEmpty()) {
        std::fprintf(stderr, "no private cache folder\n");
        return 2;
    }

    // Extraction, first and after a restart, in interleaved rounds.
    std::printf("%lld photos in %s, %d rounds\n", static_cast<long long>(paths.size()), argv[1],
                rounds);
    // Filled only in the first round, and used afterwards by every packing.
    QList<QByteArray> tagDumps;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        // Deleting the listings file gives each round's `first` run an empty disk cache. `again`
        // then runs on the file `first` left behind, as a restart would.
        QFile::remove(cache + QStringLiteral("/listings"));
        const Extraction first = extract(fakes, paths, cache, round == 0 ? &tagDumps : nullptr);
        const Extraction again = extract(fakes, paths, cache);
        const Extraction memoryOnly = extract(fakes, paths, QString());
        // For example, 2.0 s first and 0.06 s after a restart gives 0.03, which is under the 0.05
        // target.
        ratios.push_back(again.seconds / first.seconds);
        std::printf("round %d:\n", round + 1);
        std::printf("  first, disk cache empty : %7.3f s  %6.3f ms/file  Velmora CPU %6.1f us/file"
                    "  %lld requests  %.0f B/file kept  %d tag names\n",
                    first.seconds, first.seconds * 1000 / paths.size(),
                    first.cpu * 1e6 / paths.size(), static_cast<long long>(first.requests),
                    first.keptPerFile, first.tags);
        std::printf("  after a restart         : %7.3f s  %6.3f ms/file  Velmora CPU %6.1f us/file"
                    "  %lld requests  %d from disk\n",
                    again.seconds, again.seconds * 1000 / paths.size(),
                    again.cpu * 1e6 / paths.size(), static_cast<long long>(again.requests),
                    again.diskHits);
        std::printf("  no disk cache (--no-cache): %7.3f s  Velmora CPU %6.1f us/file\n",
                    memoryOnly.seconds, memoryOnly.cpu * 1e6 / paths.size());
    }
    std::printf("after a restart / first: min %.4f  median %.4f  max %.4f  (target <= 0.05)\n",
                *std::min_element(ratios.begin(), ratios.end()), median(ratios),
                *std::max_element(ratios.begin(), ratios.end()));
    bench::PrintTarget(
        qPrintable(
            QStringLiteral("%1 photos, extraction after a restart / the first").arg(paths.size())),
        ratios, 0.05, "x");
    // The file as the last round's runs left it.
    std::printf("cache file: %.1f KiB for %lld files\n",
                QFileInfo(cache + QStringLiteral("/listings")).size() / 1024.0,
                static_cast<long long>(paths.size()));

    // Packing the same TagDumps each way.
    qsizetype raw = 0;
    // The raw total gives the unpacked average printed below; each row then reports only its
    // packed bytes.
    for (const QByteArray &tagDump : tagDumps)
        raw += tagDump.size();
    std::printf(
        "\npacking %lld listings of %.0f B on average (the bytes of the packed form only):\n",
        static_cast<long long>(tagDumps.size()), double(raw) / tagDumps.size());
    std::vector<Packing> packings;
    // qUncompress reads the size from the header qCompress writes, so the given size is not used.
    packings.push_back({"zlib, qCompress (the earlier way)",
                        [](const QByteArray &l) { return qCompress(l); },
                        [](const QByteArray &p, qsizetype) { return qUncompress(p); }});
    // One compression context and one decompression context, made once and captured by pointer
    // into the lambdas, so every call reuses them. They are freed at the end of main.
    ZSTD_CCtx *cctx = ZSTD_createCCtx();
    ZSTD_DCtx *dctx = ZSTD_createDCtx();
    packings.push_back(
        {"zstd level 3, no dictionary",
         [cctx](const QByteArray &l) {
             // The buffer is sized to zstd's worst-case bound, then cut down to the count
             // ZSTD_compressCCtx returns. Level 3 is passed explicitly.
             QByteArray out(qsizetype(ZSTD_compressBound(std::size_t(l.size()))),
                            Qt::Uninitialized);
             out.truncate(qsizetype(ZSTD_compressCCtx(cctx, out.data(), std::size_t(out.size()),
                                                      l.constData(), std::size_t(l.size()), 3)));
             return out;
         },
         [dctx](const QByteArray &p, qsizetype size) {
             // The size is the original length, which `measure` passes in as tagDumps[i].size().
             QByteArray out(size, Qt::Uninitialized);
             ZSTD_decompressDCtx(dctx, out.data(), std::size_t(size), p.constData(),
                                 std::size_t(p.size()));
             return out;
         }});
#ifdef VELMORA_BENCH_LZ4
    // The first TagDumps as a raw dictionary, as the trained one is made from them.
    QByteArray lz4Dictionary;
    // TagDumps are joined from the start until the result reaches at least 64 KiB, and right()
    // keeps the last 64 KiB. With 20 KiB TagDumps, four are joined (80 KiB) and their last 64 KiB
    // is kept.
    for (qsizetype i = 0; i < tagDumps.size() && lz4Dictionary.size() < 64 * 1024; ++i)
        lz4Dictionary += tagDumps[i];
    lz4Dictionary = lz4Dictionary.right(64 * 1024);
    // One stream serves every call of the dictionary entry below.
    LZ4_stream_t *lz4 = LZ4_createStream();
    packings.push_back({"LZ4, no dictionary",
                        [](const QByteArray &l) {
                            QByteArray out(LZ4_compressBound(int(l.size())), Qt::Uninitialized);
                            out.truncate(LZ4_compress_default(l.constData(), out.data(),
                                                              int(l.size()), int(out.size())));
                            return out;
                        },
                        [](const QByteArray &p, qsizetype size) {
                            QByteArray out(size, Qt::Uninitialized);
                            LZ4_decompress_safe(p.constData(), out.data(), int(p.size()),
                                                int(size));
                            return out;
                        }});
    packings.push_back({"LZ4, first listings as dictionary (64 KB)",
                        [lz4, &lz4Dictionary](const QByteArray &l) {
                            // The dictionary is reloaded before each TagDump, so each one is
                            // packed against the dictionary alone and not against the TagDumps
                            // before it. That lets LZ4_decompress_safe_usingDict unpack each one
                            // on its own.
                            LZ4_loadDict(lz4, lz4Dictionary.constData(), int(lz4Dictionary.size()));
                            QByteArray out(LZ4_compressBound(int(l.size())), Qt::Uninitialized);
                            out.truncate(LZ4_compress_fast_continue(
                                lz4, l.constData(), out.data(), int(l.size()), int(out.size()), 1));
                            return out;
                        },
                        [&lz4Dictionary](const QByteArray &p, qsizetype size) {
                            QByteArray out(size, Qt::Uninitialized);
                            // Unpacking needs exactly the dictionary bytes used when packing.
                            LZ4_decompress_safe_usingDict(p.constData(), out.data(), int(p.size()),
                                                          int(size), lz4Dictionary.constData(),
                                                          int(lz4Dictionary.size()));
                            return out;
                        }});
#endif
    // What the reader keeps: zstd, trained on the first TagDumps (training included).
    auto codec = std::make_shared<TagDumpCodec>();
    // This row and the one after the loop share one codec object, and this row is measured first.
    // Its pack time therefore includes whatever the codec does on its first TagDumps, while the
    // later row finds the codec as this row left it.
    packings.push_back({"zstd + dictionary trained on the first 64",
                        [codec](const QByteArray &l) { return codec->pack(l); },
                        [codec](const QByteArray &p, qsizetype) {
                            // A failed unpack becomes an empty array, which `measure` reports as
                            // NOT EQUAL.
                            return codec->unpack(p).value_or(QByteArray());
                        }});
    for (const Packing &packing : packings)
        measure(packing, tagDumps);
    // Once trained, as every later TagDump (and every TagDump of a later run) is packed.
    measure({"  the same, dictionary already trained",
             [codec](const QByteArray &l) { return codec->pack(l); },
             [codec](const QByteArray &p, qsizetype) {
                 return codec->unpack(p).value_or(QByteArray());
             }},
            tagDumps);
    ZSTD_freeCCtx(cctx);
    ZSTD_freeDCtx(dctx);
#ifdef VELMORA_BENCH_LZ4
    LZ4_freeStream(lz4);
#endif
    return 0;
}
