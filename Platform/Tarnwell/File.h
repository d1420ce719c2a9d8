#pragma once

#include "KRXFoundation/File.h"
#include "KRXFoundation/Unknown.h"

namespace TWL
{
/// A path, and the file at it once that is opened. [one thread at a time]
class IFile : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"EEB95A78-8EF6-44B9-8994-F7AFBB8844D9"};

    /// Opens a file that exists.
    virtual KRX::Result Open(KRX::FileAccess inAccess) = 0;

    /// This system has neither sharing modes nor file attributes, so these two do the same.
    virtual KRX::Result OpenWithMode(KRX::FileAccess inAccess, KRX::FileDisposition inDisposition,
                                     KRX::FileShare inShare) = 0;
    virtual KRX::Result OpenWithModeAndAttributes(KRX::FileAccess inAccess, KRX::FileDisposition inDisposition,
                                                  KRX::FileShare inShare) = 0;

    /// The path follows the file only if it was moved.
    virtual KRX::Result Move(const KRX::String& inNewPath) = 0;

    virtual KRX::Result Close() = 0;

    /// Closes the file first.
    virtual KRX::Result Delete() = 0;

    virtual KRX::String GetPath() const = 0;

    /// Zero unless the file is open.
    virtual std::uint64_t GetSizeOnDisk() const = 0;

    /// Values that an implementation may keep about its file; zero if it keeps none.
    virtual std::int64_t GetInt64Info() const = 0;
    virtual std::int32_t GetIntInfo() const = 0;

    virtual void SetPath(const KRX::String& inPath) = 0;

    /// The system's descriptor; minus one unless the file is open.
    virtual int GetPlatformFileHandle() const = 0;
};
} // namespace TWL
