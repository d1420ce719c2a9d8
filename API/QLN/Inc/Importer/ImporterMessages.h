#pragma once

#include "KRXMessaging/Message.h"
#include "QLN/Inc/Importer/IImporterPrivate.h"

namespace QLN
{
/// Makes an importer read its streams again. It goes to the importer's own station.
struct RefreshMediaMessage : KRX::MessageOf<RefreshMediaMessage>
{
    explicit RefreshMediaMessage(bool inClearPending) : mClearPending(inClearPending) {}

    bool mClearPending;
};

/// An importer is no longer pending. It goes to "QLN.Station.ImporterProcessNotification".
struct ImporterIndexingComplete : KRX::MessageOf<ImporterIndexingComplete>
{
    explicit ImporterIndexingComplete(KRX::InterfaceRef<IImporterPrivate> inImporter) : mImporter(std::move(inImporter))
    {
    }

    KRX::InterfaceRef<IImporterPrivate> mImporter;
};

// A plug-in's background job tells of itself on "QLN.Station.ConformedAudio".

struct IndexingStarted : KRX::MessageOf<IndexingStarted>
{
    explicit IndexingStarted(KRX::String inFileName) : mFileName(std::move(inFileName)) {}

    KRX::String mFileName;
};

struct IndexingProgress : KRX::MessageOf<IndexingProgress>
{
    IndexingProgress(KRX::String inFileName, float inProgress) : mFileName(std::move(inFileName)), mProgress(inProgress)
    {
    }

    KRX::String mFileName;
    float mProgress; ///< As the plug-in reported it; never negative.
};

struct IndexingFailed : KRX::MessageOf<IndexingFailed>
{
    IndexingFailed(KRX::String inFileName, KRX::Result inResult) : mFileName(std::move(inFileName)), mResult(inResult)
    {
    }

    KRX::String mFileName;
    KRX::Result mResult;
};

/// Follows every IndexingStarted, however the job ended.
struct IndexingFinished : KRX::MessageOf<IndexingFinished>
{
    explicit IndexingFinished(KRX::String inFileName) : mFileName(std::move(inFileName)) {}

    KRX::String mFileName;
};
} // namespace QLN
