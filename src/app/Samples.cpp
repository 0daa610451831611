/*
 * Records the paths of the files in the Samples folder as the scrambled setting "Snapshot", and
 * later unscrambles that setting to append paths that exist and are not yet listed. Scrambling
 * adds the key's bytes, cycling, to the text's UTF-8 bytes, and unscrambling subtracts them. Both
 * directions go through one shared byte walk that yields to the event pump once per byte.
 * LoadSampleFiles reads the setting that RecordSampleSnapshot writes.
 */
#include "app/Samples.h"

#include "app/MainContext.h"
#include "base/FileRoutines.h"
#include "filelist/AddFolder.h"
#include "platform/ErrorReport.h"

namespace velmora
{

namespace
{

constexpr qsizetype kMaxScrambleLength = 32767;

QString samplesFolder(MainContext &context)
{
    return context.platform.folders.programFolder() + QStringLiteral("/Samples");
}

// Shared walk of both directions over the text's bytes and the key's bytes.
template <class Step>
QByteArray scrambleBytes(const QByteArray &bytes, const QString &key, IEventPump &events, Step step)
{
    // The length is checked before the key, so an overlong text raises "Overflow" even when the
    // key is empty.
    if (bytes.size() > kMaxScrambleLength)
        throw VelmoraError(QStringLiteral("Overflow"));
    const QByteArray keyBytes = key.toUtf8();
    if (keyBytes.isEmpty())
        throw VelmoraError(QStringLiteral("Invalid procedure call or argument"));
    QByteArray out(bytes.size(), Qt::Uninitialized);
    qsizetype j = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        events.yield();
        const int c = static_cast<unsigned char>(bytes[i]);
        const int k = static_cast<unsigned char>(keyBytes[j]);
        // The key index cycles: with a three-byte key, j runs 0, 1, 2, 0, 1, …
        j = (j + 1) % keyBytes.size();
        out[i] = char(step(c, k));
    }
    return out;
}

} // namespace

QString ScrambleText(const QString &text, const QString &key, IEventPump &events)
{
    const QByteArray out = scrambleBytes(text.toUtf8(), key, events, [](int c, int k) {
        int v = c + k;
        // Example: c = 200, k = 100 gives 300, minus 255 is 45. Unscrambling gives 45 − 100 = −55,
        // plus 255 is 200 again.
        if (v >= 256)
            v -= 255;
        return v;
    });
    // Latin-1 turns each byte into exactly one character, so UnscrambleText can rebuild the bytes
    // one character at a time.
    return QString::fromLatin1(out);
}

QString UnscrambleText(const QString &text, const QString &key, IEventPump &events)
{
    // Characters above U+00FF cannot come from ScrambleText; they count as "?".
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = text[i].unicode() <= 0xFF ? char(text[i].unicode()) : '?';
    const QByteArray out = scrambleBytes(bytes, key, events, [](int c, int k) {
        int v = c - k;
        // This is the inverse of the forward wrap. A result of 0 maps back to 255.
        if (v <= 0)
            v += 255;
        return v;
    });
    return QString::fromUtf8(out);
}

QString SampleFolderQuestion()
{
    return QStringLiteral("Would you like this software to open the folder where these sample "
                          "files are stored (so that you can view them before working with them)?");
}

void RecordSampleSnapshot(MainContext &context)
{
    const QString folder = samplesFolder(context);
    QStringList paths;
    for (const QString &name : ListFilesInFolder(folder, QStringLiteral("*.*")))
        paths.append(folder + QLatin1Char('/') + name);
    const QString scrambled = ScrambleText(
        paths.join(QLatin1Char('|')), QLatin1String(kSampleScrambleKey), context.platform.events);
    context.platform.settings.write(QStringLiteral("Snapshot"), scrambled);
}

void LoadSampleFiles(MainContext &context)
{
    Platform &p = context.platform;
    // A missing setting reads as the text of the Boolean false.
    const QString stored = p.settings.read(QStringLiteral("Snapshot"), QStringLiteral("False"));
    const QString plain = UnscrambleText(stored, QLatin1String(kSampleScrambleKey), p.events);
    // Splitting an empty text would give one empty part, so an empty text gives no parts instead.
    const QStringList parts = plain.isEmpty() ? QStringList() : plain.split(QLatin1Char('|'));
    for (const QString &part : parts) {
        // Recorded files that have since gone are skipped, and so is a file that is already
        // listed.
        if (PathExists(part) && !ListContainsText(context.fileList, part))
            context.fileList.append(part);
    }
    // The question is asked whether or not any file was appended.
    if (p.messageBox.show(ApplicationTitle(), SampleFolderQuestion(), MessageIcon::None,
                          MessageButtons::YesNo) == MessageAnswer::Yes)
        p.desktop.openFolder(samplesFolder(context) + QLatin1Char('/'));
}

void PushButton4_Click(MainContext &context)
{
    GuardedHandler guard(
        context.platform.messageBox,
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("PushButton4_Click")));
    guard.step(100, [&] { LoadSampleFiles(context); });
}

} // namespace velmora
