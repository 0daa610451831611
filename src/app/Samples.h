#pragma once

#include <QString>

namespace velmora
{

struct MainContext;

// Records which files the Samples folder beside the program holds, as the
// scrambled setting "Snapshot".
void RecordSampleSnapshot(MainContext &context);
// Appends the recorded sample files that still exist and are not listed yet, then
// offers to open the Samples folder.
void LoadSampleFiles(MainContext &context);
// "Load Sample/Example Files"
void PushButton4_Click(MainContext &context);

} // namespace velmora
