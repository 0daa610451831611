#include "app/NamingOptionsDialog.h"

#include <array>

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ErrorReport.h"
#include "platform/Platform.h"

namespace velmora
{

namespace
{

const QString kName = QStringLiteral("2024-05-01 10-00-00.JPG");

QString collisionExample(OnCollision value)
{
    switch (value) {
    case OnCollision::Replace:
        return QStringLiteral("IMG_0001.JPG, IMG_0002.JPG \u2192 %1 (the copy of IMG_0002.JPG)")
            .arg(kName);
    case OnCollision::Number:
        return QStringLiteral("IMG_0001.JPG, IMG_0002.JPG \u2192 %1, %2")
            .arg(kName, NumberedName(kName, QStringLiteral("JPG"), 2));
    case OnCollision::Skip:
        return QStringLiteral("IMG_0001.JPG, IMG_0002.JPG \u2192 %1 (IMG_0002.JPG not copied)")
            .arg(kName);
    }
    return {};
}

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
    for (int i = 0; i < 3; ++i) {
        auto *button = new QRadioButton(texts[size_t(i)], box);
        buttons->addButton(button, i);
        exampleLabels[i] = exampleLabel(examples[size_t(i)], box);
        boxLayout->addWidget(button);
        boxLayout->addWidget(exampleLabels[i]);
    }
    return box;
}

} // namespace

NamingOptionsDialog::NamingOptionsDialog(const NamingOptions &options, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("NamingOptions"));
    setWindowTitle(QStringLiteral("Naming Options"));
    auto *layout = new QVBoxLayout(this);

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

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    choice(options.onCollision)->setChecked(true);
    choice(options.whenMissing)->setChecked(true);
}

NamingOptions NamingOptionsDialog::options() const
{
    NamingOptions options;
    options.onCollision = OnCollision(m_collision->checkedId());
    options.whenMissing = WhenMissing(m_missing->checkedId());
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

NamingOptionsDialog *OpenNamingOptions(QWidget *parent, ISettingsStore &settings,
                                       IMessageBox &messageBox)
{
    const QString location =
        HandlerLocation(QStringLiteral("Form1"), QStringLiteral("NamingOptions_Click"));
    GuardedHandler guard(messageBox, location);
    NamingOptions stored;
    guard.step(100, [&] { stored = ReadNamingOptions(settings); });
    auto *dialog = new NamingOptionsDialog(stored, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(
        dialog, &QDialog::accepted, dialog, [dialog, &settings, &messageBox, location] {
            GuardedHandler writing(messageBox, location);
            writing.step(102, [&] { WriteNamingOptions(settings, dialog->options()); });
        });
    dialog->open();
    return dialog;
}

} // namespace velmora
