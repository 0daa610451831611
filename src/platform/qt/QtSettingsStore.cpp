#include "platform/qt/QtSettingsStore.h"

#include "platform/ErrorReport.h"

namespace velmora
{

namespace
{
const QString kGroup = QStringLiteral("Velmora");

QString key(const QString &name)
{
    return kGroup + QLatin1Char('/') + name;
}
} // namespace

QtSettingsStore::QtSettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                             QStringLiteral("Quillmark")))
{
}

QtSettingsStore::QtSettingsStore(const QString &iniFile)
    : m_settings(std::make_unique<QSettings>(iniFile, QSettings::IniFormat))
{
}

QString QtSettingsStore::read(const QString &name, const QString &defaultValue)
{
    m_settings->sync(); // see what another instance or the user wrote meanwhile
    if (m_settings->status() == QSettings::FormatError)
        throw VelmoraError(
            QStringLiteral("The settings file %1 cannot be read").arg(m_settings->fileName()));
    const QVariant value = m_settings->value(key(name));
    if (!value.isValid())
        return defaultValue;
    return value.toString();
}

void QtSettingsStore::write(const QString &name, const QString &value)
{
    // A value the file holds already is not written again: the file is
    // rewritten and flushed to the disk only when something changed (the
    // output folder's text is written back on every start).
    m_settings->sync();
    if (const QVariant stored = m_settings->value(key(name));
        stored.isValid() && stored.toString() == value &&
        m_settings->status() == QSettings::NoError)
        return;
    m_settings->setValue(key(name), value);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw VelmoraError(QStringLiteral("The setting \"%1\" cannot be saved to %2")
                               .arg(name, m_settings->fileName()));
}

} // namespace velmora
