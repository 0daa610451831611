#pragma once

// What the benchmarks through the real main window share.

#include <QList>
#include <QString>

#include <utility>

#include "platform/Platform.h"
#include "platform/fake/FakePlatform.h"
#include "platform/qt/QtPlatform.h"

namespace velmora::bench
{

// The window's services: the real clock, folders and event pump; dialogs and
// settings scripted so that "1. Add All Files In Folder" lists the JPEGs of
// `folder` and the settings hold `settings`.
struct WindowPlatform {
    explicit WindowPlatform(const QString &folder,
                            const QList<std::pair<QString, QString>> &settings = {})
    {
        for (const auto &[key, value] : settings)
            fakes.settings.values.insert(key, value);
        fakes.inputPrompt.answers.enqueue(QStringLiteral("jpg"));
        fakes.folderPicker.answers.enqueue(folder);
    }
    fake::FakePlatform fakes;
    QtClock clock;
    QtFolders folders;
    QtEventPump events;
    Platform platform{fakes.messageBox, fakes.inputPrompt,
                      fakes.fileDialog, fakes.folderPicker,
                      fakes.settings,   fakes.desktop,
                      fakes.random,     clock,
                      folders,          events};
};

} // namespace velmora::bench
