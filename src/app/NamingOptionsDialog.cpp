/*
 * Lets the user edit the NamingOptions and shows, beside each choice, what it would do to a sample
 * file. The constructor builds the option groups inside a scroll area and loads the given options
 * into the controls. Only after that does it connect every control to update(). update() works out
 * a problem text for the date format, the replacement character and the subfolder pattern. It
 * enables OK only when all three are empty, then rewrites the example labels. options() reads the
 * controls back and drops any text that still has a problem. OpenNamingOptions reads the stored
 * options, opens the dialog window-modal, and writes the result when the dialog is accepted.
 */
#include "app/NamingOptionsDialog.h"

#include <array>
#include <ctime>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "base/FileRoutines.h"
#include "platform/ErrorReport.h"
#include "platform/Platform.h"
#include "rename/FolderPattern.h"
#include "rename/NameComposition.h"
#include "tags/TagDump.h"

namespace velmora
{

namespace
{

// The new name the examples give both sample photos: the default date naming of a capture time of
// 2024-05-01 10:00:00.
const QString kName = QStringLiteral("2024-05-01 10-00-00.JPG");

// Returns the fixed example line for one collision choice: two source files whose tags give the
// same new name, and what ends up in the output folder.
QString collisionExample(OnCollision value)
{
    switch (value) {
    case OnCollision::Replace:
        return QStringLiteral("IMG_0001.JPG, IMG_0002.JPG \u2192 %1 (the copy of IMG_0002.JPG)")
            .arg(kName);
    // NumberedName, given kName and extension "JPG" with number 2, forms the second file's name,
    // so this example follows whatever that function produces.
    case OnCollision::Number:
        return QStringLiteral("IMG_0001.JPG, IMG_0002.JPG \u2192 %1, %2")
            .arg(kName, NumberedName(kName, QStringLiteral("JPG"), 2));
    case OnCollision::Skip:
        return QStringLiteral("IMG_0001.JPG, IMG_0002.JPG \u2192 %1 (IMG_0002.JPG not copied)")
            .arg(kName);
    }
    // Reached only for a value outside the enum; the label is then left empty.
    return {};
}

// Returns the fixed example line for one choice of what happens to a file that has none of the
// selected tags.
QString missingExample(WhenMissing value)
{
    switch (value) {
    case WhenMissing::Dot:
        return QStringLiteral("IMG_0003.JPG \u2192 .JPG");
    case WhenMissing::Original:
        return QStringLiteral("IMG_0003.JPG \u2192 IMG_0003.JPG");
    case WhenMissing::Skip:
        return QStringLiteral("IMG_0003.JPG \u2192 not copied");
    }
    return {};
}

// Indents the label by 24 pixels and gives it the palette's placeholder colour, so examples read
// as hints under their controls.
QLabel *exampleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setIndent(24);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

// A group of three choices, button i with id i, each with its example beneath.
QGroupBox *choiceGroup(const QString &title, const std::array<QString, 3> &texts,
                       const std::array<QString, 3> &examples, QButtonGroup *buttons,
                       QLabel *(&exampleLabels)[3], QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *boxLayout = new QVBoxLayout(box);
    // Button i gets id i. choice() and example() look buttons and labels up by int(value), so the
    // texts must be passed in the order of the enum's numbers.
    for (int i = 0; i < 3; ++i) {
        auto *button = new QRadioButton(texts[size_t(i)], box);
        buttons->addButton(button, i);
        exampleLabels[i] = exampleLabel(examples[size_t(i)], box);
        boxLayout->addWidget(button);
        boxLayout->addWidget(exampleLabels[i]);
    }
    return box;
}

// Shown as the placeholder, and loaded into the pattern field when the stored options have no
// folders. It sorts files into year/month levels.
const QString kDefaultFolders = QStringLiteral("{Date/Time Original:%Y}/{Date/Time Original:%m}");

// The tags of the made-up photo the subfolder example shows without a listed
// file, its dates printed with `format` as ExifTool would ("" as it prints
// them).
// The example photo's capture time, 2024-05-01 10:00:00, printed with the
// strftime codes of `format`.
QString exampleDate(const QString &format)
{
    // Value-initialising the tm leaves minutes and seconds at zero. tm_yday 121 is the zero-based
    // day of 1 May in the leap year 2024, so %j prints 122. tm_wday 3 is a Wednesday.
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 4;
    when.tm_mday = 1;
    when.tm_hour = 10;
    when.tm_yday = 121;
    when.tm_wday = 3;
    char text[512];
    const QByteArray bytes = format.toUtf8();
    // strftime returns 0 when the result would not fit in the 512 bytes, or when it is empty.
    // Either way fromUtf8 then yields an empty string.
    const size_t length = std::strftime(text, sizeof text, bytes.constData(), &when);
    return QString::fromUtf8(text, qsizetype(length));
}

std::vector<TagEntry> madeUpEntries(const QString &format)
{
    // With no format the dates look as ExifTool prints them, colons in the date. Otherwise they
    // carry the formatted text, so a {Tag} level shows what the format would give.
    const QString date =
        format.isEmpty() ? QStringLiteral("2024:05:01 10:00:00") : exampleDate(format);
    const QString space = QStringLiteral(" ");
    // Each value starts with a space, as values do after the colon in a parsed dump. Both date
    // tags hold the same time, so a pattern using either gives the same folders.
    return {{QStringLiteral("Date/Time Original"), space + date},
            {QStringLiteral("Create Date"), space + date},
            {QStringLiteral("Make"), QStringLiteral(" Canon")},
            {QStringLiteral("Camera Model Name"), QStringLiteral(" Canon EOS R5")}};
}

// Help text listing the strftime codes the format accepts. It is shown under the format field and
// is never changed afterwards.
const QString kDateCodes =
    QStringLiteral("%Y year, %m month, %d day, %H hour, %M minute, %S second,\n"
                   "%y two-digit year, %b month name, %j day of the year, %% a \"%\"");

} // namespace

QString DateFormatExample(const QString &format)
{
    // An empty format means dates as ExifTool prints them; no file name example is made for that
    // case.
    if (format.isEmpty())
        return {};
    // Colons are replaced because a file name cannot hold them. For example, "%Y-%m-%d %H:%M:%S"
    // gives "2024-05-01 10:00:00", which becomes "2024-05-01 10-00-00.JPG".
    QString name = exampleDate(format).trimmed();
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    return name + QStringLiteral(".JPG");
}

NamingOptionsDialog::NamingOptionsDialog(const NamingOptions &options, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("NamingOptions"));
    setWindowTitle(QStringLiteral("Naming Options"));
    auto *outer = new QVBoxLayout(this);
    m_scroll = new QScrollArea(this);
    // The scroll area resizes its content to its own width, so only the height ever scrolls.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(m_scroll);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);

    m_collision = new QButtonGroup(this);
    layout->addWidget(
        choiceGroup(QStringLiteral("When names collide"),
                    {QStringLiteral("Replace (later file wins)"),
                     QStringLiteral("Keep all: add a number"), QStringLiteral("Skip")},
                    {collisionExample(OnCollision::Replace), collisionExample(OnCollision::Number),
                     collisionExample(OnCollision::Skip)},
                    m_collision, m_collisionExamples, this));
    m_missing = new QButtonGroup(this);
    layout->addWidget(
        choiceGroup(QStringLiteral("When a file has none of the selected tags"),
                    {QStringLiteral("Name it '.' + extension"),
                     QStringLiteral("Keep its original name"), QStringLiteral("Skip it")},
                    {missingExample(WhenMissing::Dot), missingExample(WhenMissing::Original),
                     missingExample(WhenMissing::Skip)},
                    m_missing, m_missingExamples, this));

    auto *dates = new QGroupBox(QStringLiteral("Date format"), this);
    auto *datesLayout = new QVBoxLayout(dates);
    auto *dateChoice = new QButtonGroup(this);
    m_plainDates = new QRadioButton(QStringLiteral("As ExifTool prints dates"), dates);
    m_formattedDates = new QRadioButton(QStringLiteral("Format:"), dates);
    dateChoice->addButton(m_plainDates);
    dateChoice->addButton(m_formattedDates);
    m_dateFormat = new QLineEdit(dates);
    m_dateFormat->setPlaceholderText(QStringLiteral("%Y-%m-%d %H.%M.%S"));
    auto *formatRow = new QHBoxLayout;
    formatRow->addWidget(m_formattedDates);
    formatRow->addWidget(m_dateFormat, 1);
    m_dateExample = exampleLabel(QString(), dates);
    auto *codes = exampleLabel(kDateCodes, dates);
    m_quickTimeUtc = new QCheckBox(QStringLiteral("Video dates in local time"), dates);
    m_quickTimeExample = exampleLabel(QString(), dates);
    datesLayout->addWidget(m_plainDates);
    datesLayout->addLayout(formatRow);
    datesLayout->addWidget(m_dateExample);
    datesLayout->addWidget(codes);
    datesLayout->addWidget(m_quickTimeUtc);
    datesLayout->addWidget(m_quickTimeExample);
    layout->addWidget(dates);

    auto *companionBox = new QGroupBox(QStringLiteral("Companion files"), this);
    auto *companionLayout = new QVBoxLayout(companionBox);
    m_companions =
        new QCheckBox(QStringLiteral("Copy companion files with their photo"), companionBox);
    m_companionRaw =
        new QCheckBox(QStringLiteral("Also a RAW file of the same name"), companionBox);
    auto *rawRow = new QHBoxLayout;
    rawRow->addSpacing(24);
    rawRow->addWidget(m_companionRaw);
    m_companionsExample = exampleLabel(QString(), companionBox);
    companionLayout->addWidget(m_companions);
    companionLayout->addLayout(rawRow);
    companionLayout->addWidget(m_companionsExample);
    layout->addWidget(companionBox);

    auto *unsafeBox = new QGroupBox(QStringLiteral("Characters a name cannot hold"), this);
    auto *unsafeLayout = new QVBoxLayout(unsafeBox);
    m_replaceUnsafe =
        new QCheckBox(QStringLiteral("Replace characters a name cannot hold with:"), unsafeBox);
    m_replacement = new QLineEdit(unsafeBox);
    m_replacement->setMaxLength(2); // one character, which may take two UTF-16 units
    // The replacement field is fixed at four widths of "M": room for the one character without
    // stretching the row.
    m_replacement->setFixedWidth(m_replacement->fontMetrics().horizontalAdvance(QLatin1Char('M')) *
                                 4);
    auto *replaceRow = new QHBoxLayout;
    replaceRow->addWidget(m_replaceUnsafe);
    replaceRow->addWidget(m_replacement);
    replaceRow->addStretch(1);
    m_replaceExample = exampleLabel(QString(), unsafeBox);
    unsafeLayout->addLayout(replaceRow);
    unsafeLayout->addWidget(m_replaceExample);
    layout->addWidget(unsafeBox);

    auto *foldersBox = new QGroupBox(QStringLiteral("Subfolders"), this);
    auto *foldersLayout = new QVBoxLayout(foldersBox);
    m_sortIntoFolders = new QCheckBox(QStringLiteral("Sort into subfolders"), foldersBox);
    m_folderPattern = new QLineEdit(foldersBox);
    m_folderPattern->setPlaceholderText(kDefaultFolders);
    m_folderPattern->setToolTip(
        QStringLiteral("Folder levels separated by \"/\", each made of text and tags:\n"
                       "{Tag} takes the tag's value, {Tag:%Y} formats a date with the codes "
                       "above.\nTags are named as the Possible Tags list shows them."));
    auto *patternRow = new QHBoxLayout;
    patternRow->addWidget(m_sortIntoFolders);
    patternRow->addWidget(m_folderPattern, 1);
    m_unknownFolder = new QLineEdit(foldersBox);
    auto *unknownLabel =
        new QLabel(QStringLiteral("Files without those tags go into:"), foldersBox);
    unknownLabel->setBuddy(m_unknownFolder);
    auto *unknownRow = new QHBoxLayout;
    unknownRow->addSpacing(24);
    unknownRow->addWidget(unknownLabel);
    unknownRow->addWidget(m_unknownFolder, 1);
    m_foldersExample = exampleLabel(QString(), foldersBox);
    m_foldersExample->setWordWrap(true);
    foldersLayout->addLayout(patternRow);
    foldersLayout->addLayout(unknownRow);
    foldersLayout->addWidget(m_foldersExample);
    layout->addWidget(foldersBox);
    // The "files already copied" box is added last. It sets up its own control and example text
    // from `options`.
    addOnlyNew(layout, options);

    m_scroll->setWidget(content);
    outer->addWidget(m_scroll, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    // As tall as the choices, unless the screen is lower: then they scroll.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // The room left on the screen after the button row and four title-bar heights, kept free for
    // the frame and some margin.
    const int room = screen ? screen->availableGeometry().height() - buttons->sizeHint().height() -
                                  4 * style()->pixelMetric(QStyle::PM_TitleBarHeight)
                            : content->sizeHint().height();
    // The scroll area is as tall as the content, capped at the room but never below 200. For
    // example, content 900 and room 600 give 600, while room 150 still gives 200.
    m_scroll->setMinimumHeight(std::min(content->sizeHint().height(), std::max(room, 200)));
    // The scroll bar's width is added so that, when it shows, it does not cover the widest row.
    m_scroll->setMinimumWidth(content->sizeHint().width() +
                              m_scroll->verticalScrollBar()->sizeHint().width());

    choice(options.onCollision)->setChecked(true);
    choice(options.whenMissing)->setChecked(true);
    (options.dateFormat.isEmpty() ? m_plainDates : m_formattedDates)->setChecked(true);
    // With plain dates stored, the field still shows the default format, so choosing Format starts
    // from a valid value.
    m_dateFormat->setText(options.dateFormat.isEmpty() ? QStringLiteral("%Y-%m-%d %H.%M.%S")
                                                       : options.dateFormat);
    m_quickTimeUtc->setChecked(options.quickTimeUtc);
    m_companions->setChecked(options.companions != Companions::Off);
    m_companionRaw->setChecked(options.companions == Companions::WithRaw);
    m_replaceUnsafe->setChecked(!options.replaceUnsafe.isEmpty());
    // "_" is offered as the replacement when the stored options have none.
    m_replacement->setText(options.replaceUnsafe.isEmpty() ? QStringLiteral("_")
                                                           : options.replaceUnsafe);
    m_sortIntoFolders->setChecked(!options.folders.isEmpty());
    m_folderPattern->setText(options.folders.isEmpty() ? kDefaultFolders : options.folders);
    m_unknownFolder->setText(options.unknownFolder);

    // The signals are connected only after the values are loaded. Otherwise the setText calls
    // above would fire the handlers below, which check Format and Sort into subfolders whatever
    // was stored.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             m_plainDates, m_formattedDates, m_quickTimeUtc, m_companions, m_companionRaw,
             m_replaceUnsafe, m_sortIntoFolders})
        connect(button, &QAbstractButton::toggled, this, [this] { update(); });
    // Typing a format selects Format, so the example shows what was typed.
    connect(m_dateFormat, &QLineEdit::textChanged, this, [this] {
        m_formattedDates->setChecked(true);
        update();
    });
    connect(m_replacement, &QLineEdit::textChanged, this, [this] { update(); });
    // Editing the pattern turns sorting on, just as editing the date format selects Format.
    connect(m_folderPattern, &QLineEdit::textChanged, this, [this] {
        m_sortIntoFolders->setChecked(true);
        update();
    });
    connect(m_unknownFolder, &QLineEdit::textChanged, this, [this] { update(); });
    // Fills every example and sets OK for the loaded values, since no signal has fired yet.
    update();
}

void NamingOptionsDialog::setExampleFile(const std::optional<ExampleFile> &file)
{
    m_exampleFile = file;
    update();
}

QString NamingOptionsDialog::foldersExample() const
{
    return m_foldersExample->text();
}

void NamingOptionsDialog::update()
{
    // An empty format stands for plain dates: DateFormatExample and madeUpEntries both treat ""
    // that way.
    const QString format = m_formattedDates->isChecked() ? m_dateFormat->text() : QString();
    // An empty field with Format checked is its own problem. Otherwise DateFormatProblem judges
    // the text, and for "" it judges plain dates.
    const QString problem = m_formattedDates->isChecked() && format.isEmpty()
                                ? QStringLiteral("type a format")
                                : DateFormatProblem(format);
    const QString replacement = m_replacement->text();
    // The replacement is checked only while replacing is on. An empty field asks for a character
    // before ReplacementProblem is consulted.
    const QString replacementProblem = !m_replaceUnsafe->isChecked() ? QString()
                                       : replacement.isEmpty() ? QStringLiteral("type a character")
                                                               : ReplacementProblem(replacement);
    const bool sorting = m_sortIntoFolders->isChecked();
    const FolderPatternParse pattern = ParseFolderPattern(m_folderPattern->text());
    // Without sorting there is nothing to judge. Otherwise a pattern problem is reported before
    // any problem with the folder for files without the tags.
    const QString foldersProblem = !sorting ? QString()
                                   : !pattern.problem.isEmpty()
                                       ? pattern.problem
                                       : UnknownFolderProblem(m_unknownFolder->text());
    // OK stays disabled while any of the three problems is shown, so accept() never writes options
    // with a problem.
    m_ok->setEnabled(problem.isEmpty() && replacementProblem.isEmpty() && foldersProblem.isEmpty());
    m_folderPattern->setEnabled(sorting);
    m_unknownFolder->setEnabled(sorting);
    // The listed file, when its TagDump is kept, or else the made-up photo.
    const bool listed = m_exampleFile && m_exampleFile->tagDump;
    const QString exampleName =
        listed ? FileNamePart(m_exampleFile->path) : QStringLiteral("IMG_0001.JPG");
    if (!sorting) {
        m_foldersExample->setText(
            QStringLiteral("%1 \u2192 directly into the output folder").arg(exampleName));
    } else if (!foldersProblem.isEmpty()) {
        m_foldersExample->setText(foldersProblem);
    } else {
        NamingOptions naming;
        naming.unknownFolder = m_unknownFolder->text();
        if (m_replaceUnsafe->isChecked() && replacementProblem.isEmpty())
            naming.replaceUnsafe = replacement;
        // The listed file's kept dump is parsed into tags; lines without a colon become empty
        // entries. The made-up photo uses the typed format only when that format has no problem.
        const std::vector<TagEntry> entries =
            listed ? ParseTagDump(*m_exampleFile->tagDump, LinesWithoutColon::AsEmptyEntries)
                   : madeUpEntries(problem.isEmpty() ? format : QString());
        // This branch runs only when foldersProblem is empty, which means the parse of the pattern
        // reported no problem.
        const FolderPath path = FolderPathOf(*pattern.pattern, entries, naming, QString());
        QString levelProblem;
        // Only the first level with a problem is kept and shown.
        for (const QString &level : path.levels)
            if (levelProblem.isEmpty())
                levelProblem = FolderLevelProblem(level, QString());
        m_foldersExample->setText(
            !levelProblem.isEmpty()
                ? QStringLiteral("%1 \u2192 not copied: %2").arg(exampleName, levelProblem)
            : path.missing
                ? QStringLiteral("%1 \u2192 %2/ (it lacks a tag of the pattern, or a date)")
                      .arg(exampleName, path.path())
                : QStringLiteral("%1 \u2192 %2/").arg(exampleName, path.path()));
    }
    m_replacement->setEnabled(m_replaceUnsafe->isChecked());
    // This maker name holds a "/", which a name cannot hold, so the example shows what replacing
    // does with it.
    const QString maker = QStringLiteral("Phase One A/S");
    if (!m_replaceUnsafe->isChecked())
        m_replaceExample->setText(
            QStringLiteral("%1 \u2192 not copied: a name cannot hold \"/\"").arg(maker));
    else if (!replacementProblem.isEmpty())
        m_replaceExample->setText(replacementProblem);
    else
        m_replaceExample->setText(
            QStringLiteral("%1 \u2192 %2")
                .arg(maker, ReplaceUnsafeCharacters(maker, replacement, QString())));
    // With the replacement on, the name the format gives is the one copied.
    const QString example =
        m_replaceUnsafe->isChecked() && replacementProblem.isEmpty()
            ? ReplaceUnsafeCharacters(DateFormatExample(format), replacement, QString())
            : DateFormatExample(format);
    // Order of precedence: a format problem, then plain dates, then a format whose name still
    // holds a "/", then the plain result.
    if (!problem.isEmpty())
        m_dateExample->setText(problem);
    else if (format.isEmpty())
        m_dateExample->setText(
            QStringLiteral("2024:05:01 10:00:00 \u2192 2024-05-01 10-00-00.JPG"));
    else if (example.contains(QLatin1Char('/')))
        m_dateExample->setText(QStringLiteral("2024:05:01 10:00:00 \u2192 %1 (not copied: a name "
                                              "cannot hold \"/\")")
                                   .arg(example));
    else
        m_dateExample->setText(QStringLiteral("2024:05:01 10:00:00 \u2192 ") + example);
    m_quickTimeExample->setText(
        m_quickTimeUtc->isChecked()
            ? QStringLiteral("MOV_0001.MOV filmed at 10:00 in Tokyo: 2024:05:01 10:00:00+09:00")
            : QStringLiteral("MOV_0001.MOV filmed at 10:00 in Tokyo: 2024:05:01 01:00:00 (UTC)"));
    // The RAW option only means something while companion files are copied.
    m_companionRaw->setEnabled(m_companions->isChecked());
    const QString name = QStringLiteral("2024-05-01 10-00-00");
    m_companionsExample->setText(
        !m_companions->isChecked()
            ? QStringLiteral("IMG_0001.JPG \u2192 %1.JPG (IMG_0001.xmp stays behind)").arg(name)
        : m_companionRaw->isChecked()
            ? QStringLiteral("IMG_0001.JPG, .xmp, .CR2 \u2192 %1.JPG, %1.xmp, %1.CR2").arg(name)
            : QStringLiteral("IMG_0001.JPG, .xmp \u2192 %1.JPG, %1.xmp").arg(name));
}

QString NamingOptionsDialog::dateExample() const
{
    return m_dateExample->text();
}

QString NamingOptionsDialog::quickTimeExample() const
{
    return m_quickTimeExample->text();
}

QString NamingOptionsDialog::replaceExample() const
{
    return m_replaceExample->text();
}

QString NamingOptionsDialog::companionsExample() const
{
    return m_companionsExample->text();
}

NamingOptions NamingOptionsDialog::options() const
{
    NamingOptions options;
    // The checked ids are the enum values, as choiceGroup numbered the buttons from 0.
    options.onCollision = OnCollision(m_collision->checkedId());
    options.whenMissing = WhenMissing(m_missing->checkedId());
    // A format with a problem falls back to plain dates rather than being stored.
    if (m_formattedDates->isChecked() && DateFormatProblem(m_dateFormat->text()).isEmpty())
        options.dateFormat = m_dateFormat->text();
    options.quickTimeUtc = m_quickTimeUtc->isChecked();
    options.companions = !m_companions->isChecked()    ? Companions::Off
                         : m_companionRaw->isChecked() ? Companions::WithRaw
                                                       : Companions::Sidecars;
    // An empty replacement, or one with a problem, stores no replacement; unsafe names are then
    // not copied.
    if (m_replaceUnsafe->isChecked() && !m_replacement->text().isEmpty() &&
        ReplacementProblem(m_replacement->text()).isEmpty())
        options.replaceUnsafe = m_replacement->text();
    // The pattern and the unknown folder are stored together, and only when the pattern parses and
    // the unknown folder has no problem. Otherwise both stay empty and sorting is off.
    if (m_sortIntoFolders->isChecked() && ParseFolderPattern(m_folderPattern->text()).pattern &&
        UnknownFolderProblem(m_unknownFolder->text()).isEmpty()) {
        options.folders = m_folderPattern->text();
        options.unknownFolder = m_unknownFolder->text();
    }
    options.onlyNew = m_onlyNew->isChecked();
    return options;
}

QRadioButton *NamingOptionsDialog::choice(OnCollision value) const
{
    return static_cast<QRadioButton *>(m_collision->button(int(value)));
}

QRadioButton *NamingOptionsDialog::choice(WhenMissing value) const
{
    return static_cast<QRadioButton *>(m_missing->button(int(value)));
}

QString NamingOptionsDialog::example(OnCollision value) const
{
    return m_collisionExamples[int(value)]->text();
}

QString NamingOptionsDialog::example(WhenMissing value) const
{
    return m_missingExamples[int(value)]->text();
}

NamingOptionsDialog *
OpenNamingOptions(QWidget *parent, ISettingsStore &settings, IMessageBox &messageBox,
                  const std::function<std::optional<ExampleFile>()> &exampleFile)
{
    const QString location =
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("NamingOptions_Click"));
    GuardedHandler guard(messageBox, location);
    NamingOptions stored;
    // `stored` starts as default NamingOptions. The guard's step number identifies this read in
    // its error report.
    guard.step(100, [&] { stored = ReadNamingOptions(settings); });
    auto *dialog = new NamingOptionsDialog(stored, parent);
    // The example file is asked for once, when the dialog opens; later changes to the list do not
    // reach the dialog.
    if (exampleFile)
        dialog->setExampleFile(exampleFile());
    // The dialog deletes itself when closed, so the returned pointer is valid only while it stays
    // open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The handler holds `settings` and `messageBox` by reference, so both must outlive the dialog.
    // `location` is copied into it.
    QObject::connect(
        dialog, &QDialog::accepted, dialog, [dialog, &settings, &messageBox, location] {
            GuardedHandler writing(messageBox, location);
            // The options are written only on accept, and OK is enabled only when update() found
            // no problem.
            writing.step(102, [&] { WriteNamingOptions(settings, dialog->options()); });
        });
    // open() returns at once; the result arrives through the accepted signal.
    dialog->open();
    return dialog;
}

// The box that keeps files already in the output folder from being copied again.
void NamingOptionsDialog::addOnlyNew(QVBoxLayout *layout, const NamingOptions &options)
{
    auto *box = new QGroupBox(QStringLiteral("Files already copied"), this);
    auto *boxLayout = new QVBoxLayout(box);
    m_onlyNew = new QCheckBox(QStringLiteral("Skip files already in the output folder"), box);
    m_onlyNewExample = exampleLabel(QString(), box);
    boxLayout->addWidget(m_onlyNew);
    boxLayout->addWidget(m_onlyNewExample);
    layout->addWidget(box);
    // Sets the example text from the checkbox; it is called once now and again on every toggle.
    auto show = [this] {
        m_onlyNewExample->setText(
            m_onlyNew->isChecked()
                ? QStringLiteral("IMG_0001.JPG, copied last time as 2024/x.JPG \u2192 not copied "
                                 "again")
                : QStringLiteral("IMG_0001.JPG, copied last time \u2192 copied again"));
    };
    // The box is checked before the toggle signal is connected, so show() is called once by hand
    // below to set the first text.
    m_onlyNew->setChecked(options.onlyNew);
    connect(m_onlyNew, &QAbstractButton::toggled, this, show);
    show();
}

QString NamingOptionsDialog::onlyNewExample() const
{
    return m_onlyNewExample->text();
}

} // namespace velmora
