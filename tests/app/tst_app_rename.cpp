// The rename actions through the main window: its buttons, the output folder
// box and the preview window it opens.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "app/Form1.h"
#include "app/MainContext.h"
#include "platform/fake/FakePlatform.h"
#include "app/Form2.h"
#include "support/FakeTagReader.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

const QString kWill = QStringLiteral(" will be renamed to ");

// The main window on fakes, with a source and an output folder.
struct WindowFixture {
    WindowFixture()
    {
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("src")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("out")));
        context.outputFolder.setText(out());
    }
    QString src() const { return root.path() + QStringLiteral("/src/"); }
    QString out() const { return root.path() + QStringLiteral("/out/"); }
    QString addFile(const QString &name, const QByteArray &content,
                    const std::optional<QString> &tagDump)
    {
        const QString path = src() + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(path));
        file.write(content);
        reader.tagDumps.insert(path, tagDump);
        context.fileList.append(path);
        return path;
    }

    QTemporaryDir root;
    fake::FakePlatform fake;
    FakeTagReader reader;
    MainContext context{fake.platform, reader};
};

} // namespace

class AppRenameTest : public QObject
{
    Q_OBJECT
private slots:
    void previewButtonShowsForm2();
    void browse();
};

void AppRenameTest::previewButtonShowsForm2()
{
    // Through the main window: the real Form2 opens modally with the lines.
    WindowFixture f;
    f.context.selectedTags.setNames({QStringLiteral("Model")});
    const QString a = f.addFile(QStringLiteral("a.jpg"), "A", Listing({{"Model", "X"}}));
    Form1 window(f.context);
    QStringList seen;
    QString title;
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *form = qobject_cast<Form2 *>(modal);
        if (!form)
            return;
        title = form->windowTitle();
        const QAbstractItemModel *model = form->ListView1()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            seen << model->index(row, 0).data().toString();
        form->close();
    });
    QTest::mouseClick(window.button(2), Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Preview"));
    QCOMPARE(seen, QStringList{a + kWill + f.out() + QStringLiteral("X.jpg")});
    QCOMPARE(f.context.fileList.count(), 1);
    QVERIFY(!f.context.gate.isRunning());
}

void AppRenameTest::browse()
{
    // Through the main window, so that the box's change action stores the text.
    WindowFixture f;
    Form1 window(f.context);
    auto &settings = f.fake.settings;
    auto &picker = f.fake.folderPicker;

    picker.answers.enqueue(QStringLiteral("/data/photos"));
    QTest::mouseClick(window.button(7), Qt::LeftButton);
    QCOMPARE(picker.asked.size(), size_t(1));
    QCOMPARE(picker.asked[0].title, QStringLiteral("Please select folder:"));
    QCOMPARE(picker.asked[0].initialFolder, QString());
    QCOMPARE(settings.values.value(QStringLiteral("LastFolderDot")),
             QStringLiteral("/data/photos"));
    QCOMPARE(window.Text1()->text(), QStringLiteral("/data/photos/"));
    QCOMPARE(settings.values.value(QStringLiteral("Text1")), QStringLiteral("/data/photos/"));

    picker.answers.enqueue(QStringLiteral("/"));
    QTest::mouseClick(window.button(7), Qt::LeftButton);
    QCOMPARE(picker.asked[1].initialFolder, QStringLiteral("/data/photos"));
    QCOMPARE(window.Text1()->text(), QStringLiteral("/"));
    QCOMPARE(settings.values.value(QStringLiteral("Text1")), QStringLiteral("/"));
    QCOMPARE(settings.values.value(QStringLiteral("LastFolderDot")), QStringLiteral("/"));

    settings.writes.clear();
    QTest::mouseClick(window.button(7), Qt::LeftButton); // cancelled
    QCOMPARE(picker.asked.size(), size_t(3));
    QCOMPARE(window.Text1()->text(), QStringLiteral("/"));
    QVERIFY(settings.writes.isEmpty());
    QVERIFY(f.fake.messageBox.shown.empty());
}

QTEST_MAIN(AppRenameTest)
#include "tst_app_rename.moc"
