#include "platform/qt/QtPlatform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTime>

namespace velmora
{

MessageAnswer QtMessageBox::show(const QString &title, const QString &text, MessageIcon icon,
                                 MessageButtons buttons)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case MessageIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    if (buttons == MessageButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MessageAnswer::Ok;
}

void QtMessageBox::showDetailed(const QString &title, const QString &text, const QString &details)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(title);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    box.setDetailedText(details);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

QString QtInputPrompt::ask(const QString &title, const QString &prompt,
                           const QString &defaultAnswer)
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(m_parent, title, prompt, QLineEdit::Normal, defaultAnswer, &ok);
    return ok ? answer : QString();
}

QStringList QtFileDialog::openFiles(const QString &title, const QString &filter)
{
    // The filter "All Files (*.*)" means every file, with or without a dot.
    QString qtFilter = filter;
    qtFilter.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
    return QFileDialog::getOpenFileNames(m_parent, title, QString(), qtFilter);
}

QString QtFolderPicker::browse(const QString &title, const QString &initialFolder)
{
    QFileDialog dialog(m_parent, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // "/home/u/" and "/home/u" name the same folder; an empty or missing one
    // leaves the dialog on its own default.
    const QFileInfo initial(QDir::cleanPath(initialFolder));
    if (!initialFolder.isEmpty() && initial.isDir()) {
        // Open on the parent with the initial folder selected and visible.
        const QString parent = initial.absoluteDir().absolutePath();
        if (initial.absoluteFilePath() == parent) {
            dialog.setDirectory(initialFolder);
        } else {
            dialog.setDirectory(parent);
            dialog.selectFile(initial.fileName());
        }
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return QString();
    // The root stays "/"; any other folder comes without a trailing "/".
    return QDir::cleanPath(chosen.first());
}

bool QtDesktop::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool QtDesktop::openFolder(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

int QtClock::secondsSinceMidnight()
{
    return QTime::currentTime().msecsSinceStartOfDay() / 1000;
}

QString QtFolders::programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString QtFolders::desktopLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString QtFolders::environment(const char *name)
{
    return qEnvironmentVariable(name);
}

QString QtFolders::findExecutable(const QString &name)
{
    return QStandardPaths::findExecutable(name);
}

void QtEventPump::yield()
{
    QCoreApplication::processEvents();
}

} // namespace velmora
