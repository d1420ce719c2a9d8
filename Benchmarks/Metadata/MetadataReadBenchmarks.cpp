/*
 * Times QLN::MetadataManager::ReadMetadataFromPath on WAV files whose XMP packets hold many
 * sibling properties, deeply nested lists, or one list that nearly fills the largest packet. Each
 * benchmark has its elements built by one of the Make functions and hands them to Read, which
 * starts the library and writes the file once, then reads that file in every iteration. Building
 * and writing the file therefore stay out of the measured time.
 */
#include "Src/Metadata/MetadataManager.h"
#include "Tests/Support/StartedLibrary.h"
#include "XMP/Markup.h"
#include "XMP/Toolkit.h"

#include <benchmark/benchmark.h>

namespace Testing
{
namespace
{
/// Some programs write packets in UTF-16.
enum class Encoding
{
    kUTF8,
    kUTF16,
};

/// Little-endian, for a text that is ASCII but for the letters "ļ" (U+013C), whose second byte is that of "<".
std::string ToUTF16(std::string_view inText)
{
    std::string text;
    for (std::size_t i = 0; i < inText.size(); ++i)
    {
        if (inText.substr(i).starts_with("\xC4\xBC"))
        {
            // The letter is two bytes in UTF-8 but a single 16-bit unit here, so the second input
            // byte is skipped. Otherwise it would come out as a character of its own.
            text.append("\x3C\x01");
            ++i;
        }
        else
            text.append({inText[i], '\0'});
    }
    return text;
}

/// A WAV file whose packet holds these elements inside its description.
KRX::String WriteWavWithPacket(const StartedLibrary& inLibrary, const std::string& inProperties,
                               Encoding inEncoding = Encoding::kUTF8)
{
    // In UTF-16 the scene's letter puts a byte 3C into the packet that opens no element, which a
    // search for "<" byte by byte would also find.
    std::string packet = "<x:xmpmeta xmlns:x=\"" + XMP::LookUpNamespaceURI("x") + "\"><rdf:RDF xmlns:rdf=\"" +
                         XMP::LookUpNamespaceURI("rdf") + "\"><rdf:Description rdf:about=\"\" xmlns:xmpDM=\"" +
                         XMP::LookUpNamespaceURI("xmpDM") + "\"><xmpDM:scene>\xC4\xBC</xmpDM:scene>" + inProperties +
                         "</rdf:Description></rdf:RDF></x:xmpmeta>";
    if (inEncoding == Encoding::kUTF16)
        packet = ToUTF16(packet);
    const auto word = [](std::size_t inValue)
    {
        const auto value = static_cast<std::uint32_t>(inValue);
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    const KRX::String path = WriteWav(inLibrary / "Take.wav", {.mFrames = 480});
    std::string bytes = ReadFile(path);
    // A RIFF chunk states its length without the padding that makes it even: a packet of 1,001
    // bytes is stated as 1,001 and followed by one zero byte.
    bytes.append("_PMX").append(word(packet.size())).append(packet).append(packet.size() % 2, '\0');
    // The length in the file's header counts what follows its first 8 bytes, so it is set only
    // after the chunk has been added.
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
    // An item takes 18 bytes and the end tags 26. The last item starts at least 65 bytes below
    // inSize, so the finished text stays at least 21 below it.
    while (text.size() + 64 < inSize)
        text += "<rdf:li>m</rdf:li>";
    return text + "</rdf:Seq></xmpDM:markers>";
}

std::string MakeNesting(std::int64_t inDepth)
{
    std::string text = "<xmpDM:tracks>";
    // A level takes 36 bytes with its end tags, so 28'000 levels make about 1 MB of UTF-8, and
    // twice that in UTF-16.
    for (std::int64_t level = 0; level < inDepth; ++level)
        text += "<rdf:Seq><rdf:li>";
    for (std::int64_t level = 0; level < inDepth; ++level)
        text += "</rdf:li></rdf:Seq>";
    return text + "</xmpDM:tracks>";
}

void Read(benchmark::State& ioState, const std::string& inProperties, Encoding inEncoding = Encoding::kUTF8)
{
    StartedLibrary library;
    const KRX::String path = WriteWavWithPacket(library, inProperties, inEncoding);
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

/// The same in UTF-16, and nested deeper than is read.
void ReadPropertiesSideBySideInUTF16(benchmark::State& ioState)
{
    Read(ioState, MakeProperties(ioState.range(0)), Encoding::kUTF16);
}
BENCHMARK(ReadPropertiesSideBySideInUTF16)->Arg(2'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void ReadNestingInUTF16(benchmark::State& ioState)
{
    Read(ioState, MakeNesting(ioState.range(0)), Encoding::kUTF16);
}
BENCHMARK(ReadNestingInUTF16)->Arg(28'000)->Unit(benchmark::kMillisecond);

void ReadItemsOfTheLargestPacket(benchmark::State& ioState)
{
    // The 1'000 bytes leave room for what WriteWavWithPacket puts around the items.
    Read(ioState, MakeItems(XMP::kMaxPacketSize - 1'000));
}
BENCHMARK(ReadItemsOfTheLargestPacket)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace Testing
