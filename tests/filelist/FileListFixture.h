#pragma once

// One main window on fakes, for driving the file list through its real widgets.

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <unistd.h>
#include <memory>

#include "app/Form1.h"
#include "filelist/FileListView.h"
#include "platform/fake/FakePlatform.h"

namespace velmora::test
{

class NoReader : public ITagDumpReader
{
public:
    void prefetch(const QStringList &) override {}
    std::optional<QString> readTagDump(const QString &, const WaitProgress &) override
    {
        return {};
    }
    void cancel() override {}
};

// Sorts each run of consecutive paths in the same folder: the order within a
// folder is the file system's listing order, which tests do not fix.
inline QStringList sortedWithinFolders(QStringList paths)
{
    auto folderOf = [](const QString &path) {
        return path.left(path.lastIndexOf(QLatin1Char('/')));
    };
    for (qsizetype begin = 0; begin < paths.size();) {
        qsizetype end = begin + 1;
        while (end < paths.size() && folderOf(paths[end]) == folderOf(paths[begin]))
            ++end;
        std::sort(paths.begin() + begin, paths.begin() + end);
        begin = end;
    }
    return paths;
}

struct FileListFixture {
    FileListFixture()
    {
        QDir(dir.path()).mkpath(QStringLiteral("prog"));
        fakes.folders.program = dir.filePath(QStringLiteral("prog"));
        form.show();
    }
    ~FileListFixture()
    {
        // Folders whose names are not UTF-8 cannot be removed by name through Qt.
        for (const QByteArray &folder : rawFolders)
            ::rmdir(folder.constData());
    }

    FileListView &list() { return *form.ListView1(); }
    FileListModel &files() { return context.fileList; }
    void click(int button) { QTest::mouseClick(form.button(button), Qt::LeftButton); }
    QPoint centreOf(int row) { return list().visualRect(files().index(row)).center(); }
    void select(int row)
    {
        context.fileListSelection.setCurrentIndex(files().index(row),
                                                  QItemSelectionModel::ClearAndSelect);
    }

    // Creates a file (and its folders) below the temporary folder; returns its path.
    QString makeFile(const QString &relative, const QByteArray &content = "x")
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(path));
        file.write(content);
        return path;
    }

    QTemporaryDir dir;
    QList<QByteArray> rawFolders; // empty folders to remove by their bytes
    fake::FakePlatform fakes;
    NoReader reader;
    MainContext context{fakes.platform, reader};
    Form1 form{context};
};

} // namespace velmora::test
