/*
 * Maps class IDs to plain function pointers in one process-wide table. Registration fills it, and
 * creation and queries look an entry up and call its functions. An unknown ID is an ordinary
 * answer, nothing or null, not an exception.
 */
#include "KRXFoundation/ClassFactory.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedMap.h"

namespace KRX
{
namespace
{
struct RegisteredClass
{
    std::string mIDName;
    std::string mClassName;
    ClassFactory::Creator mCreator = nullptr;
    ClassFactory::GetCategoriesFunction mGetCategories = nullptr;
};

auto& Classes()
{
    static Immortal<SharedMap<Guid, RegisteredClass>> sClasses;
    return *sClasses;
}
} // namespace

void ClassFactory::RegisterKRXClass(const Guid& inClassID, std::string_view inIDName, std::string_view inClassName,
                                    Creator inCreator, GetCategoriesFunction inGetCategories)
{
    Classes().Set(inClassID,
                  RegisteredClass{std::string(inIDName), std::string(inClassName), inCreator, inGetCategories});
}

std::optional<ClassFactory::ClassInfo> ClassFactory::GetClassInfo(const Guid& inClassID)
{
    // Find gives an optional of its own, not a reference into the map, so the category function
    // runs on an entry that a new registration can't change.
    const std::optional<RegisteredClass> found = Classes().Find(inClassID);
    if (!found)
        return std::nullopt;
    return ClassInfo{found->mIDName, found->mClassName,
                     found->mGetCategories != nullptr ? found->mGetCategories() : std::vector<Guid>{}};
}

std::vector<Guid> KRXGetClassCategories()
{
    return {};
}

InterfaceRef<KRXUnknown> CreateClassInstanceRef(const Guid& inClassID)
{
    InterfaceRef<KRXUnknown> instance;
    // A class registered with a null creator yields a null reference, just like an unknown ID.
    if (const std::optional<RegisteredClass> found = Classes().Find(inClassID); found && found->mCreator != nullptr)
        found->mCreator(instance);
    return instance;
}
} // namespace KRX
