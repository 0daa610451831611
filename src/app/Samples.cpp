#include "app/Samples.h"

#include "app/MainContext.h"

namespace velmora
{

void RecordSampleSnapshot(MainContext &) {}
void LoadSampleFiles(MainContext &) {}
void PushButton4_Click(MainContext &) {}

} // namespace velmora
