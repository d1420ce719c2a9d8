#pragma once

#include "KRXFoundation/Unknown.h"

namespace KRX
{
namespace ClassFactory
{
/// Called on the asking thread, with no lock held.
using Creator = InterfaceRef<KRXUnknown> (*)();

/// Makes a class available by its ID, in place of any that had this ID. [any thread]
KRX_EXPORT void RegisterKRXClass(const Guid& inClassID, Creator inCreator);
} // namespace ClassFactory

/// An object of that class, or null if none is registered. What its creator throws passes through. [any thread]
KRX_EXPORT InterfaceRef<KRXUnknown> CreateClassInstanceRef(const Guid& inClassID);
} // namespace KRX
