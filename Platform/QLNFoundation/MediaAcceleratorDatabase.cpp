/*
 * Keeps accelerator handlers by name in one shared map for the process, which registration and
 * lookup both reach through Handlers().
 */
#include "QLNFoundation/MediaAcceleratorDatabase.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedMap.h"

namespace QLN::MediaAcceleratorDatabase
{
namespace
{
auto& Handlers()
{
    static KRX::Immortal<KRX::SharedMap<KRX::String, KRX::InterfaceRef<IMediaAcceleratorCopy>>> sHandlers;
    return *sHandlers;
}
} // namespace

void RegisterAcceleratorHandler(KRX::StringView inName, KRX::InterfaceRef<IMediaAcceleratorCopy> inHandler)
{
    Handlers().Set(inName, std::move(inHandler));
}

KRX::InterfaceRef<IMediaAcceleratorCopy> FindAcceleratorHandler(KRX::StringView inName)
{
    // A name that was never registered and one registered with null look the same to the caller.
    return Handlers().Find(inName).value_or(nullptr);
}
} // namespace QLN::MediaAcceleratorDatabase
