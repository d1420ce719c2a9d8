#pragma once

#include "KRXFoundation/Unknown.h"

namespace TWL
{
/// Somebody who keeps files open, and lets go of them when the file service asks. [any thread]
class IFileOwner : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"89FA00B4-630B-4E42-AFD6-1D0171A9C259"};

    virtual void ReleaseFiles(const KRX::String& inPath) = 0;
    virtual KRX::Result ReacquireFiles(const KRX::String& inPath) = 0;
    virtual KRX::Result DeleteFiles(const KRX::String& inPath) = 0;
};

/// Knows who uses which file. It holds owners weakly, and calls them on the caller's thread without a lock of its own.
/// [any thread]
class IFileService : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"3C9E61A4-0B7D-4F25-8A13-E65D92C47B08"};

    virtual void RegisterFile(std::int32_t inClient, const KRX::String& inPath,
                              const KRX::InterfaceRef<IFileOwner>& inOwner) = 0;

    /// With inDeleteFile, the owner is asked to delete the file if no other client uses it.
    virtual void UnregisterFile(std::int32_t inClient, const KRX::String& inPath, bool inDeleteFile) = 0;

    /// Asks the file's owners to let go of it.
    virtual void ReleaseFile(const KRX::String& inPath) = 0;

    /// Asks them to take it back; answers the first failure.
    virtual KRX::Result ReacquireFile(const KRX::String& inPath) = 0;
};
} // namespace TWL
