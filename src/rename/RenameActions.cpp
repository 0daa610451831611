#include "rename/RenameActions.h"

#include "app/MainContext.h"

namespace velmora {

void RenameActions::RunPreview() {}
void RenameActions::RunRename() {}
void RenameActions::PushButton7_Click() {}

} // namespace velmora
