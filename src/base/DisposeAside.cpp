/*
 * Keeps one lazily created pool that every AsidePool() call returns.
 */
#include "base/DisposeAside.h"

namespace velmora
{

namespace
{

Q_GLOBAL_STATIC(QThreadPool, asidePool)

} // namespace

QThreadPool &AsidePool()
{
    return *asidePool();
}

} // namespace velmora
