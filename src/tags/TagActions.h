#pragma once

namespace velmora
{

struct MainContext;

// Tag extraction and the user's choice and order of tags.
class TagActions
{
public:
    explicit TagActions(MainContext &context) : m_context(context) {}

    void RunExtraction();       // "2. Start Extracting EXIF Tags"
    void RebuildSelectedTags(); // a possible tag was ticked or unticked
    void MoveTagUp();           // "Move Up"
    void MoveTagDown();         // "Move Down"

private:
    MainContext &m_context;
};

} // namespace velmora
