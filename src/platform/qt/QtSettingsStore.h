#pragma once

#include <QSettings>

#include <memory>

#include "platform/Platform.h"

namespace velmora
{

// The settings store on QSettings: an INI file, group [Velmora]. By default the
// user's file Quillmark.conf at the XDG config location; tests name a file.
class QtSettingsStore : public ISettingsStore
{
public:
    QtSettingsStore();
    explicit QtSettingsStore(const QString &iniFile);

    QString read(const QString &key, const QString &defaultValue) override;
    void write(const QString &key, const QString &value) override;
    QString fileName() const { return m_settings->fileName(); }

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace velmora
