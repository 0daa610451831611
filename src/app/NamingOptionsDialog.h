#pragma once

#include <QDialog>

#include "rename/NamingOptions.h"

class QButtonGroup;
class QLabel;
class QRadioButton;

namespace velmora
{

class IMessageBox;
class ISettingsStore;

// "Naming Options": what a copy does when its name is taken, and what a file
// without any of the selected tags is named. Each choice has a line below it
// showing the name it gives.
class NamingOptionsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NamingOptionsDialog(const NamingOptions &options, QWidget *parent = nullptr);

    NamingOptions options() const;
    QRadioButton *choice(OnCollision value) const;
    QRadioButton *choice(WhenMissing value) const;
    // The example line shown below a choice.
    QString example(OnCollision value) const;
    QString example(WhenMissing value) const;

private:
    QButtonGroup *m_collision = nullptr;
    QButtonGroup *m_missing = nullptr;
    QLabel *m_collisionExamples[3] = {};
    QLabel *m_missingExamples[3] = {};
};

// Opens the dialog over `parent` with the stored options (window-modal, not
// waiting); OK stores the choices, which the next preview and run use. A
// store that refuses is reported in `messageBox`.
NamingOptionsDialog *OpenNamingOptions(QWidget *parent, ISettingsStore &settings,
                                       IMessageBox &messageBox);

} // namespace velmora
