#pragma once

#include <QString>

namespace velmora
{

struct MainContext;
class IEventPump;

// The key of the scrambled setting "Snapshot".
inline constexpr const char *kSampleScrambleKey = "wobblers";

// Records which files the Samples folder beside the program holds, as the
// scrambled setting "Snapshot".
void RecordSampleSnapshot(MainContext &context);
// Appends the recorded sample files that still exist and are not listed yet, then
// offers to open the Samples folder.
void LoadSampleFiles(MainContext &context);
// "Load Sample/Example Files"
void PushButton4_Click(MainContext &context);

// Reversible scrambling of a text with a key, byte by byte over their UTF-8
// forms: each byte moves up by the key byte, wrapping within 1..255. The result's
// bytes are carried as the characters U+0001..U+00FF, one per byte. Every text
// without NUL characters comes back unchanged. Yields once per byte; raises an
// overflow error for more than 32,767 bytes.
QString ScrambleText(const QString &text, const QString &key, IEventPump &events);
QString UnscrambleText(const QString &text, const QString &key, IEventPump &events);

// The question asked after loading the samples.
QString SampleFolderQuestion();

} // namespace velmora
