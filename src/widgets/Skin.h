#pragma once

class QWidget;

namespace velmora
{

class IFolders;

// With a skin file ProgramFolder/x/o.cjs present: the window and its frames take
// the button-face colour, then the file is applied as a style sheet.
void ApplySkin(QWidget &window, IFolders &folders);
// The window and its frames, labels, check boxes and option buttons take the
// button-face colour.
void ApplyButtonFaceBackground(QWidget &window);

} // namespace velmora
