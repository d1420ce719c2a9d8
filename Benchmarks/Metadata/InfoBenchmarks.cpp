#include "Src/Metadata/MetadataManager.h"
#include "Tests/Support/StartedLibrary.h"
#include "XMP/File.h"
#include "XMP/Meta.h"

#include <benchmark/benchmark.h>

namespace Testing
{
namespace
{
/// The forms in which recorders, converters and editors leave a WAV file's metadata.
enum class WavForm
{
    kPlain,         ///< Nothing but the samples.
    kRiffInfo,      ///< A title, an album and the like in a RIFF INFO list, as a converter writes them.
    kPacket,        ///< A packet such as an editor leaves: logging, the stream's properties and a short history.
    kPacketAndInfo, ///< Both.
    kWritten        ///< Both, after this library's first write: the packet holds what the list gives.
};

std::string LittleEndianWord(std::size_t inValue)
{
    const auto value = static_cast<std::uint32_t>(inValue);
    return {reinterpret_cast<const char*>(&value), sizeof value};
}

void AppendChunk(std::string& ioWav, std::string_view inType, std::string_view inData)
{
    ioWav.append(inType).append(LittleEndianWord(inData.size())).append(inData).append(inData.size() % 2, '\0');
    ioWav.replace(4, 4, LittleEndianWord(ioWav.size() - 8));
}

std::string MakeInfoList()
{
    std::string list = "INFO";
    for (const auto& [type, text] : {std::pair{"INAM", "Gulls at the harbour"},
                                     {"IPRD", "Harbour sounds"},
                                     {"IART", "Ann"},
                                     {"ICMT", "Windy"},
                                     {"ISFT", "Lavf59.27.100"}})
    {
        const std::string data = std::string(text) + '\0';
        list.append(type).append(LittleEndianWord(data.size())).append(data).append(data.size() % 2, '\0');
    }
    return list;
}

std::string MakePacket(WavForm inForm)
{
    const auto media = [](const char* inName) { return XMP::Path(XMP::Schema::kDynamicMedia, inName); };
    XMP::Meta meta = XMP::Meta::Create();
    for (const auto& [name, value] : {std::pair{"tapeName", "Roll 7"},
                                      {"altTapeName", "B"},
                                      {"logComment", "Windy & grey"},
                                      {"scene", "12"},
                                      {"shotName", "Wide"},
                                      {"startTimeScale", "30000"},
                                      {"startTimeSampleSize", "1001"},
                                      {"audioSampleRate", "48000"},
                                      {"audioSampleType", "16Int"},
                                      {"audioChannelType", "Stereo"}})
        meta.SetText(media(name), value);
    meta.SetText(media("startTimecode").Field("timeValue"), "00;01;00;02");
    meta.SetText(media("altTimecode").Field("timeValue"), "00;00;01;00");
    meta.SetDefaultText({XMP::Schema::kDublinCore, "title"}, "Gulls");
    meta.SetDefaultText({XMP::Schema::kDublinCore, "description"}, "The harbour at dawn");
    if (inForm == WavForm::kWritten)
    {
        meta.SetText(media("artist"), "Ann");
        meta.SetText({XMP::Schema::kBasic, "CreatorTool"}, "Lavf59.27.100");
    }
    meta.SetText({XMP::Schema::kMediaManagement, "DocumentID"}, "xmp.did:8f9aa719-139c-4f7a-920d-a2297a65f2d6");
    meta.SetText({XMP::Schema::kMediaManagement, "InstanceID"}, "xmp.iid:ba106882-a331-4d11-b879-0e7e68d13c5b");
    for (const char* const action : {"created", "saved"})
    {
        const XMP::Path event = meta.AppendStructure({XMP::Schema::kMediaManagement, "History"});
        meta.SetText(event.Field(XMP::Schema::kResourceEvent, "action"), action);
        meta.SetText(event.Field(XMP::Schema::kResourceEvent, "instanceID"), "xmp.iid:d281eed2-9636-4b71");
        meta.SetText(event.Field(XMP::Schema::kResourceEvent, "when"), "2026-12-29T20:07:40Z");
    }
    const std::vector<std::uint8_t> packet = meta.Serialize();
    return {packet.begin(), packet.end()};
}

KRX::String WriteTake(const StartedLibrary& inLibrary, WavForm inForm)
{
    const KRX::String path = WriteWav(inLibrary / "Take.wav", {.mFrames = 48'000});
    std::string bytes = ReadFile(path);
    if (inForm != WavForm::kPlain && inForm != WavForm::kPacket)
        AppendChunk(bytes, "LIST", MakeInfoList());
    if (inForm != WavForm::kPlain && inForm != WavForm::kRiffInfo)
        AppendChunk(bytes, "_PMX", MakePacket(inForm));
    WriteFile(path, bytes);
    return path;
}

/// Gives the toolkit's reconciled reads per iteration.
class ReconciledReadCount
{
public:
    explicit ReconciledReadCount(benchmark::State& ioState) : mState(ioState) {}
    ~ReconciledReadCount()
    {
        mState.counters["reconciled"] = benchmark::Counter(static_cast<double>(XMP::CountReconciledReads() - mStart),
                                                           benchmark::Counter::kAvgIterations);
    }
    ReconciledReadCount(const ReconciledReadCount&) = delete;
    ReconciledReadCount& operator=(const ReconciledReadCount&) = delete;

private:
    benchmark::State& mState;
    const std::uint64_t mStart = XMP::CountReconciledReads();
};

/// What `info` asks of the library for a file: an importer of its own, which reads the file's metadata. A file with
/// both a packet and native texts has its packet parsed twice, by the library and by the toolkit's reconciled read,
/// which alone knows what the native texts mean, where those texts fill a property that the packet lacks.
void ImportForInfo(benchmark::State& ioState, WavForm inForm)
{
    StartedLibrary library;
    library.LoadExamplePlugins();
    const KRX::String path = WriteTake(library, inForm);
    const ReconciledReadCount count(ioState);
    for (auto _ : ioState)
    {
        const Imported clip = library.Import(path);
        if (KRX::ResultFailed(clip.mResult))
            ioState.SkipWithError("The file was not imported.");
    }
}
BENCHMARK_CAPTURE(ImportForInfo, Plain, WavForm::kPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ImportForInfo, RiffInfo, WavForm::kRiffInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ImportForInfo, Packet, WavForm::kPacket)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ImportForInfo, PacketAndInfo, WavForm::kPacketAndInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ImportForInfo, Written, WavForm::kWritten)->Unit(benchmark::kMicrosecond);

/// The metadata part of it alone.
void ReadForInfo(benchmark::State& ioState, WavForm inForm)
{
    StartedLibrary library;
    const KRX::String path = WriteTake(library, inForm);
    const ReconciledReadCount count(ioState);
    for (auto _ : ioState)
    {
        KWK::BinaryData packet;
        bool isWritable = false;
        QLN::MetadataManager::ReadMetadataFromPath(path, false, packet, isWritable);
        benchmark::DoNotOptimize(packet);
    }
}
BENCHMARK_CAPTURE(ReadForInfo, Plain, WavForm::kPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadForInfo, RiffInfo, WavForm::kRiffInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadForInfo, Packet, WavForm::kPacket)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadForInfo, PacketAndInfo, WavForm::kPacketAndInfo)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadForInfo, Written, WavForm::kWritten)->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace Testing
