#pragma once

#include "KRXFoundation/Unknown.h"
#include "Kestwick/BinaryData.h"

namespace QLN
{
class IImporterInstance;

/// What the media layer knows of an importer beyond the project model's interfaces. [any thread]
class IImporterPrivate : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"24A738C5-DFBB-4637-B175-FDB6A0065985"};

    /// The bits per pixel of the file stream that was described last.
    virtual std::uint16_t GetPixelDepth() const = 0;

    /// The plug-in's own handle for the first file stream.
    virtual void* GetInstanceData() const = 0;

    /// The plug-in wants its file held open while a refresh looks at it.
    virtual bool GetStreamInfoFlag() const = 0;

    virtual bool HasMultipleSequences() const = 0;

    /// False once the plug-in is known to keep no atoms.
    virtual bool GetRemoteInfoFlag() const = 0;

    /// The plug-in instance of a file stream; null if there is none. It never waits for a plug-in call.
    virtual KRX::InterfaceRef<IImporterInstance> GetInstance(std::uint32_t inFileStream) const = 0;

    /// Has the plug-in store an atom under that tag. A medium without a file answers kKRUnsupported.
    virtual KRX::Result SetPrivateDataAtom(const KWK::BinaryData& inPrivateData, std::uint32_t inTag,
                                           const KWK::BinaryData& inData) = 0;

    /// Has the main thread end the pending state and read the streams again. Returns at once.
    virtual void RequestRefresh() = 0;

    /// What the importer is called in the process that serves it; zero when that is this one.
    virtual std::int32_t GetRemoteID() const = 0;
};
} // namespace QLN
