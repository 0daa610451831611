#include "base/TextPool.h"

#include <algorithm>

namespace velmora
{

QString TextPool::keep(const QString &text)
{
    const qsizetype size = text.size();
    if (size == 0)
        return text;
    if (size > m_blockChars - m_used) {
        // A text longer than a block gets one of its own size.
        m_blockChars = std::max(size, kBlockChars);
        m_blocks.push_back(std::make_unique_for_overwrite<QChar[]>(size_t(m_blockChars)));
        m_capacity += m_blockChars;
        m_used = 0;
    }
    QChar *const at = m_blocks.back().get() + m_used;
    std::copy_n(text.constData(), size, at);
    m_used += size;
    return QString::fromRawData(at, size);
}

} // namespace velmora
