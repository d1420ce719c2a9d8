#pragma once

#include "KRXFoundation/Immortal.h"
#include "QLN/Inc/Importer/FileImporter.h"
#include "QLN/Inc/Pelorin.h"
#include "Tarnwell/VideoSource.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/StartedLibrary.h"
#include "XMP/Meta.h"

#include <gmock/gmock.h>

namespace Testing
{
/// A started library, one scripted plug-in and one file of its format.
class ScriptedFileTest : public testing::Test
{
protected:
    ~ScriptedFileTest() override { QLN::Pelorin::SetReadMetadataFromPathFunction(nullptr); }

    Imported Import(const ImportOptions& inOptions = {}) { return mLibrary.Import(mPath, inOptions); }

    /// From now on the file has that many file streams, each described as the plug-in would describe its only one.
    void SetFileStreamCount(std::int32_t inCount)
    {
        mPlugin.On(kImportCallDescribeMedia,
                   [this, inCount](const PluginCall& inCall)
                   {
                       mPlugin.CallDefault(inCall);
                       const bool isLast = inCall.Get<FileInfoRecord>().mFileStream + 1 == inCount;
                       return isLast ? kImportResultOk : kImportResultMultipleSequences;
                   });
    }

    /// From now on every file has this XMP, whatever its format.
    static void SetXMP(const XMP::Meta& inMeta)
    {
        static KRX::Immortal<KWK::BinaryData> sPacket;
        *sPacket = inMeta.Serialize();
        QLN::Pelorin::SetReadMetadataFromPathFunction(
            [](const KRX::String&, bool, KWK::BinaryData& outPacket, bool& outWritable)
            {
                outPacket = *sPacket;
                outWritable = false;
                return kKRNoError;
            });
    }

    /// Makes the file look changed.
    void Touch() const
    {
        std::filesystem::last_write_time(mPath, std::filesystem::last_write_time(mPath) + std::chrono::seconds(1));
    }

    static KRX::Result RefreshFile(Imported& ioClip)
    {
        return ioClip.As<TWL::IMediaFile>()->Refresh(ioClip->GetFilePath(), ioClip.mPrivateData, ioClip.mDependencies);
    }

    /// A matcher for the classes of the messages that a MessageRecorder got, in order.
    template <class... Messages>
    static auto MessagesAre()
    {
        return testing::ElementsAre(Messages::GetClassID()...);
    }

    StartedLibrary mLibrary;
    ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
    const KRX::String mPath = mPlugin.MakeFile();
};
} // namespace Testing
