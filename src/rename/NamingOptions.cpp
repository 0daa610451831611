#include "rename/NamingOptions.h"

#include "platform/Platform.h"

namespace velmora
{

namespace
{

const QStringList kCollisionWords{QStringLiteral("replace"), QStringLiteral("number"),
                                  QStringLiteral("skip")};
const QStringList kMissingWords{QStringLiteral("dot"), QStringLiteral("original"),
                                QStringLiteral("skip")};

} // namespace

QString OnCollisionWord(OnCollision choice)
{
    return kCollisionWords[int(choice)];
}

QString WhenMissingWord(WhenMissing choice)
{
    return kMissingWords[int(choice)];
}

std::optional<OnCollision> OnCollisionOf(const QString &word)
{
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

NamingOptions ReadNamingOptions(ISettingsStore &settings)
{
    NamingOptions options;
    const QString collision = settings.read(QString::fromLatin1(kOnCollisionKey), QString());
    const QString missing = settings.read(QString::fromLatin1(kWhenMissingKey), QString());
    options.onCollision = OnCollisionOf(collision).value_or(options.onCollision);
    options.whenMissing = WhenMissingOf(missing).value_or(options.whenMissing);
    return options;
}

void WriteNamingOptions(ISettingsStore &settings, const NamingOptions &options)
{
    settings.write(QString::fromLatin1(kOnCollisionKey), OnCollisionWord(options.onCollision));
    settings.write(QString::fromLatin1(kWhenMissingKey), WhenMissingWord(options.whenMissing));
}

QString NumberedName(const QString &name, const QString &extension, int n)
{
    const QString number = QStringLiteral(" (%1)").arg(n);
    qsizetype at = name.size();
    if (!extension.isEmpty() && name.endsWith(QLatin1Char('.') + extension))
        at = name.size() - extension.size() - 1;
    else if (name.endsWith(QLatin1Char('.')))
        at = name.size() - 1;
    QString out = name;
    out.insert(at, number);
    return out;
}

} // namespace velmora
