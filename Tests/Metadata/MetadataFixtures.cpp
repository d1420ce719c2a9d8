#include "Tests/Metadata/MetadataFixtures.h"

#include "KRXFoundation/PathUtils.h"

#include <cstring>

namespace Testing
{
namespace fs = std::filesystem;

QueuedWrite::QueuedWrite(const KRX::String& inPath, const KWK::BinaryData& inPacket)
{
    const auto complete = [result = mResult](KRX::Result inResult)
    {
        EXPECT_FALSE(*result) << "a write completed twice";
        *result = inResult;
    };
    const KRX::Result queued =
        QLN::MetadataManager::QueueWrite(inPath, inPacket, false, complete, QLN::MetadataManager::kNoRetryLimit);
    if (KRX::ResultFailed(queued))
        *mResult = queued;
}

bool QueuedWrite::HasEnded() const
{
    KRX::MainThread::Pump();
    return mResult->has_value();
}

KRX::Result QueuedWrite::Wait() const
{
    // Less than the ten seconds after which a busy file is tried again anyway.
    EXPECT_TRUE(KRX::MainThread::PumpUntil([&] { return mResult->has_value(); }, std::chrono::seconds(9)));
    return mResult->value_or(kKRWaitTimedOut);
}

ReadPacket::ReadPacket(const KRX::String& inPath, bool inAllowWrite)
{
    KWK::BinaryData packet;
    EXPECT_EQ(QLN::MetadataManager::ReadMetadataFromPath(inPath, inAllowWrite, packet, mIsWritable), kKRNoError);
    mMeta = XMP::Meta::Parse(packet);
}

void WaitForWriter()
{
    // The first marker may overtake other files within a run, but the second is in a later run.
    const TemporaryFolder folder;
    const KRX::String marker = WriteWav(folder / "Marker.wav", {.mFrames = 1});
    MakeReadOnly(marker);
    for (int run = 0; run < 2; ++run)
        QueuedWrite(marker, {}).Wait();
}

KWK::BinaryData PacketWithTape(const KRX::String& inPath, const std::string& inTapeName)
{
    XMP::Meta meta = ReadPacket(inPath).mMeta;
    meta.SetText(QLN::MediaProperty("tapeName"), inTapeName);
    return meta.Serialize();
}

std::string GetStoredTape(const KRX::String& inPath)
{
    return XMP::ReadFile(inPath).GetText(QLN::MediaProperty("tapeName")).value_or("");
}

void AppendChunk(const KRX::String& inWav, std::string_view inType, std::string_view inData)
{
    const auto word = [](std::size_t inValue)
    {
        const auto value = static_cast<std::uint32_t>(inValue);
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    std::string bytes = ReadFile(inWav);
    bytes.append(inType).append(word(inData.size())).append(inData).append(inData.size() % 2, '\0');
    WriteFile(inWav, bytes.replace(4, 4, word(bytes.size() - 8)));
}

void AppendPacket(const KRX::String& inWav, const KWK::BinaryData& inPacket)
{
    AppendChunk(inWav, "_PMX", std::string(inPacket.begin(), inPacket.end()));
}

void MakeReadOnly(const KRX::String& inPath)
{
    fs::permissions(inPath, fs::perms::owner_read);
}

void MoveModificationTime(const KRX::String& inPath, std::chrono::seconds inDistance)
{
    fs::last_write_time(inPath, fs::last_write_time(inPath) + inDistance);
}

std::string RunExifTool(const std::string& inOptions, const KRX::String& inPath)
{
    const TemporaryFolder folder;
    const std::string command = "exiftool -s3 " + inOptions + " '" + KRX::PathUtils::ToNativePath(inPath) + "' >'" +
                                (folder.GetPath() / "out").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(folder / "out");
}
} // namespace Testing
