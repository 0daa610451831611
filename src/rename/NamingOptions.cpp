/*
 * Converts the naming choices to and from the words stored in the settings, checks the free-text
 * options, and loads and saves a NamingOptions through an ISettingsStore. Each word list is
 * indexed by its enum's value, so the list order must match the enum declarations.
 * ReadNamingOptions keeps the default for any stored value that is unknown or that its check
 * refuses. WriteNamingOptions writes every field as it is. NumberPosition and NumberedName place a
 * collision number before the extension.
 */
#include "rename/NamingOptions.h"

#include "platform/Platform.h"
#include "rename/FolderPattern.h"

namespace velmora
{

namespace
{

// The order gives the enum values: replace = 0, number = 1, skip = 2. Likewise dot/original/skip
// and off/sidecars/raw below.
const QStringList kCollisionWords{QStringLiteral("replace"), QStringLiteral("number"),
                                  QStringLiteral("skip")};
const QStringList kMissingWords{QStringLiteral("dot"), QStringLiteral("original"),
                                QStringLiteral("skip")};
const QStringList kCompanionsWords{QStringLiteral("off"), QStringLiteral("sidecars"),
                                   QStringLiteral("raw")};

} // namespace

QString OnCollisionWord(OnCollision choice)
{
    // The enum's value is the index into the list.
    return kCollisionWords[int(choice)];
}

QString WhenMissingWord(WhenMissing choice)
{
    return kMissingWords[int(choice)];
}

std::optional<OnCollision> OnCollisionOf(const QString &word)
{
    // indexOf compares case-sensitively, so "Replace" is not recognised and reads as unknown.
    const qsizetype i = kCollisionWords.indexOf(word);
    return i < 0 ? std::nullopt : std::optional<OnCollision>(OnCollision(i));
}

std::optional<WhenMissing> WhenMissingOf(const QString &word)
{
    const qsizetype i = kMissingWords.indexOf(word);
    return i < 0 ? std::nullopt : std::optional<WhenMissing>(WhenMissing(i));
}

QStringList OnCollisionWords()
{
    return kCollisionWords;
}

QStringList WhenMissingWords()
{
    return kMissingWords;
}

QString CompanionsWord(Companions choice)
{
    return kCompanionsWords[int(choice)];
}

std::optional<Companions> CompanionsOf(const QString &word)
{
    const qsizetype i = kCompanionsWords.indexOf(word);
    return i < 0 ? std::nullopt : std::optional<Companions>(Companions(i));
}

QStringList CompanionsWords()
{
    return kCompanionsWords;
}

QString DateFormatProblem(const QString &format)
{
    // An empty format means dates are printed as ExifTool prints them.
    if (format.isEmpty())
        return {};
    // Line breaks and NUL are refused here, before the format goes to the argument check.
    if (format.contains(QLatin1Char('\n')) || format.contains(QLatin1Char('\r')) ||
        format.contains(QChar(0)))
        return QStringLiteral("a date format is one line");
    // TagDumpArgumentLines is asked about this format with UTC conversion off. When it gives
    // nothing back, the format is refused with the message below.
    if (!TagDumpArgumentLines(TagDumpOptions{format, false}))
        return QStringLiteral("a date format that starts with a blank or \"#\" cannot hold "
                              "\"$\" or \"@\"");
    return {};
}

QString ReplacementProblem(const QString &replacement)
{
    if (replacement.isEmpty())
        return {};
    // A surrogate pair is one character in two code units, such as an emoji, and is accepted as
    // such.
    const bool pair = replacement.size() == 2 && replacement[0].isHighSurrogate() &&
                      replacement[1].isLowSurrogate();
    if (replacement.size() != 1 && !pair)
        return QStringLiteral("the replacement is one character");
    const char16_t c = replacement[0].unicode();
    // A lone surrogate of length one is refused the same way as text that is too long.
    if (replacement[0].isSurrogate() && !pair)
        return QStringLiteral("the replacement is one character");
    // For a pair, c is the high surrogate, which passes these tests. c == 0 is already covered by
    // c < 0x20, and 0x7F is DEL.
    if (c == u'/' || c == 0 || c < 0x20 || c == 0x7F)
        return QStringLiteral("the replacement must be a character a name can hold, not \"/\", "
                              "NUL or a control character");
    return {};
}

NamingOptions ReadNamingOptions(ISettingsStore &settings)
{
    NamingOptions options;
    // A missing key reads as "" through the default value.
    auto read = [&settings](const char *key) {
        return settings.read(QString::fromLatin1(key), QString());
    };
    // An unknown or missing word gives nullopt, and value_or then keeps the constructor's default.
    options.onCollision = OnCollisionOf(read(kOnCollisionKey)).value_or(options.onCollision);
    options.whenMissing = WhenMissingOf(read(kWhenMissingKey)).value_or(options.whenMissing);
    const QString format = read(kDateFormatKey);
    // A stored format that its check refuses leaves dateFormat at "", meaning ExifTool's own
    // printing.
    if (DateFormatProblem(format).isEmpty())
        options.dateFormat = format;
    // Any text other than exactly "true" reads as false.
    options.quickTimeUtc = read(kQuickTimeUtcKey) == QLatin1String("true");
    options.companions = CompanionsOf(read(kCompanionsKey)).value_or(options.companions);
    const QString replacement = read(kReplaceUnsafeKey);
    if (ReplacementProblem(replacement).isEmpty())
        options.replaceUnsafe = replacement;
    const QString folders = read(kFoldersKey);
    // A stored pattern is taken only when parsing it yields a pattern. Otherwise folders stays "".
    if (ParseFolderPattern(folders).pattern)
        options.folders = folders;
    const QString unknownFolder = read(kUnknownFolderKey);
    // A missing key reads as "" and is taken only when UnknownFolderProblem has nothing against
    // it. A refused name leaves the default "Unknown".
    if (UnknownFolderProblem(unknownFolder).isEmpty())
        options.unknownFolder = unknownFolder;
    options.onlyNew = read(kOnlyNewKey) == QLatin1String("true");
    return options;
}

void WriteNamingOptions(ISettingsStore &settings, const NamingOptions &options)
{
    // Every field is written without checks. Reading back gives the same options, except for
    // values that ReadNamingOptions' checks refuse.
    settings.write(QString::fromLatin1(kOnCollisionKey), OnCollisionWord(options.onCollision));
    settings.write(QString::fromLatin1(kWhenMissingKey), WhenMissingWord(options.whenMissing));
    settings.write(QString::fromLatin1(kDateFormatKey), options.dateFormat);
    settings.write(QString::fromLatin1(kQuickTimeUtcKey),
                   options.quickTimeUtc ? QStringLiteral("true") : QStringLiteral("false"));
    settings.write(QString::fromLatin1(kCompanionsKey), CompanionsWord(options.companions));
    settings.write(QString::fromLatin1(kReplaceUnsafeKey), options.replaceUnsafe);
    settings.write(QString::fromLatin1(kFoldersKey), options.folders);
    settings.write(QString::fromLatin1(kUnknownFolderKey), options.unknownFolder);
    settings.write(QString::fromLatin1(kOnlyNewKey),
                   options.onlyNew ? QStringLiteral("true") : QStringLiteral("false"));
}

qsizetype NumberPosition(const QString &name, const QString &extension)
{
    // Case-sensitive match on "." plus the extension. For "IMG 1.jpg" with "jpg", 9 − 3 − 1 = 5,
    // so NumberedName with 2 gives "IMG 1 (2).jpg".
    if (!extension.isEmpty() && name.endsWith(QLatin1Char('.') + extension))
        return name.size() - extension.size() - 1;
    // A name ending in a bare "." (the extension empty or not matched) gets the number before that
    // dot: "2021." becomes "2021 (2).".
    if (name.endsWith(QLatin1Char('.')))
        return name.size() - 1;
    // No match appends at the end. With extension "jpg", "a.JPG" becomes "a.JPG (2)", because
    // endsWith is case-sensitive.
    return name.size();
}

QString NumberedName(const QString &name, const QString &extension, int n)
{
    QString out = name;
    out.insert(NumberPosition(name, extension), QStringLiteral(" (%1)").arg(n));
    return out;
}

} // namespace velmora
