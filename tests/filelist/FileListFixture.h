#pragma once

// The file list on fakes: its view, its model and its actions, wired as the
// main window wires them, without the main window.

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <unistd.h>
#include <memory>

#include "app/FileListActions.h"
#include "filelist/FileListModel.h"
#include "filelist/FileListView.h"
#include "platform/ActionState.h"
#include "platform/fake/FakePlatform.h"

namespace velmora::test
{

// What the file list's actions work on besides the platform services.
struct FileListState {
    FileListModel fileList;
    QItemSelectionModel fileListSelection{&fileList};
    PointerState pointer;
    ActionGate gate;
    int possibleTagsCleared = 0; // "Clear List" empties the tag lists through these
    int selectedTagsCleared = 0;
};

struct FileListFixture {
    FileListFixture()
    {
        QDir(dir.path()).mkpath(QStringLiteral("prog"));
        fakes.folders.program = dir.filePath(QStringLiteral("prog"));
        view.setModel(&context.fileList);
        view.setFolders(&fakes.folders);
        view.setSelectionModel(&context.fileListSelection);
        QObject::connect(&view, &FileListView::removeRequested, &view,
                         [this] { actions.removeSelected(); });
        QObject::connect(&view, &FileListView::pathsDropped, &view,
                         [this](const QStringList &paths) { actions.dropPaths(paths); });
        view.resize(400, 300);
        view.show();
    }
    ~FileListFixture()
    {
        // Folders whose names are not UTF-8 cannot be removed by name through Qt.
        for (const QByteArray &folder : rawFolders)
            ::rmdir(folder.constData());
    }

    FileListView &list() { return view; }
    FileListModel &files() { return context.fileList; }
    // The main window's buttons that run the file list's handlers.
    void click(int button)
    {
        switch (button) {
        case 1:
            return actions.PushButton1_Click();
        case 5:
            return actions.PushButton5_Click();
        case 6:
            return actions.PushButton6_Click();
        }
        qFatal("no file list button %d", button);
    }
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
    FileListState context;
    FileListActions actions{
        FileListInputs{context.fileList, context.fileListSelection, context.pointer, context.gate,
                       fakes.messageBox, fakes.fileDialog, fakes.inputPrompt, fakes.folderPicker,
                       fakes.settings, fakes.events, [this] { ++context.possibleTagsCleared; },
                       [this] { ++context.selectedTagsCleared; }}};
    FileListView view;
};

} // namespace velmora::test
