// The naming options dialog: where the main window and the preview open it,
// what it shows, and what OK and Cancel store.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "app/Form1.h"
#include "app/MainContext.h"
#include "app/NamingOptionsDialog.h"
#include "platform/fake/FakePlatform.h"
#include "support/Modal.h"
#include "app/Form2.h"
#include "support/FakeTagReader.h"

using namespace velmora;
using namespace velmora::test;

namespace
{

struct WindowFixture {
    QTemporaryDir root;
    fake::FakePlatform fake;
    FakeTagReader reader;
    MainContext context{fake.platform, reader};
};

// The naming options dialog open over `parent`, if one is.
NamingOptionsDialog *openDialog(QWidget *parent)
{
    const auto dialogs = parent->findChildren<NamingOptionsDialog *>();
    for (NamingOptionsDialog *dialog : dialogs)
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

class AppNamingTest : public QObject
{
    Q_OBJECT
private slots:
    void opensFrom_data();
    void opensFrom();
    void okStoresCancelDoesNot();
    void examplesShowTheNames();
    void refusedStoreIsReported();
    void datesAndCompanions();
    void storedDateFormat_data();
    void storedDateFormat();
    void replaceUnsafe();
    void storedReplacement_data();
    void storedReplacement();
    void subfolders();
    void subfolderPatterns_data();
    void subfolderPatterns();
    void foldersExampleFromTheListedFile_data();
    void foldersExampleFromTheListedFile();
    void fitsTheScreen();
    void windowGivesTheFirstListedFile();
    void onlyNew();
};

// Ctrl+, in the main window, the Selected Tags list's context menu and the
// preview's context menu each open the dialog with the stored choices.
void AppNamingTest::opensFrom_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("Ctrl+,") << "shortcut";
    QTest::newRow("Selected Tags context menu") << "list";
    QTest::newRow("preview context menu") << "preview";
}

void AppNamingTest::opensFrom()
{
    QFETCH(QString, from);
    WindowFixture f;
    WriteNamingOptions(f.fake.settings, {OnCollision::Number, WhenMissing::Original});
    Form1 window(f.context);
    NamingOptions shown{OnCollision::Replace, WhenMissing::Dot};
    bool opened = false;
    if (from == QLatin1String("shortcut")) {
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
        if (NamingOptionsDialog *dialog = openDialog(&window)) {
            opened = true;
            shown = dialog->options();
            dialog->reject();
        }
    } else if (from == QLatin1String("list")) {
        QCOMPARE(window.ListView3()->contextMenuPolicy(), Qt::ActionsContextMenu);
        QVERIFY(window.ListView3()->actions().contains(window.namingOptionsAction()));
        QCOMPARE(window.namingOptionsAction()->text(), QStringLiteral("Naming Options\u2026"));
        window.namingOptionsAction()->trigger();
        if (NamingOptionsDialog *dialog = openDialog(&window)) {
            opened = true;
            shown = dialog->options();
            dialog->reject();
        }
    } else {
        f.context.outputFolder.setText(f.root.path());
        f.context.fileList.append(f.root.path() + QStringLiteral("/a.jpg"));
        test::OnceModal<Form2>([&](Form2 *form) {
            if (form->contextMenuPolicy() == Qt::ActionsContextMenu)
                for (QAction *action : form->actions())
                    if (action->text() == QStringLiteral("Naming Options\u2026"))
                        action->trigger();
            if (NamingOptionsDialog *dialog = openDialog(form)) {
                opened = true;
                shown = dialog->options();
                dialog->reject();
            }
            form->close();
        });
        QTest::mouseClick(window.button(2), Qt::LeftButton);
    }
    QVERIFY(opened);
    QCOMPARE(shown, (NamingOptions{OnCollision::Number, WhenMissing::Original}));
}

void AppNamingTest::okStoresCancelDoesNot()
{
    WindowFixture f;
    Form1 window(f.context);
    f.fake.settings.writes.clear();

    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    QCOMPARE(dialog->options(), NamingOptions{});
    dialog->choice(OnCollision::Skip)->click();
    dialog->reject();
    QVERIFY(f.fake.settings.writes.isEmpty());

    dialog = window.openNamingOptions(&window);
    dialog->choice(OnCollision::Number)->click();
    dialog->choice(WhenMissing::Skip)->click();
    dialog->accept();
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("OnCollision")), QStringLiteral("number"));
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("WhenMissing")), QStringLiteral("skip"));
    QCOMPARE(ReadNamingOptions(f.fake.settings),
             (NamingOptions{OnCollision::Number, WhenMissing::Skip}));
}

void AppNamingTest::examplesShowTheNames()
{
    const NamingOptionsDialog dialog(NamingOptions{});
    QVERIFY(dialog.example(OnCollision::Number)
                .endsWith(QStringLiteral("2024-05-01 10-00-00.JPG, 2024-05-01 10-00-00 (2).JPG")));
    QVERIFY(dialog.example(WhenMissing::Dot).endsWith(QStringLiteral(" .JPG")));
    QVERIFY(dialog.example(WhenMissing::Original).endsWith(QStringLiteral(" IMG_0003.JPG")));
    for (OnCollision value : {OnCollision::Replace, OnCollision::Number, OnCollision::Skip})
        QVERIFY(!dialog.example(value).contains(QLatin1Char('\n')));
}

// A store that refuses the read shows the error report, and the dialog still
// opens, with the defaults.
void AppNamingTest::refusedStoreIsReported()
{
    WindowFixture f;
    WriteNamingOptions(f.fake.settings, {OnCollision::Skip, WhenMissing::Skip});
    Form1 window(f.context);
    f.fake.settings.failReads = true;
    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    QCOMPARE(dialog->options(), NamingOptions{});
    QCOMPARE(f.fake.messageBox.shown.size(), size_t(1));
    QVERIFY(f.fake.messageBox.shown[0].text.contains(QStringLiteral("refused the read")));
    dialog->reject();
}

// The date format, video dates and companion choices: the example follows the
// typed format, a format that is none cannot be stored, OK stores the choices
// and the dialog opens with them again.
void AppNamingTest::datesAndCompanions()
{
    WindowFixture f;
    Form1 window(f.context);
    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    QVERIFY(dialog->plainDates()->isChecked());
    QVERIFY(dialog->dateExample().endsWith(QStringLiteral("2024-05-01 10-00-00.JPG")));
    QVERIFY(!dialog->companionRaw()->isEnabled());

    struct Typed {
        const char *format;
        const char *exampleEnd;
        bool ok;
    };
    // Typing a format chooses it (the field starts with an example format).
    for (const Typed &typed :
         {Typed{"%y%m%d_%H%M", "240501_1000.JPG", true},
          Typed{"%Y-%m-%d %H.%M.%S", "2024-05-01 10.00.00.JPG", true},
          Typed{"%Y/%m/%d", "(not copied: a name cannot hold \"/\")", true},
          Typed{"#$%Y", "cannot hold \"$\" or \"@\"", false}, Typed{"", "type a format", false}}) {
        dialog->dateFormat()->setText(QString::fromUtf8(typed.format));
        QVERIFY(dialog->formattedDates()->isChecked());
        QVERIFY2(dialog->dateExample().endsWith(QString::fromUtf8(typed.exampleEnd)),
                 qPrintable(dialog->dateExample()));
        QCOMPARE(dialog->okButton()->isEnabled(), typed.ok);
    }
    dialog->dateFormat()->setText(QStringLiteral("%Y-%m-%d"));
    const QString plainVideo = dialog->quickTimeExample();
    dialog->quickTimeUtc()->click();
    QVERIFY(dialog->quickTimeExample() != plainVideo);
    dialog->companions()->click();
    QVERIFY(dialog->companionRaw()->isEnabled());
    QVERIFY(dialog->companionsExample().contains(QStringLiteral(".xmp")));
    dialog->companionRaw()->click();
    QVERIFY(dialog->companionsExample().contains(QStringLiteral(".CR2")));
    dialog->accept();

    NamingOptions stored;
    stored.dateFormat = QStringLiteral("%Y-%m-%d");
    stored.quickTimeUtc = true;
    stored.companions = Companions::WithRaw;
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("DateFormat")), stored.dateFormat);
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("QuickTimeUTC")), QStringLiteral("true"));
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("Companions")), QStringLiteral("raw"));
    QCOMPARE(ReadNamingOptions(f.fake.settings), stored);
    dialog = window.openNamingOptions(&window);
    QCOMPARE(dialog->options(), stored);
    // Back to dates as ExifTool prints them.
    dialog->plainDates()->click();
    dialog->accept();
    QCOMPARE(ReadNamingOptions(f.fake.settings).dateFormat, QString());
}

// A stored date format is used only when the dialog would have taken it: one
// that is none (edited by hand, or from another version) reads as dates as
// ExifTool prints them, and the other choices still count.
void AppNamingTest::storedDateFormat_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("a format") << "%Y-%m-%d %H.%M.%S"
                              << "%Y-%m-%d %H.%M.%S";
    QTest::newRow("a format that starts with \"#\"") << "#%Y"
                                                     << "#%Y";
    QTest::newRow("over two lines") << "%Y\n%m"
                                    << "";
    QTest::newRow("with a carriage return") << "%Y%m\r"
                                            << "";
    QTest::newRow("\"#\" and \"$\", which ExifTool cannot be handed") << "#$%Y"
                                                                      << "";
    QTest::newRow("a blank and \"@\", which ExifTool cannot be handed") << " @%Y"
                                                                        << "";
}

void AppNamingTest::storedDateFormat()
{
    QFETCH(QString, stored);
    QFETCH(QString, read);
    WindowFixture f;
    WriteNamingOptions(f.fake.settings, {OnCollision::Number, WhenMissing::Original});
    f.fake.settings.values.insert(QStringLiteral("DateFormat"), stored);

    NamingOptions expected{OnCollision::Number, WhenMissing::Original};
    expected.dateFormat = read;
    QCOMPARE(ReadNamingOptions(f.fake.settings).dateFormat, read);
    QCOMPARE(ReadNamingOptions(f.fake.settings), expected);

    Form1 window(f.context);
    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    QCOMPARE(dialog->plainDates()->isChecked(), read.isEmpty());
    QCOMPARE(dialog->options(), expected);
    dialog->reject();
}

// The replacement of the characters a name cannot hold: off by default with
// "_" ready, the example follows the typed character, one that cannot be a
// replacement cannot be stored, and OK stores the choice for the next opening.
void AppNamingTest::replaceUnsafe()
{
    WindowFixture f;
    Form1 window(f.context);
    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    QVERIFY(!dialog->replaceUnsafe()->isChecked());
    QCOMPARE(dialog->replacement()->text(), QStringLiteral("_"));
    QVERIFY(!dialog->replacement()->isEnabled());
    QVERIFY2(dialog->replaceExample().contains(QStringLiteral("not copied")),
             qPrintable(dialog->replaceExample()));
    dialog->replaceUnsafe()->click();
    QVERIFY(dialog->replacement()->isEnabled());
    QCOMPARE(dialog->replaceExample(), QStringLiteral("Phase One A/S \u2192 Phase One A_S"));

    struct Typed {
        const char *character;
        const char *exampleEnd;
        bool ok;
    };
    for (const Typed &typed :
         {Typed{"-", "\u2192 Phase One A-S", true}, Typed{".", "\u2192 Phase One A.S", true},
          Typed{"/", "not \"/\", NUL or a control character", false},
          Typed{"\x01", "not \"/\", NUL or a control character", false},
          Typed{"ab", "one character", false}, Typed{"", "type a character", false},
          Typed{"+", "\u2192 Phase One A+S", true}}) {
        dialog->replacement()->setText(QString::fromUtf8(typed.character));
        QVERIFY2(dialog->replaceExample().endsWith(QString::fromUtf8(typed.exampleEnd)),
                 qPrintable(dialog->replaceExample()));
        QCOMPARE(dialog->okButton()->isEnabled(), typed.ok);
    }
    // A date format that writes "/" gives a name that is copied.
    dialog->dateFormat()->setText(QStringLiteral("%Y/%m"));
    QVERIFY2(dialog->dateExample().endsWith(QStringLiteral("\u2192 2024+05.JPG")),
             qPrintable(dialog->dateExample()));
    dialog->plainDates()->click();
    dialog->accept();
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("ReplaceUnsafe")), QStringLiteral("+"));
    NamingOptions stored;
    stored.replaceUnsafe = QStringLiteral("+");
    QCOMPARE(ReadNamingOptions(f.fake.settings), stored);

    dialog = window.openNamingOptions(&window);
    QVERIFY(dialog->replaceUnsafe()->isChecked());
    QCOMPARE(dialog->options(), stored);
    // Off again: nothing is replaced, even with a character in the field.
    dialog->replaceUnsafe()->click();
    QVERIFY(dialog->okButton()->isEnabled());
    dialog->accept();
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("ReplaceUnsafe")), QString());
    QCOMPARE(ReadNamingOptions(f.fake.settings), NamingOptions{});
}

// A stored replacement is used only when the dialog would have taken it; one
// edited by hand into something else reads as off.
void AppNamingTest::storedReplacement_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("\"_\"") << "_"
                           << "_";
    QTest::newRow("\".\"") << "."
                           << ".";
    QTest::newRow("two characters") << "__"
                                    << "";
    QTest::newRow("\"/\"") << "/"
                           << "";
    QTest::newRow("a tab") << "\t"
                           << "";
}

void AppNamingTest::storedReplacement()
{
    QFETCH(QString, stored);
    QFETCH(QString, read);
    WindowFixture f;
    WriteNamingOptions(f.fake.settings, {OnCollision::Skip, WhenMissing::Original});
    f.fake.settings.values.insert(QStringLiteral("ReplaceUnsafe"), stored);
    NamingOptions expected{OnCollision::Skip, WhenMissing::Original};
    expected.replaceUnsafe = read;
    QCOMPARE(ReadNamingOptions(f.fake.settings), expected);

    Form1 window(f.context);
    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    QCOMPARE(dialog->replaceUnsafe()->isChecked(), !read.isEmpty());
    QCOMPARE(dialog->options(), expected);
    dialog->reject();
}

// Sorting into subfolders: off by default with a pattern to start from; OK
// stores the pattern and the unknown folder, and the dialog opens with them.
void AppNamingTest::subfolders()
{
    WindowFixture f;
    Form1 window(f.context);
    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    QVERIFY(!dialog->sortIntoFolders()->isChecked());
    QVERIFY(!dialog->folderPattern()->isEnabled());
    QCOMPARE(dialog->unknownFolder()->text(), QStringLiteral("Unknown"));
    QCOMPARE(dialog->foldersExample(),
             QStringLiteral("IMG_0001.JPG \u2192 directly into the output folder"));
    dialog->sortIntoFolders()->click();
    QCOMPARE(dialog->foldersExample(), QStringLiteral("IMG_0001.JPG \u2192 2024/05/"));
    dialog->folderPattern()->setText(QStringLiteral("{Camera Model Name}/{Date/Time Original:%Y}"));
    dialog->unknownFolder()->setText(QStringLiteral("Other"));
    QCOMPARE(dialog->foldersExample(), QStringLiteral("IMG_0001.JPG \u2192 Canon EOS R5/2024/"));
    QVERIFY(dialog->okButton()->isEnabled());
    dialog->accept();
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("Folders")),
             QStringLiteral("{Camera Model Name}/{Date/Time Original:%Y}"));
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("UnknownFolder")),
             QStringLiteral("Other"));
    NamingOptions stored;
    stored.folders = QStringLiteral("{Camera Model Name}/{Date/Time Original:%Y}");
    stored.unknownFolder = QStringLiteral("Other");
    QCOMPARE(ReadNamingOptions(f.fake.settings), stored);

    dialog = window.openNamingOptions(&window);
    QVERIFY(dialog->sortIntoFolders()->isChecked());
    QCOMPARE(dialog->options(), stored);
    // Off again: flat, even with a pattern in the field.
    dialog->sortIntoFolders()->click();
    dialog->accept();
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("Folders")), QString());
    QCOMPARE(ReadNamingOptions(f.fake.settings).folders, QString());
}

// What the example says while a pattern or an unknown folder is typed, and
// whether OK takes it.
void AppNamingTest::subfolderPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("unknown");
    QTest::addColumn<QString>("example"); // its end
    QTest::addColumn<bool>("ok");
    QTest::newRow("literal text and a value") << "Photos/{Make} {Date/Time Original:%b}"
                                              << "Unknown"
                                              << "\u2192 Photos/Canon May/" << true;
    QTest::newRow("a tag the photo lacks")
        << "{Lens}/x"
        << "No lens"
        << "\u2192 No lens/ (it lacks a tag of the pattern, or a date)" << true;
    QTest::newRow("an unclosed brace") << "{Make"
                                       << "Unknown"
                                       << "without its \"}\"" << false;
    QTest::newRow("an empty level") << "{Make}//x"
                                    << "Unknown"
                                    << "(\"//\", or a \"/\" at its start or end)" << false;
    QTest::newRow("a level \"..\"") << "../{Make}"
                                    << "Unknown"
                                    << "cannot be \"..\"" << false;
    QTest::newRow("an empty pattern") << ""
                                      << "Unknown"
                                      << "is empty" << false;
    QTest::newRow("no unknown folder") << "{Make}"
                                       << ""
                                       << "needs a name" << false;
    QTest::newRow("an unknown folder \"..\"") << "{Make}"
                                              << ".."
                                              << "is not a folder name" << false;
}

void AppNamingTest::subfolderPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(QString, unknown);
    QFETCH(QString, example);
    QFETCH(bool, ok);
    NamingOptionsDialog dialog(NamingOptions{});
    dialog.sortIntoFolders()->click();
    dialog.folderPattern()->setText(pattern);
    dialog.unknownFolder()->setText(unknown);
    QVERIFY2(dialog.foldersExample().endsWith(example), qPrintable(dialog.foldersExample()));
    QCOMPARE(dialog.okButton()->isEnabled(), ok);
    QCOMPARE(dialog.options().folders, ok ? pattern : QString());
}

// The example is made from the listed file's kept TagDump, with the replacement
// character chosen; without one (not read yet), from the made-up photo, whose
// dates follow the date format typed: one that is no date as ExifTool prints
// dates sends the photo to the unknown folder.
void AppNamingTest::foldersExampleFromTheListedFile_data()
{
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("dateFormat"); // "" for dates as ExifTool prints them
    QTest::addColumn<QString>("example");
    QTest::newRow("kept") << true << ""
                          << "DSC_7.NEF \u2192 Phase One A+S/2023/";
    QTest::newRow("not read yet") << false << ""
                                  << "IMG_0001.JPG \u2192 Canon EOS R5/2024/";
    QTest::newRow("not read yet, a date format")
        << false << "%Y-%m-%d"
        << "IMG_0001.JPG \u2192 Unknown/ (it lacks a tag of the pattern, or a date)";
}

void AppNamingTest::foldersExampleFromTheListedFile()
{
    QFETCH(bool, kept);
    QFETCH(QString, dateFormat);
    QFETCH(QString, example);
    WindowFixture f;
    NamingOptions stored;
    stored.folders = QStringLiteral("{Camera Model Name}/{Date/Time Original:%Y}");
    stored.replaceUnsafe = QStringLiteral("+");
    stored.dateFormat = dateFormat;
    WriteNamingOptions(f.fake.settings, stored);
    QWidget parent;
    int asked = 0;
    NamingOptionsDialog *dialog =
        OpenNamingOptions(&parent, f.fake.settings, f.fake.messageBox, [&] {
            ++asked;
            return std::optional<ExampleFile>(
                ExampleFile{QStringLiteral("/photos/DSC_7.NEF"),
                            kept ? std::optional<QString>(
                                       Listing({{"Camera Model Name", "Phase One A/S"},
                                                {"Date/Time Original", "2023:12:31 23:59:59"}}))
                                 : std::nullopt});
        });
    QCOMPARE(asked, 1);
    QCOMPARE(dialog->foldersExample(), example);
    dialog->reject();
}

// The dialog fits the screen it opens on: the choices scroll when it is too low
// for them, and every one of them is still there.
void AppNamingTest::fitsTheScreen()
{
    WindowFixture f;
    Form1 window(f.context);
    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    const QRect screen = window.screen()->availableGeometry();
    QVERIFY2(dialog->sizeHint().height() <= screen.height(),
             qPrintable(
                 QStringLiteral("%1 > %2").arg(dialog->sizeHint().height()).arg(screen.height())));
    QVERIFY(dialog->scrollArea()->widget()->isAncestorOf(dialog->sortIntoFolders()));
    QVERIFY(dialog->scrollArea()->widget()->isAncestorOf(dialog->choice(OnCollision::Skip)));
    QVERIFY(!dialog->scrollArea()->widget()->isAncestorOf(dialog->okButton()));
    dialog->reject();
}

// Opened from the main window, the subfolder example is made from the first
// listed file as it has been read, and opening the dialog reads nothing.
void AppNamingTest::windowGivesTheFirstListedFile()
{
    WindowFixture f;
    NamingOptions stored;
    stored.folders = QStringLiteral("{Camera Model Name}/{Date/Time Original:%Y}");
    WriteNamingOptions(f.fake.settings, stored);
    Form1 window(f.context);
    const QString first = f.root.filePath(QStringLiteral("DSC_0042.JPG"));
    const QString second = f.root.filePath(QStringLiteral("DSC_0043.JPG"));
    f.reader.tagDumps.insert(first, Listing({{"Camera Model Name", "NIKON D850"},
                                             {"Date/Time Original", "2019:06:30 08:00:00"}}));
    f.reader.tagDumps.insert(second, Listing({{"Camera Model Name", "Other"},
                                              {"Date/Time Original", "2001:01:01 00:00:00"}}));
    f.context.fileList.append(QStringList{first, second});
    {
        // Listed, not read yet: the made-up photo stands in.
        NamingOptionsDialog *dialog = window.openNamingOptions(&window);
        QVERIFY(!dialog->foldersExample().contains(QStringLiteral("DSC_0042")));
        dialog->reject();
    }
    f.reader.request(first);
    f.reader.request(second);
    const auto readsBefore = f.reader.reads.size();
    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    QCOMPARE(dialog->foldersExample(), QStringLiteral("DSC_0042.JPG \u2192 NIKON D850/2019/"));
    QCOMPARE(f.reader.reads.size(), readsBefore);
    dialog->reject();
}

// "Skip files already in the output folder": off at first, its example line
// follows the box, and OK stores it as "OnlyNew".
void AppNamingTest::onlyNew()
{
    WindowFixture f;
    Form1 window(f.context);
    NamingOptionsDialog *dialog = window.openNamingOptions(&window);
    QVERIFY(!dialog->onlyNew()->isChecked());
    QVERIFY2(dialog->onlyNewExample().endsWith(QStringLiteral("copied again")),
             qPrintable(dialog->onlyNewExample()));
    dialog->onlyNew()->click();
    QVERIFY2(dialog->onlyNewExample().endsWith(QStringLiteral("not copied again")),
             qPrintable(dialog->onlyNewExample()));
    dialog->accept();
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("OnlyNew")), QStringLiteral("true"));
    QVERIFY(ReadNamingOptions(f.fake.settings).onlyNew);

    dialog = window.openNamingOptions(&window);
    QVERIFY(dialog->onlyNew()->isChecked());
    dialog->onlyNew()->click();
    dialog->accept();
    QCOMPARE(f.fake.settings.values.value(QStringLiteral("OnlyNew")), QStringLiteral("false"));
    QCOMPARE(ReadNamingOptions(f.fake.settings), NamingOptions{});
}

QTEST_MAIN(AppNamingTest)
#include "tst_app_naming.moc"
