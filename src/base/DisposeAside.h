#pragma once

#include <QThreadPool>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velmora
{

// The threads that work aside of the window's: freeing and computing over a
// million files. Not the application's global pool, which Qt's painting uses
// to spread its own work: a window that waits for a paint while the global
// pool frees a million strings would not paint until they are freed.
QThreadPool &AsidePool();

// Frees `parts` on the aside pool instead of this thread: what a job over a
// million files made (tables of a million strings) takes longer to free than
// the window may wait. The parts must own what they free, or hold it alive.
template <class... Parts> void DisposeAside(Parts &&...parts)
{
    auto held = std::make_shared<std::tuple<std::decay_t<Parts>...>>(std::move(parts)...);
    AsidePool().start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace velmora
