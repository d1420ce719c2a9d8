#include "QLN/Inc/Importer/Importer.h"
#include "SDK/ImporterProtocol.h"

#include <algorithm>

namespace QLN
{
namespace
{
struct ResultPair
{
    std::int32_t mImporterError;
    KRX::Result mResult;
};

/// The pairs that map both ways. Those given by number mean nothing to the host, which only tells them apart.
constexpr auto kResultPairs = std::to_array<ResultPair>({
    {kImportResultOk, kKRNoError},
    {kImportResultImageTooLarge, kKRImageTooLarge},
    {kImportResultFileNotSupported, kKRFileNotSupported},
    {kImportResultOutOfMemory, kKROutOfMemory},
    {kImportResultBadFrameSize, kKRInvalidFrameSize},
    {7, kKRImporterResult7},
    {8, kKRImporterResult8},
    {9, kKRImporterResult9},
    {10, kKRImporterResult10},
    {11, kKRImporterResult11},
    {kImportResultCode12, kKRImporterResult12},
    {13, kKRImporterResult13},
    {14, kKRImporterResult14},
    {15, kKRImporterResult15},
    {kImportResultDeclined, kKRDeclined},
    {kImportResultMultipleSequences, kKRImporterResult18},
    {kImportResultLastSequence, kKRImporterResult19},
    {23, kKRImporterResult23},
    {25, kKRImporterResult25},
    {26, kKRImporterResult26},
    {kImportResultStopSearch, kKRImporterResult27},
    {kImportResultFrameNotAvailable, kKRFrameNotAvailable},
    {kImportResultCancelled, kKRCancelled},
});
} // namespace

KRX::Result Importer::ImporterErrorToKRXResult(std::int32_t inImporterError)
{
    // This one maps one way only: a call that failed is no news of what a plug-in supports.
    if (inImporterError == kImportResultUnsupported)
        return kKRPluginCallFailed;
    const auto* const pair = std::ranges::find(kResultPairs, inImporterError, &ResultPair::mImporterError);
    return pair == kResultPairs.end() ? kKRUnsupported : pair->mResult;
}

std::int32_t Importer::ImporterErrorFromKRXResult(KRX::Result inResult)
{
    const auto* const pair = std::ranges::find(kResultPairs, inResult, &ResultPair::mResult);
    return pair == kResultPairs.end() ? kImportResultGeneralFailure : pair->mImporterError;
}
} // namespace QLN
