// Scrambling of the sample snapshot: every text comes back unchanged, and the
// scrambled form is one character per UTF-8 byte with no NUL among them, so it
// survives the settings file.

#include <QString>

#include <cstddef>
#include <cstdint>

#include "FuzzCheck.h"
#include "app/Samples.h"
#include "platform/ErrorReport.h"
#include "platform/fake/FakePlatform.h"

using namespace velmora;

namespace
{

void checkRoundTrip(const QString &text, const QString &key)
{
    fake::FakeEventPump events;
    QString scrambled;
    try {
        scrambled = ScrambleText(text, key, events);
    } catch (const VelmoraError &) {
        FUZZ_CHECK(text.toUtf8().size() > 32767); // only an overlong text may raise
        return;
    }
    FUZZ_CHECK(scrambled.size() == text.toUtf8().size());
    for (QChar c : scrambled)
        FUZZ_CHECK(c.unicode() >= 1 && c.unicode() <= 255);
    FUZZ_CHECK(UnscrambleText(scrambled, key, events) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    text.remove(QChar(0)); // paths never hold NUL
    checkRoundTrip(text, QLatin1String(kSampleScrambleKey));
    // Any key without NUL works the same way.
    const qsizetype cut = text.indexOf(QLatin1Char('|'));
    if (cut > 0)
        checkRoundTrip(text.mid(cut + 1), text.left(cut));
    return 0;
}
