#pragma once

#include <QDialog>

#include <functional>
#include <optional>

#include "rename/NamingOptions.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QRadioButton;
class QScrollArea;

namespace velmora
{

class IMessageBox;
class ISettingsStore;

// "Naming Options": what a copy does when its name is taken, what a file
// without any of the selected tags is named, how dates are printed, video dates
// in local time, companion files, and the character that stands in for those a
// name cannot hold, and the subfolders the copies are sorted into. Each choice
// has a line below it showing the name it gives.
// A listed file the subfolder example is made from: its path and the TagDump
// kept for it (nullopt when it has not been read).
struct ExampleFile {
    QString path;
    std::optional<QString> tagDump;
};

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

    // The date choices: dates as ExifTool prints them, or the format typed in.
    QRadioButton *plainDates() const { return m_plainDates; }
    QRadioButton *formattedDates() const { return m_formattedDates; }
    QLineEdit *dateFormat() const { return m_dateFormat; }
    QCheckBox *quickTimeUtc() const { return m_quickTimeUtc; }
    QCheckBox *companions() const { return m_companions; }
    QCheckBox *companionRaw() const { return m_companionRaw; }
    QString dateExample() const;
    QString quickTimeExample() const;
    QString companionsExample() const;
    // The replacement of the characters a name cannot hold: off by default,
    // "_" until another character is typed.
    QCheckBox *replaceUnsafe() const { return m_replaceUnsafe; }
    QLineEdit *replacement() const { return m_replacement; }
    QString replaceExample() const;
    // Sorting the copies into subfolders: off by default; the pattern and
    // the folder of files that lack its tags.
    QCheckBox *sortIntoFolders() const { return m_sortIntoFolders; }
    QLineEdit *folderPattern() const { return m_folderPattern; }
    QLineEdit *unknownFolder() const { return m_unknownFolder; }
    // The example below them: where `file` goes, or a made-up photo's place
    // without one or without its TagDump.
    void setExampleFile(const std::optional<ExampleFile> &file);
    QString foldersExample() const;
    // OK, which is off while the typed format, the typed replacement
    // character, the pattern or the unknown folder cannot be one.
    QPushButton *okButton() const { return m_ok; }
    // The choices below one another, scrolled when the screen is too low for them.
    QScrollArea *scrollArea() const { return m_scroll; }
    // "Skip files already in the output folder", and its example line.
    QCheckBox *onlyNew() const { return m_onlyNew; }
    QString onlyNewExample() const;

private:
    void update();
    void addOnlyNew(QVBoxLayout *layout, const NamingOptions &options);

    QButtonGroup *m_collision = nullptr;
    QButtonGroup *m_missing = nullptr;
    QLabel *m_collisionExamples[3] = {};
    QLabel *m_missingExamples[3] = {};
    QRadioButton *m_plainDates = nullptr;
    QRadioButton *m_formattedDates = nullptr;
    QLineEdit *m_dateFormat = nullptr;
    QLabel *m_dateExample = nullptr;
    QCheckBox *m_quickTimeUtc = nullptr;
    QLabel *m_quickTimeExample = nullptr;
    QCheckBox *m_companions = nullptr;
    QCheckBox *m_companionRaw = nullptr;
    QLabel *m_companionsExample = nullptr;
    QCheckBox *m_replaceUnsafe = nullptr;
    QLineEdit *m_replacement = nullptr;
    QLabel *m_replaceExample = nullptr;
    QCheckBox *m_sortIntoFolders = nullptr;
    QLineEdit *m_folderPattern = nullptr;
    QLineEdit *m_unknownFolder = nullptr;
    QLabel *m_foldersExample = nullptr;
    std::optional<ExampleFile> m_exampleFile;
    QScrollArea *m_scroll = nullptr;
    QPushButton *m_ok = nullptr;
    QCheckBox *m_onlyNew = nullptr;
    QLabel *m_onlyNewExample = nullptr;
};

// The name the date format gives a photo taken 2024-05-01 10:00:00, as the
// dialog shows it: the format as the C library's strftime fills it in, ":"
// turned into "-", and ".JPG"; "" for the format "" (dates as ExifTool prints them).
QString DateFormatExample(const QString &format);

// Opens the dialog over `parent` with the stored options (window-modal, not
// waiting); OK stores the choices, which the next preview and run use. A
// store that refuses is reported in `messageBox`. `exampleFile`, when given,
// names the listed file the subfolder example is made from (the first, say);
// it must not start a read.
NamingOptionsDialog *
OpenNamingOptions(QWidget *parent, ISettingsStore &settings, IMessageBox &messageBox,
                  const std::function<std::optional<ExampleFile>()> &exampleFile = {});

} // namespace velmora
