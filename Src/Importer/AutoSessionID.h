#pragma once

#include "Tarnwell/PluginDependencyRegistry.h"

namespace QLN
{
inline constexpr KRX::Guid kAutoSessionIID{"9FB0749C-ECAA-4B44-BEC0-438ECCAE53E9"};
inline constexpr KRX::Guid kAutoSessionImplementationID{"E7151ACB-0EFF-497B-B53B-A916D7EF46B0"};

/// Collects the files that a plug-in registers during one call. The file registration suite finds it behind the
/// callback instance ID that the call's record carries. [any thread]
class AutoSessionID final
    : public KRX::Extends<TWL::Utils::PluginDependencyRegistry, KRX::IWeakReferenceCapable, KRX::Self<AutoSessionID>>
{
public:
    static constexpr KRX::Guid kIID = kAutoSessionIID;

    /// Brackets the call: starts from the caller's dependencies, and at its end withdraws the ID and hands them back.
    /// That is the scope's work and not the object's, which a plug-in's thread may keep alive for a moment longer.
    class Scope
    {
    public:
        explicit Scope(TWL::DependencyMap& ioDependencies);
        ~Scope();

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        std::int32_t GetCallbackInstanceID() const { return mCallbackInstanceID; }

    private:
        TWL::DependencyMap& mDependencies;
        const KRX::InterfaceRef<AutoSessionID> mSession;
        const std::int32_t mCallbackInstanceID;
    };

private:
    void* FindInterface(const KRX::Guid& inIID) noexcept override;
};
} // namespace QLN
