#pragma once

// The command line: the same engine as the window, without a display. The
// arguments are parsed before any window-system object exists, so --help and
// --version work anywhere.

#include <QString>
#include <QStringList>

#include <functional>

#include "rename/NamingOptions.h"
#include "tags/TagNames.h"

class QTextStream;

namespace velmora
{

class IEventPump;
class ITagDumpReader;

namespace cli
{

// Exit statuses; a run stopped by a signal exits with 128 + its number.
inline constexpr int kExitOk = 0;      // every file got its copy or was left out by choice
inline constexpr int kExitNotAll = 1;  // some were not copied, or a copy was replaced
inline constexpr int kExitFailure = 2; // bad usage, no output folder, no ExifTool

struct Request {
    enum class Mode { Window, Help, Version, ListTags, Rename, Error };
    Mode mode = Mode::Window;
    QStringList paths; // files and folders, in the order given
    QString extension; // "" walks folders for every file
    QString output;    // --output
    QStringList tags;  // --tag, in order: the Selected Tags order
    bool dryRun = false;
    bool json = false;    // --json: one JSON object a line per file, then the summary
    bool quiet = false;   // --quiet: no progress line
    bool noCache = false; // --no-cache: no TagDump kept between runs is used or added
    // --read-timeout: how long a file, or the file system it is on, may go
    // unanswered before it is given up and reported; 0 for the default.
    int readTimeoutSeconds = 0;
    // --on-collision, --when-missing, --date-format, --quicktime-utc, --companions.
    // On the command line a collision is numbered and a file without the tags
    // keeps its name unless the flags say otherwise: nothing is lost by default.
    NamingOptions naming{OnCollision::Number, WhenMissing::Original};
    QString error; // Mode::Error: what is wrong with the arguments
};

// Reads the arguments (without the program name). Pure: touches nothing.
Request ParseArguments(const QStringList &arguments);

// The paths as full paths, relative ones taken from the current folder; a
// folder's trailing "/" goes.
QStringList AbsolutePaths(const QStringList &paths);

QString HelpText();
QString VersionText();

// What a command needs from the world outside the engine.
struct Services {
    IEventPump &events;
    ITagDumpReader &reader;
    QTextStream &out;
    QTextStream &err;
    bool progressOnErr = false; // a progress line on stderr (a terminal)
    // The signal that asks the job to stop, 0 while none came.
    std::function<int()> stopSignal = [] { return 0; };
    // ExifTool's tag names (raises when ExifTool cannot run). Without it, --tag
    // takes a name only as the window lists it and --list-tags shows no
    // ExifTool names.
    std::function<TagNameIndex()> tagNames = {};
    // Where --only-new keeps the hashes of the output folder's files between
    // runs (the cache folder); "" keeps none (--no-cache).
    QString contentHashFolder = {};
};

// Runs a ListTags or Rename request and returns its exit status.
int Run(const Request &request, Services &services);

} // namespace cli
} // namespace velmora
