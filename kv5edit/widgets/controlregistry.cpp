/*
 * Maps a widget's address to its colour state in a vector sorted by address, which registration,
 * removal and lookup all search by bisection. colourFor() builds on find() and passes the request
 * on to the control's own base. The pointers are not owned, so a control has to unregister before
 * it is destroyed.
 */
#include "widgets/controlregistry.h"

#include "ovcore/debug.h"

#include <algorithm>
#include <new>

namespace {

bool lessByIdentity(const ControlRegistry::Pair& pair, uintptr_t id)
{
    return reinterpret_cast<uintptr_t>(pair.control) < id;
}

} // namespace

ControlRegistry& ControlRegistry::instance()
{
    static ControlRegistry registry;
    return registry;
}

void ControlRegistry::registerControl(const QWidget* control, OvBaseControl* base)
{
    // Refusing a second entry keeps each address unique, so unregisterControl() needs to erase
    // just one.
    if (control == nullptr || base == nullptr || find(control) != nullptr) {
        return;
    }
    // Inserting at the lower bound keeps the order the searches depend on.
    const auto at = std::lower_bound(mPairs.begin(), mPairs.end(), identity(control), lessByIdentity);
    try {
        mPairs.insert(at, Pair{control, base});
    } catch (const std::bad_alloc&) {
        // The control keeps the default text colours; its background still paints.
        Debug::print("control registry full: control keeps its default colours\n");
    }
}

void ControlRegistry::unregisterControl(const QWidget* control)
{
    const auto at = std::lower_bound(mPairs.begin(), mPairs.end(), identity(control), lessByIdentity);
    // The lower bound may be the end or the next higher address, hence both tests.
    if (at != mPairs.end() && at->control == control) {
        mPairs.erase(at);
    }
}

const ControlRegistry::Pair* ControlRegistry::find(const QWidget* control) const
{
    const auto at = std::lower_bound(mPairs.begin(), mPairs.end(), identity(control), lessByIdentity);
    // Points into the vector: valid until the next registration or removal.
    return at != mPairs.end() && at->control == control ? &*at : nullptr;
}

QBrush ControlRegistry::colourFor(const QBrush& defaultBrush, QPainter& painter, QWidget* control,
                                  CtlColorKind kind) const
{
    const Pair* pair = find(control);
    if (pair == nullptr || pair->base == nullptr) {
        return defaultBrush;
    }
    return pair->base->onCtlColor(defaultBrush, painter, control, kind);
}
