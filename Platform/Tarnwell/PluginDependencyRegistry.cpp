/*
 * Keeps one map of keys to paths behind a single mutex; a host replaces or copies it whole, while
 * a plug-in reads and edits one entry at a time.
 */
#include "Tarnwell/PluginDependencyRegistry.h"

namespace TWL::Utils
{
void PluginDependencyRegistry::SetDependencies(const DependencyMap& inDependencies)
{
    const std::lock_guard lock(mMutex);
    // Replaces the whole map, so entries that SetDependency added earlier are lost unless
    // inDependencies has them too.
    mDependencies = inDependencies;
}

DependencyMap PluginDependencyRegistry::GetDependencies() const
{
    const std::lock_guard lock(mMutex);
    return mDependencies;
}

void PluginDependencyRegistry::SetDependency(const KRX::String& inKey, const KRX::String& inPath)
{
    const std::lock_guard lock(mMutex);
    mDependencies[inKey] = inPath;
}

KRX::String PluginDependencyRegistry::GetDependency(const KRX::String& inKey) const
{
    const std::lock_guard lock(mMutex);
    const auto found = mDependencies.find(inKey);
    return found != mDependencies.end() ? found->second : KRX::String();
}

void PluginDependencyRegistry::DeleteDependency(const KRX::String& inKey)
{
    const std::lock_guard lock(mMutex);
    mDependencies.erase(inKey);
}
} // namespace TWL::Utils
