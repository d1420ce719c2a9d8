#pragma once

#include "KRXFoundation/Implements.h"
#include "QLN/Inc/Importer/IImporterModulePrivate.h"
#include "QLN/Inc/Importer/IMediaModule.h"
#include "QLNFoundation/MediaAcceleratorDatabase.h"

namespace QLN
{
/// The base of every importer module. It keeps what is known of a plug-in and makes its importers; a derived class
/// supplies the road to the plug-in, and tells this one what it learns. [any thread]
class KRX_EXPORT ImporterModule : public KRX::Implements<IMediaModule, IMediaAcceleratorCopy, IImporterModulePrivate>
{
public:
    // IMediaModule
    void GetSupportedFileTypes(std::vector<FileDesc>& ioFormats) const override;
    void GetSupportedInstanceStrings(std::vector<KRX::String>& ioInstanceStrings) const override;
    std::int32_t GetPriority() const override { return GetCapabilities().ImpPriority; }
    bool CheckPriority(std::int32_t inPriority) const override { return inPriority == GetPriority(); }
    std::int32_t GetDrawType() const override { return mDrawType; }
    bool HasSetup() const override { return GetCapabilities().ImpHasSetup != 0; }
    bool IsSynthetic() const override { return HasNoFile(); }
    KRX::Result CreateMediaInfo(KRX::InterfaceRef<TWL::IMediaInfo>& outMediaInfo, KRX::String& ioPath,
                                std::int32_t inFileType, KWK::BinaryData& ioPrivateData,
                                TWL::DependencyMap& ioDependencies, KRX::FrameRate inVideoRate,
                                KRX::FrameRate inAudioRate, const KRX::Rect& inFrameRect,
                                KWK::PixelAspectRatio inPixelAspectRatio, bool inImportAsNumberedStills,
                                bool& outHasMultipleSequences, bool inNoSetup, bool inForceFileImporter) override;

    // IMediaAcceleratorCopy
    KRX::Result ReattachAccelerator(const KRX::String& inFirstPath, const KRX::String& inSecondPath) override;

    // IImporterModulePrivate
    bool CanSetupOnDblClick() const override { return GetCapabilities().ImpCanSetupOnDblClick != 0; }
    bool HasNoFile() const override { return GetCapabilities().ImpNoFile != 0; }
    bool CanCreate() const override { return GetCapabilities().ImpCanCreate != 0; }
    bool GetSupportsVersion7() override { return GetProtocolVersion() >= ProtocolVersion::kVersion7; }
    bool GetSupportsVersion8() override { return GetProtocolVersion() >= ProtocolVersion::kVersion8; }
    bool CanCopy() const override { return GetCapabilities().ImpCanCopy != 0; }
    bool CanCalcSizes() const override { return GetCapabilities().ImpCanCalcSizes != 0; }
    bool CanSave() const override { return GetCapabilities().ImpCanSave != 0; }
    bool CanDelete() const override { return GetCapabilities().ImpCanDelete != 0; }
    bool CanTrim() const override { return GetCapabilities().ImpCanTrim != 0; }
    bool AvoidAudioConform() const override { return GetCapabilities().ImpAvoidAudioConform != 0; }
    bool CanDoContinuousTime() const override { return GetCapabilities().ImpCanDoContinuousTime != 0; }
    bool HasInfoString() const override { return GetCapabilities().mHasInfoString != 0; }
    bool SelectorIsStatic(std::int32_t inSelector) const override;

protected:
    enum class ProtocolVersion
    {
        kNone,
        kVersion7,
        kVersion8,
    };

    /// It knows no capability and no format yet.
    ImporterModule();
    ~ImporterModule() override;

    /// The newest version that the plug-in speaks.
    virtual ProtocolVersion GetProtocolVersion() = 0;

    ImporterCapabilities GetCapabilities() const;
    void SetCapabilities(const ImporterCapabilities& inCapabilities);
    void SetDrawType(std::int32_t inDrawType) { mDrawType = inDrawType; }
    void SetFileDescs(std::vector<FileDesc> inFormats);

    /// Offers this module to the accelerator database, if it has a handler's name.
    void RegisterAcceleratorHandler();

private:
    std::atomic<std::int32_t> mDrawType = 0;

    mutable std::mutex mLock;             ///< Nothing is called under it.
    ImporterCapabilities mCapabilities{}; ///< Guarded by mLock.
    std::vector<FileDesc> mFileDescs;     ///< Guarded by mLock.
};
} // namespace QLN
