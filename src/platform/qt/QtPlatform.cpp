#include "platform/qt/QtPlatform.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTime>

#include "base/FileNames.h"

namespace velmora
{

namespace
{

// A notice may hold this many lines of text before it no longer fits on a small
// screen; the details area scrolls instead.
constexpr int kMaxTextLines = 20;

QMessageBox::Icon boxIcon(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::None:
        break;
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QRect availableGeometry(QWidget *parent)
{
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 640, 480);
}

// Opens a box's details once it is shown. The box has no call for it, and
// its details button only joins the box's buttons as the box is shown, so the
// button is pressed just after the box's own handling of its first show.
class DetailsOpener : public QObject
{
public:
    explicit DetailsOpener(QMessageBox *box) : QObject(box), m_box(box)
    {
        box->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box && event->type() == QEvent::Show) {
            m_box->removeEventFilter(this);
            QMetaObject::invokeMethod(this, &DetailsOpener::open, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void open()
    {
        auto *area = m_box->findChild<QTextEdit *>();
        if (area && !area->isVisible()) {
            for (QAbstractButton *button : m_box->buttons())
                if (m_box->buttonRole(button) == QMessageBox::ActionRole) {
                    button->click();
                    break;
                }
        }
        deleteLater();
    }

    QMessageBox *m_box;
};

} // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(QWidget *parent, const QString &title,
                                             const QString &text, MessageIcon icon,
                                             MessageButtons buttons, const QString &details,
                                             DetailsView view)
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(title);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(boxIcon(icon));
    box->setStandardButtons(buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                             : QMessageBox::Ok);

    QString shown = text;
    QString more = details;
    if (buttons == MessageButtons::Ok && text.count(QLatin1Char('\n')) >= kMaxTextLines) {
        // The first paragraph stays the text ("Done."); the rest scrolls.
        qsizetype cut = text.indexOf(QStringLiteral("\n\n"));
        if (cut < 0 || text.left(cut).count(QLatin1Char('\n')) >= kMaxTextLines)
            cut = text.indexOf(QLatin1Char('\n'));
        shown = text.left(cut);
        QString rest = text.mid(cut);
        while (rest.startsWith(QLatin1Char('\n')))
            rest.remove(0, 1);
        more = details.isEmpty() ? rest : rest + QStringLiteral("\n\n") + details;
    }
    box->setText(DisplayFileName(shown));
    if (more.isEmpty())
        return box;

    box->setDetailedText(DisplayFileName(more));
    // Qt's details area is a few lines high and wraps long paths into many
    // lines. Give it a share of the screen, unwrapped, with scroll bars.
    if (auto *area = box->findChild<QTextEdit *>()) {
        const QRect screen = availableGeometry(parent);
        area->setLineWrapMode(QTextEdit::NoWrap);
        area->setFixedHeight(qBound(100, screen.height() / 3, 400));
        area->setMinimumWidth(qBound(200, screen.width() / 2, 640));
    }
    if (view == DetailsView::Open)
        new DetailsOpener(box.get());
    return box;
}

MessageAnswer QtMessageBox::show(const QString &title, const QString &text, MessageIcon icon,
                                 MessageButtons buttons)
{
    const auto box = BuildMessageBox(m_parent, title, text, icon, buttons, QString());
    const int answer = box->exec();
    if (buttons == MessageButtons::YesNo)
        return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    return MessageAnswer::Ok;
}

void QtMessageBox::showDetailed(const QString &title, const QString &text, const QString &details,
                                DetailsView view)
{
    BuildMessageBox(m_parent, title, text, MessageIcon::None, MessageButtons::Ok, details, view)
        ->exec();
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

QString ProgramDataFolder(const QString &executableFolder)
{
    // Built, the files the program looks for lie beside it; installed, the
    // program is in PREFIX/bin and they are in PREFIX/share/velmora.
    const QString shared = QDir::cleanPath(executableFolder + QStringLiteral("/../share/velmora"));
    if (!QFileInfo::exists(executableFolder + QStringLiteral("/Samples")) &&
        QFileInfo(shared).isDir())
        return shared;
    return executableFolder;
}

QString QtFolders::programFolder()
{
    return ProgramDataFolder(QCoreApplication::applicationDirPath());
}

QString QtFolders::desktopLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString QtFolders::picturesLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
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
