/*
 * Keeps folder paths by key in one process-wide map, where registering a key again replaces its
 * folder and an unknown key reads as empty.
 */
#include "KRXFoundation/DirectoryRegistry.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedMap.h"

namespace KRX::DirectoryRegistry
{
namespace
{
auto& Folders()
{
    static Immortal<SharedMap<std::string, String>> sFolders;
    return *sFolders;
}
} // namespace

void RegisterDirectory(std::string_view inKey, String inFolder)
{
    Folders().Set(inKey, std::move(inFolder));
}

String FindDirectory(std::string_view inKey)
{
    return Folders().Find(inKey).value_or(u"");
}
} // namespace KRX::DirectoryRegistry
