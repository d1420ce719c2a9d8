#pragma once

#include "QLN/Inc/Importer/Importer.h"

namespace QLN
{
/// The importer of a medium that its plug-in makes without a file, such as colour bars or a tone. [any thread]
class SyntheticImporter final : public KRX::Extends<Importer, KRX::Self<SyntheticImporter>>
{
public:
    static constexpr KRX::Guid kIID{"42008E7A-DE6F-4270-96DE-7E287ABB9B4B"};

    /// An importer that has no streams yet.
    static KRX::InterfaceRef<SyntheticImporter> Create(const KRX::InterfaceRef<IImporterModulePrivate>& inModule,
                                                       std::int32_t inFileType, const ImportSettings& inSettings);

    /// Sets up the streams of its one file stream. The plug-in may rewrite the private data and the dependencies.
    KRX::Result Open(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies);

    KRX::Guid GetImplementationID() const override { return kIID; }

    /// The file type, in signed decimal.
    KRX::String GetFilePath() const override;
    KWK::BinaryData GetFileIdentityData() const override { return {}; }

    /// The video stream itself, or a new source that renders the audio as it is read.
    KRX::Result GetSource(const KRX::Guid& inMediaType, std::uint32_t inIndex, const KWK::BinaryData& inContext,
                          KRX::FrameRate inFrameRate, const KRX::String& inCachePath,
                          KRX::InterfaceRef<KWK::ISource>& outSource) override;

    void GetStreamPrivateData(const TWL::StreamRecord&, KWK::BinaryData&) const override {}

    /// The plug-in's match name.
    KWK::BinaryData GetMediaIdentityData() const override;

private:
    SyntheticImporter(const KRX::InterfaceRef<IImporterModulePrivate>& inModule, std::int32_t inFileType,
                      const ImportSettings& inSettings);

    Interpretation<KWK::FieldOrder> GetFieldOrderInfo(const KWK::BinaryData& inPrivateData) override;
    std::optional<Interpretation<AlphaInfo>> GetAlphaInfo(const KWK::BinaryData& inPrivateData) override;
    KRX::Result InitializeStreams(KWK::BinaryData& ioPrivateData, TWL::DependencyMap& ioDependencies,
                                  std::uint32_t inFileStream, bool& outNeedsAnotherInstance) override;
    std::vector<KRX::String> GetAnalysisLines(std::uint32_t inFileStream,
                                              const TWL::AnalysisOptions& inOptions) const override;
};
} // namespace QLN
