#include "Src/Metadata/MetadataManager.h"
#include "Tests/Support/StartedLibrary.h"
#include "XMP/Markup.h"
#include "XMP/Toolkit.h"

#include <benchmark/benchmark.h>

namespace Testing
{
namespace
{
/// A WAV file whose packet holds these elements inside its description.
KRX::String WriteWavWithPacket(const StartedLibrary& inLibrary, const std::string& inProperties)
{
    const std::string packet = "<x:xmpmeta xmlns:x=\"" + XMP::LookUpNamespaceURI("x") + "\"><rdf:RDF xmlns:rdf=\"" +
                               XMP::LookUpNamespaceURI("rdf") + "\"><rdf:Description rdf:about=\"\" xmlns:xmpDM=\"" +
                               XMP::LookUpNamespaceURI("xmpDM") + "\">" + inProperties +
                               "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const auto word = [](std::size_t inValue)
    {
        const auto value = static_cast<std::uint32_t>(inValue);
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const KRX::String path = WriteWav(inLibrary / "Take.wav", {.mFrames = 480});
    std::string bytes = ReadFile(path);
    bytes.append("_PMX").append(word(packet.size())).append(packet).append(packet.size() % 2, '\0');
    WriteFile(path, bytes.replace(4, 4, word(bytes.size() - 8)));
    return path;
}

std::string MakeProperties(std::int64_t inCount)
{
    std::string text;
    for (std::int64_t i = 0; i < inCount; ++i)
        text += "<xmpDM:p" + std::to_string(i) + ">v</xmpDM:p" + std::to_string(i) + '>';
    return text;
}

std::string MakeItems(std::size_t inSize)
{
    std::string text = "<xmpDM:markers><rdf:Seq>";
    while (text.size() + 64 < inSize)
        text += "<rdf:li>m</rdf:li>";
    return text + "</rdf:Seq></xmpDM:markers>";
}

void Read(benchmark::State& ioState, const std::string& inProperties)
{
    StartedLibrary library;
    const KRX::String path = WriteWavWithPacket(library, inProperties);
    for (auto _ : ioState)
    {
        KWK::BinaryData packet;
        bool isWritable = false;
        QLN::MetadataManager::ReadMetadataFromPath(path, false, packet, isWritable);
        benchmark::DoNotOptimize(packet);
    }
}

/// Reading a file's metadata should take at most about a second, also for a packet at the limits of what is read.
void ReadPropertiesSideBySide(benchmark::State& ioState)
{
    Read(ioState, MakeProperties(ioState.range(0)));
}
BENCHMARK(ReadPropertiesSideBySide)->Arg(500)->Arg(2'000)->Arg(2'049)->Arg(40'000)->Unit(benchmark::kMillisecond);

void ReadItemsOfTheLargestPacket(benchmark::State& ioState)
{
    Read(ioState, MakeItems(XMP::kMaxPacketSize - 1'000));
}
BENCHMARK(ReadItemsOfTheLargestPacket)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace Testing
