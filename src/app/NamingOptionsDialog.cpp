#include "app/NamingOptionsDialog.h"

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

} // namespace

NamingOptionsDialog::NamingOptionsDialog(const NamingOptions &options, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("NamingOptions"));
    setWindowTitle(QStringLiteral("Naming Options"));
    auto *layout = new QVBoxLayout(this);

    auto *collisionBox = new QGroupBox(QStringLiteral("When names collide"), this);
    auto *collisionLayout = new QVBoxLayout(collisionBox);
    m_collision = new QButtonGroup(this);
    const QString collisionTexts[] = {QStringLiteral("Replace (later file wins)"),
                                      QStringLiteral("Keep all: add a number"),
                                      QStringLiteral("Skip")};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QRadioButton(collisionTexts[i], collisionBox);
        m_collision->addButton(button, i);
        m_collisionExamples[i] = exampleLabel(collisionExample(OnCollision(i)), collisionBox);
        collisionLayout->addWidget(button);
        collisionLayout->addWidget(m_collisionExamples[i]);
    }
    layout->addWidget(collisionBox);

    auto *missingBox =
        new QGroupBox(QStringLiteral("When a file has none of the selected tags"), this);
    auto *missingLayout = new QVBoxLayout(missingBox);
    m_missing = new QButtonGroup(this);
    const QString missingTexts[] = {QStringLiteral("Name it '.' + extension"),
                                    QStringLiteral("Keep its original name"),
                                    QStringLiteral("Skip it")};
    for (int i = 0; i < 3; ++i) {
        auto *button = new QRadioButton(missingTexts[i], missingBox);
        m_missing->addButton(button, i);
        m_missingExamples[i] = exampleLabel(missingExample(WhenMissing(i)), missingBox);
        missingLayout->addWidget(button);
        missingLayout->addWidget(m_missingExamples[i]);
    }
    layout->addWidget(missingBox);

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
