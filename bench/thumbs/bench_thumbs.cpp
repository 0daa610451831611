// The pictures in the preview window, as a user gets them: the photos of a
// folder listed with "1. Add All Files In Folder" in the real main window
// (offscreen platform), their tags read once with the real ExifTool reader,
// two tags ticked, then round by round "3. Preview Rename Results" with the
// preview's lines pictured, and the same preview without pictures (the
// baseline), in alternating order.
//
// While the preview window is up, a 2 ms timer on the window's thread records
// the gaps between its ticks: a gap is how long the window answered nothing.
// A reader goes through the lines: a page on, each time every line on screen
// shows its picture, until 50 lines have been painted with their pictures
// (the time from the window shown to then is "first 50"), then a fling to the
// last line, a page each frame (16 ms), and a second at the end. The baseline
// turns the same number of pages, a page each frame, and flings the same way.
// Each pictured round starts with no picture kept in memory and an empty
// thumbnail cache folder of its own, so every picture is made from its photo.
//
//   bench_thumbs PHOTO_FOLDER [ROUNDS [THREADS]]
// THREADS: the picture makers (default: one per core).
// scripts/bench/thumbs.sh makes the photos and runs it.

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchCommon.h"
#include "BenchWindow.h"
#include "app/Form1.h"
#include "app/ThumbnailService.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtPlatform.h"
#include "rename/PreviewResults.h"
#include "tags/ExifToolReader.h"

using namespace velmora;

namespace
{

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "bench_thumbs: %s\n", qPrintable(what));
    std::exit(1);
}

struct Round {
    bool pictured = false;
    double firstFiftyS = -1; // pictured rounds only
    double maxGapMs = 0, p99GapMs = 0;
    int pages = 0, picturesPainted = 0;
    int lines = 0;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(double(values.size()) * p));
    return values[at];
}

// Drives the preview window once it shows; records the gaps, the pictures
// painted, and closes it at the end.
class PreviewReader : public QObject
{
public:
    PreviewReader(ThumbnailService *pictures, int pagesWithoutPictures)
        : m_pictures(pictures), m_plainPages(pagesWithoutPictures)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("Form2") &&
            !m_dialog) {
            m_dialog = qobject_cast<QDialog *>(watched);
            m_list =
                m_dialog ? m_dialog->findChild<QTreeView *>(QStringLiteral("ListView1")) : nullptr;
            if (!m_list)
                fail(QStringLiteral("the preview window has no result list"));
            m_list->viewport()->installEventFilter(this);
            start();
        } else if (m_list && watched == m_list->viewport() && event->type() == QEvent::Paint) {
            notePainted();
        }
        return false;
    }

    Round round;

private:
    QStringList visiblePaths() const
    {
        QStringList paths;
        const QRect area = m_list->viewport()->rect();
        QModelIndex at = m_list->indexAt(QPoint(1, 1));
        while (at.isValid() && m_list->visualRect(at).bottom() <= area.bottom()) {
            paths << at.data(PreviewResultModel::SourceRole).toString();
            at = at.siblingAtRow(at.row() + 1);
        }
        return paths;
    }

    bool pictured(const QString &path) const
    {
        return m_pictures && m_pictures->thumbnail(path, Form1::kPreviewPictureSide).state !=
                                 ThumbnailState::Pending;
    }

    // What the paint about to happen shows: the lines on screen whose pictures
    // are made (or found to be none).
    void notePainted()
    {
        if (!m_pictures)
            return;
        for (const QString &path : visiblePaths())
            if (pictured(path))
                m_painted.insert(path);
        if (round.firstFiftyS < 0 && m_painted.size() >= 50)
            round.firstFiftyS = bench::Seconds(m_shown);
    }

    void start()
    {
        round.pictured = m_pictures != nullptr;
        round.lines = m_list->model()->rowCount();
        m_shown.start();
        m_lastTick.start();
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(2);
        connect(&m_ticks, &QTimer::timeout, this, [this] {
            m_gaps.push_back(double(m_lastTick.nsecsElapsed()) / 1e6);
            if (m_gaps.back() > 25)
                std::fprintf(stderr, "  gap of %.1f ms ending %.3f s after the window showed\n",
                             m_gaps.back(), bench::Seconds(m_shown));
            m_lastTick.restart();
        });
        m_ticks.start();
        m_frames.setTimerType(Qt::PreciseTimer);
        m_frames.setInterval(16);
        connect(&m_frames, &QTimer::timeout, this, [this] { frame(); });
        m_frames.start();
    }

    void pageOn()
    {
        QScrollBar *bar = m_list->verticalScrollBar();
        bar->setValue(bar->value() + bar->pageStep());
        ++round.pages;
    }

    void frame()
    {
        QScrollBar *bar = m_list->verticalScrollBar();
        if (m_phase == 0) {
            const bool reading = m_pictures ? round.firstFiftyS < 0 : round.pages < m_plainPages;
            if (reading && m_shown.elapsed() < 30000) {
                if (!m_pictures) {
                    pageOn();
                    return;
                }
                const QStringList paths = visiblePaths();
                if (!paths.isEmpty() && std::all_of(paths.begin(), paths.end(), [this](auto &p) {
                        return m_painted.contains(p);
                    }))
                    pageOn();
                return;
            }
            m_phase = 1;
        }
        if (m_phase == 1) {
            if (bar->value() < bar->maximum()) {
                pageOn();
                return;
            }
            m_phase = 2;
            m_atEnd.start();
        }
        if (m_phase == 2 && m_atEnd.elapsed() >= 1000) {
            m_frames.stop();
            m_ticks.stop();
            round.maxGapMs = m_gaps.empty() ? 0 : *std::max_element(m_gaps.begin(), m_gaps.end());
            round.p99GapMs = percentile(m_gaps, 0.99);
            round.picturesPainted = int(m_painted.size());
            QPointer<QDialog> dialog = m_dialog;
            QTimer::singleShot(0, dialog, [dialog] {
                if (dialog)
                    dialog->close();
            });
        }
    }

    ThumbnailService *m_pictures;
    int m_plainPages;
    QPointer<QDialog> m_dialog;
    QTreeView *m_list = nullptr;
    QElapsedTimer m_shown, m_lastTick, m_atEnd;
    QTimer m_ticks, m_frames;
    std::vector<double> m_gaps;
    QSet<QString> m_painted;
    int m_phase = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir scratch;
    if (!scratch.isValid())
        fail(QStringLiteral("no scratch folder"));
    // The user's own thumbnail cache is never touched.
    qputenv("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        fail(QStringLiteral("usage: bench_thumbs PHOTO_FOLDER [ROUNDS [THREADS]]"));
    const QString photos = QDir(args[1]).absolutePath();
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;
    const int threads =
        args.size() > 3 ? std::max(1, args[3].toInt()) : std::max(1, QThread::idealThreadCount());
    const int files = int(QDir(photos).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
    const QString out = scratch.filePath(QStringLiteral("out/"));
    QDir().mkpath(out);

    bench::WindowPlatform services(photos);
    auto &folders = services.folders;
    auto &events = services.events;
    auto &platform = services.platform;
    ExifToolReader reader(folders, events);
    MainContext context(platform, reader);
    Form1 window(context);
    window.Form_Load();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        fail(QStringLiteral("the main window was never shown"));

    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(window.button(1), Qt::LeftButton);
    if (context.fileList.count() != files)
        fail(QStringLiteral("listed %1 files of %2").arg(context.fileList.count()).arg(files));
    const double listing = bench::Seconds(timer);
    timer.restart();
    QTest::mouseClick(window.button(9), Qt::LeftButton);
    const double extraction = bench::Seconds(timer);
    for (const QString &tag : {bench::kTagA, bench::kTagB})
        for (int i = 0; i < context.possibleTags.count(); ++i)
            if (context.possibleTags.nameAt(i) == tag)
                context.possibleTags.setChecked(i, true);
    if (context.selectedTags.names() != QStringList{bench::kTagA, bench::kTagB})
        fail(QStringLiteral("the selected tags are ") + context.selectedTags.names().join(u", "));
    window.Text1()->setText(out);
    std::printf("%d photos listed in %.2f s, tags read in %.1f s; %d rounds, %d threads for "
                "pictures\n",
                files, listing, extraction, rounds, threads);
    std::fflush(stdout);

    std::vector<Round> pictured, plain;
    int pagesToFifty = 8;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool withPictures = (r % 2 == 0) == (k == 0);
            if (withPictures) {
                ThumbnailOptions options;
                options.cacheRoot = scratch.filePath(QStringLiteral("cache-%1/thumbnails").arg(r));
                options.threads = threads;
                window.useThumbnails(options);
            } else {
                window.useThumbnails(std::nullopt);
            }
            PreviewReader reading(window.thumbnails(), pagesToFifty);
            app.installEventFilter(&reading);
            QTest::mouseClick(window.button(2), Qt::LeftButton);
            app.removeEventFilter(&reading);
            const Round &done = reading.round;
            if (done.lines != files)
                fail(QStringLiteral("the preview showed %1 lines").arg(done.lines));
            std::printf("round %d %-9s: longest gap %6.1f ms, 99th percentile %5.1f ms, "
                        "first 50 pictures %s, %d pages, %d lines pictured\n",
                        r + 1, withPictures ? "pictured" : "plain", done.maxGapMs, done.p99GapMs,
                        withPictures
                            ? qPrintable(QStringLiteral("%1 s").arg(done.firstFiftyS, 0, 'f', 3))
                            : "-",
                        done.pages, done.picturesPainted);
            std::fflush(stdout);
            if (withPictures) {
                pictured.push_back(done);
            } else {
                plain.push_back(done);
            }
        }
    }
    auto column = [](const std::vector<Round> &rs, double Round::*field) {
        std::vector<double> values;
        for (const Round &r : rs)
            values.push_back(r.*field);
        return values;
    };
    auto show = [](const char *what, const std::vector<double> &values, const char *unit) {
        std::printf("%-44s %8.3f %8.3f %8.3f %s\n", what,
                    *std::min_element(values.begin(), values.end()), bench::Median(values),
                    *std::max_element(values.begin(), values.end()), unit);
    };
    std::printf("%-44s %8s %8s %8s\n", "min/median/max over rounds", "min", "median", "max");
    show("longest gap, pictured", column(pictured, &Round::maxGapMs), "ms");
    show("longest gap, plain (baseline)", column(plain, &Round::maxGapMs), "ms");
    show("99th percentile gap, pictured", column(pictured, &Round::p99GapMs), "ms");
    show("99th percentile gap, plain (baseline)", column(plain, &Round::p99GapMs), "ms");
    show("first 50 lines painted with pictures", column(pictured, &Round::firstFiftyS), "s");
    bench::PrintTarget("preview pictures: longest stall of the window",
                       column(pictured, &Round::maxGapMs), 50, "ms");
    bench::PrintTarget("preview pictures: first 50 painted", column(pictured, &Round::firstFiftyS),
                       1.0, "s");
    window.close();
    return 0;
}
