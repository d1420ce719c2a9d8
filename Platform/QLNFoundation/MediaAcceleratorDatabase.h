#pragma once

#include "KRXFoundation/Unknown.h"

namespace QLN
{
/// Looks after one kind of accelerator: a file, such as an index, that a plug-in keeps for a medium.
class IMediaAcceleratorCopy : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"B18E1B56-36C4-4F21-B3C4-70154FF9810D"};

    /// Joins a medium and its accelerator again after they were copied. The plug-in gets both paths as they are.
    virtual KRX::Result ReattachAccelerator(const KRX::String& inFirstPath, const KRX::String& inSecondPath) = 0;
};

/// [any thread]
namespace MediaAcceleratorDatabase
{
/// Keeps the handler until another one, or null, is registered under its name.
KRX_EXPORT void RegisterAcceleratorHandler(KRX::StringView inName, KRX::InterfaceRef<IMediaAcceleratorCopy> inHandler);

/// Null if there is none.
KRX_EXPORT KRX::InterfaceRef<IMediaAcceleratorCopy> FindAcceleratorHandler(KRX::StringView inName);
} // namespace MediaAcceleratorDatabase
} // namespace QLN
