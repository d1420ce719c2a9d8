#pragma once

#include "KRXFoundation/Unknown.h"

#include <optional>
#include <string>
#include <vector>

namespace KRX
{
namespace ClassFactory
{
/// Puts an object of its class into the reference, or throws. Called on the asking thread, with no lock held.
using Creator = void (*)(InterfaceRef<KRXUnknown>& outInstance);

/// The IDs of the categories to which a class belongs.
using GetCategoriesFunction = std::vector<Guid> (*)();

/// What a class was registered with, besides its creator.
struct ClassInfo
{
    std::string mIDName;    ///< The name of its ID's constant: "kImporterFactoryClassID".
    std::string mClassName; ///< "ImporterFactory".
    std::vector<Guid> mCategories;
};

/// Makes a class available by its ID, in place of any that had this ID. [any thread]
KRX_EXPORT void RegisterKRXClass(const Guid& inClassID, std::string_view inIDName, std::string_view inClassName,
                                 Creator inCreator, GetCategoriesFunction inGetCategories);

/// Nothing for a class that isn't registered. The categories are asked for now. [any thread]
KRX_EXPORT std::optional<ClassInfo> GetClassInfo(const Guid& inClassID);
} // namespace ClassFactory

/// The categories of a class that belongs to none: for the classes that are made only by their IDs.
KRX_EXPORT std::vector<Guid> KRXGetClassCategories();

/// An object of that class, or null if none is registered. What its creator throws passes through, among it
/// InterfaceNotFoundException from a creator that has no object to give. [any thread]
KRX_EXPORT InterfaceRef<KRXUnknown> CreateClassInstanceRef(const Guid& inClassID);
} // namespace KRX
