#pragma once

#include "KRXFoundation/Implements.h"
#include "Tarnwell/MediaInfo.h"

namespace TWL
{
/// A medium's dependencies as its host hands them in and takes them back. [any thread]
class IPluginDependencyRegistry : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"B7E3419C-52A8-4D06-9F71-6C20D8A5E3B4"};

    virtual void SetDependencies(const DependencyMap& inDependencies) = 0;
    virtual DependencyMap GetDependencies() const = 0;
};

/// The same dependencies as a plug-in sees them, one at a time. [any thread]
class IPluginDependency : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"2C58F06D-A91B-47E2-8D34-F5B7016C9A8E"};

    virtual void SetDependency(const KRX::String& inKey, const KRX::String& inPath) = 0;

    /// Empty for a key that has no path.
    virtual KRX::String GetDependency(const KRX::String& inKey) const = 0;
    virtual void DeleteDependency(const KRX::String& inKey) = 0;
};

namespace Utils
{
class KRX_EXPORT PluginDependencyRegistry : public KRX::Implements<IPluginDependencyRegistry, IPluginDependency>
{
public:
    void SetDependencies(const DependencyMap& inDependencies) final;
    DependencyMap GetDependencies() const final;

    void SetDependency(const KRX::String& inKey, const KRX::String& inPath) final;
    KRX::String GetDependency(const KRX::String& inKey) const final;
    void DeleteDependency(const KRX::String& inKey) final;

private:
    mutable std::mutex mMutex;
    DependencyMap mDependencies; ///< Guarded by mMutex.
};
} // namespace Utils
} // namespace TWL
