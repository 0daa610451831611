#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <optional>
#include <unistd.h>

#include "app/Form1.h"
#include "app/MainContext.h"
#include "base/FileNames.h"
#include "base/FileRoutines.h"
#include "cli/CommandLine.h"
#include "cli/StopSignals.h"
#include "platform/PlatformFiles.h"
#include "platform/qt/QtPlatform.h"
#include "tags/ExifToolReader.h"
#include "tags/TagNames.h"

namespace
{

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(velmora::DecodeFileName(argv[i]));
    return arguments;
}

// --list-tags and --output: the engine without a window, on the core
// application only, so no display is needed.
int runCommand(int argc, char *argv[], const velmora::cli::Request &request)
{
#if defined(__GLIBC__)
    // One allocation arena for every thread. The engine's threads (the
    // file-system calls, the copies, the tag cache's writes) each got one of
    // their own otherwise, and each keeps its own high-water mark: a run that
    // copied a million files peaked about 60 MB higher that way.
    mallopt(M_ARENA_MAX, 1);
#endif
    QCoreApplication app(argc, argv);
    velmora::QtFolders folders;
    velmora::QtEventPump events;
    QTextStream out(stdout);
    QTextStream err(stderr);
    int status = velmora::cli::kExitFailure;
    // A rename stops at a file boundary on SIGINT, SIGTERM or SIGHUP and leaves
    // through the cleanup below, like any other run.
    std::optional<velmora::cli::StopSignals> stopSignals;
    if (request.mode == velmora::cli::Request::Mode::Rename)
        stopSignals.emplace();
    {
        // The command line reads no setting: the reader keeps its default timeout
        // unless --read-timeout gives one.
        velmora::ExifToolReaderOptions readerOptions;
        if (request.readTimeoutSeconds > 0)
            readerOptions.readTimeoutMs = request.readTimeoutSeconds * 1000;
        velmora::ExifToolReader reader(folders, events, readerOptions);
        reader.keepTagDumpsIn(
            request.noCache ? QString() : velmora::TagCacheFolder(folders).value_or(QString()));
        velmora::cli::Services services{events, reader, out, err, ::isatty(STDERR_FILENO) == 1};
        if (!request.noCache)
            services.contentHashFolder = velmora::TagCacheFolder(folders).value_or(QString());
        if (stopSignals)
            services.stopSignal = [] { return velmora::cli::StopSignals::caught(); };
        // ExifTool's tag names describe ExifTool, not the user's files: they
        // are kept per ExifTool version even with --no-cache.
        services.tagNames = [&folders] {
            return velmora::LoadTagNameIndex(folders,
                                             velmora::TagCacheFolder(folders).value_or(QString()));
        };
        status = velmora::cli::Run(request, services);
        reader.cancel();
    }
    velmora::DeleteFromWorkingFolder(folders, QStringLiteral("exiftool"), events);
    return status;
}

// Whether there is a display for the window: an X11 or Wayland one, or a Qt
// platform named for it. Without one Qt would abort with its plugin message.
bool hasDisplay()
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *value = std::getenv(name); value && *value)
            return true;
    return false;
}

int runWindow(int argc, char *argv[], const QStringList &paths)
{
    if (!hasDisplay()) {
        std::fputs("velmora: there is no display to show the window on (DISPLAY and "
                   "WAYLAND_DISPLAY are not set); \"velmora --help\" shows how to copy files "
                   "without one.\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false); // the main window's unload ends the program
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));

    velmora::QtPlatform qt;
    velmora::ExifToolReaderOptions readerOptions;
    readerOptions.readTimeoutMs = velmora::ReadTimeoutSeconds(qt.settings) * 1000;
    velmora::ExifToolReader reader(qt.folders, qt.events, readerOptions);
    reader.keepTagDumpsIn(velmora::TagCacheFolder(qt.folders).value_or(QString()));
    velmora::MainContext context(qt.platform, reader);
    velmora::Form1 window(context);
    qt.setDialogParent(&window);
    QObject::connect(&window, &velmora::Form1::unloaded, &app, &QApplication::quit);

    window.Form_Load();
    window.restorePlace();
    window.show();
    // Paths from the command line or the desktop's "Open with" are listed as a
    // drop lists them: files as they are, folders walked for every file.
    if (!paths.isEmpty())
        window.fileListActions().dropPaths(paths);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    // The arguments decide before any window-system object exists.
    using Mode = velmora::cli::Request::Mode;
    const velmora::cli::Request request = velmora::cli::ParseArguments(argumentsOf(argc, argv));
    switch (request.mode) {
    case Mode::Help:
        std::fputs(velmora::cli::HelpText().toLocal8Bit().constData(), stdout);
        return velmora::cli::kExitOk;
    case Mode::Version:
        std::fputs((velmora::cli::VersionText() + QLatin1Char('\n')).toLocal8Bit().constData(),
                   stdout);
        return velmora::cli::kExitOk;
    case Mode::Error:
        std::fprintf(stderr, "velmora: %s\nTry \"velmora --help\".\n",
                     velmora::DisplayFileName(request.error).toLocal8Bit().constData());
        return velmora::cli::kExitFailure;
    case Mode::ListTags:
    case Mode::Rename:
        return runCommand(argc, argv, request);
    case Mode::Window:
        break;
    }
    return runWindow(argc, argv, velmora::cli::AbsolutePaths(request.paths));
}
