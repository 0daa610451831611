#include "tags/TagActions.h"

#include "app/MainContext.h"

namespace velmora {

void TagActions::RunExtraction() {}
void TagActions::RebuildSelectedTags() {}
void TagActions::MoveTagUp() {}
void TagActions::MoveTagDown() {}

} // namespace velmora
