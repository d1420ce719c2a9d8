#include "KRXFoundation/ClassFactory.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedMap.h"

namespace KRX
{
namespace
{
auto& Creators()
{
    static Immortal<SharedMap<Guid, ClassFactory::Creator>> sCreators;
    return *sCreators;
}
} // namespace

void ClassFactory::RegisterKRXClass(const Guid& inClassID, Creator inCreator)
{
    Creators().Set(inClassID, inCreator);
}

InterfaceRef<KRXUnknown> CreateClassInstanceRef(const Guid& inClassID)
{
    const ClassFactory::Creator creator = Creators().Find(inClassID).value_or(nullptr);
    return creator != nullptr ? creator() : nullptr;
}
} // namespace KRX
