/*
 * Gives a window the button-face colour and, when a skin file is present in the program folder,
 * applies that file as the window's style sheet. setButtonFace copies each colour group's Button
 * and ButtonText colours into Window and WindowText and turns on background filling.
 * ApplyButtonFaceBackground applies this to the window and to its group boxes, labels, check boxes
 * and radio buttons. ApplySkin does both only when the file exists, and raises VelmoraError when
 * it cannot be opened.
 */
#include "widgets/Skin.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

#include "base/FileRoutines.h"
#include "platform/ErrorReport.h"
#include "platform/Platform.h"

namespace velmora
{

namespace
{
void setButtonFace(QWidget &widget)
{
    // The texts drawn on the face take the colour meant for it, not the dark one
    // the forced white background needed.
    QPalette palette = widget.palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Button));
        palette.setColor(group, QPalette::WindowText, palette.color(group, QPalette::ButtonText));
    }
    widget.setPalette(palette);
    // Without filling, the widget would not paint its own Window colour, and the parent's
    // background would show through.
    widget.setAutoFillBackground(true);
}
} // namespace

void ApplyButtonFaceBackground(QWidget &window)
{
    setButtonFace(window);
    for (QWidget *child : window.findChildren<QWidget *>()) {
        if (qobject_cast<QGroupBox *>(child) || qobject_cast<QLabel *>(child) ||
            qobject_cast<QCheckBox *>(child) || qobject_cast<QRadioButton *>(child))
            setButtonFace(*child);
    }
}

void ApplySkin(QWidget &window, IFolders &folders)
{
    const QString skin = folders.programFolder() + QStringLiteral("/x/o.cjs");
    // With no skin file, the window keeps its palette and gets no style sheet.
    if (!IsExistingFile(skin))
        return;
    ApplyButtonFaceBackground(window);
    QFile file(skin);
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError(
            QStringLiteral("The skin %1 cannot be read: %2").arg(skin, file.errorString()));
    window.setStyleSheet(QString::fromUtf8(file.readAll()));
}

} // namespace velmora
