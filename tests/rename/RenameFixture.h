#pragma once

// A main context on fakes, a scratch tree with a source and an output folder,
// and a preview window that records what it was given instead of showing it.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "platform/ActionState.h"
#include "platform/fake/FakePlatform.h"
#include "app/RenameActions.h"
#include "tags/TagListModels.h"
#include "support/FakeTagReader.h"

namespace velmora::test
{

class FakePreviewWindow : public IPreviewWindow
{
public:
    explicit FakePreviewWindow(std::vector<std::vector<PreviewLine>> &shown) : m_shown(shown) {}
    PreviewResultModel &results() override { return m_results; }
    void showModal() override { m_shown.push_back(m_results.lines()); }

private:
    PreviewResultModel m_results;
    std::vector<std::vector<PreviewLine>> &m_shown;
};

// What the rename actions work on besides the platform services and the reader.
struct RenameState {
    QStringList files;
    SelectedTagModel selectedTags;
    TextBoxState outputFolder;
    PointerState pointer;
    ProgressState progress;
    ActionGate gate;
};

// The final box as one text: its own text, which must be "Done.", and below it
// the details it lists.
inline QString FinalBoxText(const fake::FakeMessageBox &box)
{
    if (box.shown.empty())
        return QStringLiteral("<no box>");
    const fake::ShownMessage &shown = box.shown.back();
    if (shown.text != QLatin1String("Done."))
        return QStringLiteral("<box text is not \"Done.\": ") + shown.text + QLatin1Char('>');
    return shown.details.isEmpty() ? shown.text
                                   : shown.text + QStringLiteral("\n\n") + shown.details;
}

struct RenameFixture {
    RenameFixture()
    {
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("src")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("out")));
        context.outputFolder.setText(out());
        reader.bar = &context.progress;
        actions.setPreviewWindowFactory([this] {
            ++windowsCreated;
            return std::make_unique<FakePreviewWindow>(shownPreviews);
        });
    }

    QString src() const { return root.path() + QStringLiteral("/src/"); }
    QString out() const { return root.path() + QStringLiteral("/out/"); }

    // Writes a source file and lists it with the given TagDump.
    QString addFile(const QString &name, const QByteArray &content,
                    const std::optional<QString> &tagDump)
    {
        const QString path = src() + name;
        writeFile(path, content);
        list(path, tagDump);
        return path;
    }
    void list(const QString &path, const std::optional<QString> &tagDump)
    {
        reader.tagDumps.insert(path, tagDump);
        context.files.append(path);
    }
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
        file.write(content);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Every entry under `folder` (hidden ones too) with a digest of its content,
    // its permission bits and its modification time: what must not change.
    static QMap<QString, QString> snapshot(const QString &folder)
    {
        QMap<QString, QString> out;
        QDirIterator it(folder,
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            QString value = QString::number(int(info.permissions()), 16) + QLatin1Char(' ') +
                            QString::number(info.lastModified().toMSecsSinceEpoch());
            if (info.isFile() && !info.isSymLink())
                value +=
                    QLatin1Char(' ') +
                    QString::fromLatin1(
                        QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex());
            out.insert(QDir(folder).relativeFilePath(path), value);
        }
        return out;
    }
    QStringList outputNames() const
    {
        return QDir(out()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir root;
    fake::FakePlatform fake;
    FakeTagReader reader;
    RenameState context;
    RenameActions actions{RenameInputs{context.files, context.selectedTags, context.outputFolder,
                                       reader, context.pointer, context.progress, context.gate,
                                       fake.messageBox, fake.events, fake.folderPicker,
                                       fake.settings}};
    std::vector<std::vector<PreviewLine>> shownPreviews;
    int windowsCreated = 0;
};

} // namespace velmora::test
