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
    FakePreviewWindow(std::vector<std::vector<PreviewLine>> &shown, QStringList &summaries)
        : m_shown(shown), m_summaries(summaries)
    {
    }
    PreviewResultModel &results() override { return m_results; }
    void setSummary(const QString &line) override { m_summary = line; }
    void showModal() override
    {
        m_shown.push_back(m_results.lines());
        m_summaries << m_summary;
    }

private:
    PreviewResultModel m_results;
    QString m_summary;
    std::vector<std::vector<PreviewLine>> &m_shown;
    QStringList &m_summaries;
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

// The final box as one text: its first line, which must be "Done.", and below
// it the details it lists. The line of counts between them is left out (it
// must be there; its words are checked where the counts are).
inline QString FinalBoxText(const fake::FakeMessageBox &box)
{
    if (box.shown.empty())
        return QStringLiteral("<no box>");
    const fake::ShownMessage &shown = box.shown.back();
    const QStringList lines = shown.text.split(QLatin1Char('\n'));
    if (lines.size() != 2 || lines[0] != QLatin1String("Done.") || lines[1].isEmpty())
        return QStringLiteral("<box text is not \"Done.\" and a line of counts: ") + shown.text +
               QLatin1Char('>');
    return shown.details.isEmpty() ? lines[0] : lines[0] + QStringLiteral("\n\n") + shown.details;
}

// The first line of each box shown ("Done.", "Stopped.", a refusal).
inline QStringList BoxHeadings(const fake::FakeMessageBox &box)
{
    QStringList headings;
    for (const fake::ShownMessage &shown : box.shown)
        headings << shown.text.section(QLatin1Char('\n'), 0, 0);
    return headings;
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
            return std::make_unique<FakePreviewWindow>(shownPreviews, shownSummaries);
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
    QStringList shownSummaries; // the summary line of each preview shown
    int windowsCreated = 0;
};

} // namespace velmora::test
