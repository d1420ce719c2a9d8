/*
 * Builds the files, packets and waits that the metadata tests share. The chunk helpers read a
 * whole file, splice bytes in and write it back, keeping sizes and checksums valid so that real
 * parsers accept the result. MakeFileWithPacket builds on them to put one packet into a WAV, AIFF
 * or PNG file. QueuedWrite, ReadPacket and WaitForWriter go through MetadataManager, whereas
 * GetStoredTape reads the file directly and so sees only what has reached the disk.
 */
#include "Tests/Metadata/MetadataFixtures.h"

#include "KRXFoundation/PathUtils.h"
#include "Tests/Support/Png.h"
#include "Tests/Support/Program.h"
#include "XMP/Toolkit.h"
#include "zefkit/Unicode.h"

#include <boost/algorithm/hex.hpp>
#include <boost/endian/conversion.hpp>
#include <zlib.h>

#include <cstring>

namespace Testing
{
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace
{
// The value must fit in 32 bits, as the cast drops anything above. 13 becomes the bytes 00 00 00
// 0D.
std::string BigEndianWord(std::size_t inValue)
{
    const auto value = boost::endian::native_to_big(static_cast<std::uint32_t>(inValue));
    return {reinterpret_cast<const char*>(&value), sizeof value};
}

// The size field leaves out the padding: five bytes of data get the size 5 and one zero after
// them, as IFF chunks start at even offsets.
void AppendAiffChunk(const KRX::String& inAiff, std::string_view inType, std::string_view inData)
{
    std::string bytes = ReadFile(inAiff);
    bytes.append(inType).append(BigEndianWord(inData.size())).append(inData).append(inData.size() % 2, '\0');
    // The word at offset 4 counts the whole file but for its first eight bytes, so it must grow
    // along with each chunk.
    WriteFile(inAiff, bytes.replace(4, 4, BigEndianWord(bytes.size() - 8)));
}

} // namespace

std::string Deflate(std::string_view inText)
{
    // compress needs room for the worst case and then sets size to the length it used, to which
    // the buffer is cut below.
    uLongf size = compressBound(inText.size());
    std::string bytes(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(bytes.data()), &size, reinterpret_cast<const Bytef*>(inText.data()),
                       inText.size()),
              Z_OK);
    return bytes.erase(size);
}

// Puts the chunk straight after the header chunk, ahead of the image data. The type must have four
// characters.
void InsertPngTextChunk(const KRX::String& inPng, const std::string& inType, const std::string& inData)
{
    // The 8 bytes of the PNG signature and the 25 of IHDR: length 4, type 4, data 13, checksum 4.
    constexpr std::size_t kEndOfHeader = 33;
    const std::string body = inType + inData;
    // The checksum covers type and data but not the length field, and the length counts the data
    // alone.
    const uLong checksum = crc32_z(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    WriteFile(inPng,
              ReadFile(inPng).insert(kEndOfHeader, BigEndianWord(inData.size()) + body + BigEndianWord(checksum)));
}

// Stores the packet as hexadecimal text in a compressed chunk. The number in front counts the
// bytes of the packet, not the digits: \"abc\" gives 3 and then 616263. The first zero after the
// keyword ends it, the second names the compression method.
void InsertRawProfile(const KRX::String& inPng, std::string_view inPacket)
{
    InsertPngTextChunk(inPng, "zTXt",
                       "Raw profile type xmp\0\0"s + Deflate("\nxmp\n" + std::to_string(inPacket.size()) + '\n' +
                                                             boost::algorithm::hex(std::string(inPacket)) + '\n'));
}

QueuedWrite::QueuedWrite(const KRX::String& inPath, const KWK::BinaryData& inPacket)
{
    // The callback holds its own copy of the mResult pointer and never touches this object, which
    // may be a temporary that is gone by the time the write completes.
    const auto complete = [result = mResult](KRX::Result inResult)
    {
        EXPECT_FALSE(*result) << "a write completed twice";
        *result = inResult;
    };
    const KRX::Result queued =
        QLN::MetadataManager::QueueWrite(inPath, inPacket, false, complete, QLN::MetadataManager::kNoRetryLimit);
    // If queuing fails, the error is stored as the result, so that Wait returns it at once instead
    // of running into its time limit.
    if (KRX::ResultFailed(queued))
        *mResult = queued;
}

bool QueuedWrite::HasEnded() const
{
    // Pumps before it looks, so that a completion waiting for the main thread can still count.
    KRX::MainThread::Pump();
    return mResult->has_value();
}

KRX::Result QueuedWrite::Wait() const
{
    // Less than the ten seconds after which a busy file is tried again anyway.
    EXPECT_TRUE(KRX::MainThread::PumpUntil([&] { return mResult->has_value(); }, std::chrono::seconds(9)));
    // After a time-out there is no result to read, so the caller gets kKRWaitTimedOut on top of
    // the failed expectation.
    return mResult->value_or(kKRWaitTimedOut);
}

// Reads the packet as the program sees it, and keeps beside it whether the file can take a write.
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
    // Each marker is waited for before the next is queued. What came of the write doesn't matter,
    // only that it ended, so the result is dropped.
    for (int run = 0; run < 2; ++run)
        QueuedWrite(marker, {}).Wait();
}

// Returns a complete packet with one property changed, a snapshot of the file's metadata at this
// moment. Tests hold on to it while the file changes to get a stale write.
KWK::BinaryData PacketWithTape(const KRX::String& inPath, const std::string& inTapeName)
{
    XMP::Meta meta = ReadPacket(inPath).mMeta;
    meta.SetText(QLN::MediaProperty("tapeName"), inTapeName);
    return meta.Serialize();
}

std::string GetStoredTape(const KRX::String& inPath)
{
    // A missing tape name and an empty one both come back as an empty string.
    return XMP::ReadFile(inPath).GetText(QLN::MediaProperty("tapeName")).value_or("");
}

// The RIFF counterpart of AppendAiffChunk, with the same padding and the same update of the
// overall size.
void AppendChunk(const KRX::String& inWav, std::string_view inType, std::string_view inData)
{
    // Copies the value in the byte order of the machine, which must be little-endian to match
    // RIFF. 300 becomes 2C 01 00 00.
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
    // _PMX is the chunk type that holds XMP in a RIFF file.
    AppendChunk(inWav, "_PMX", std::string(inPacket.begin(), inPacket.end()));
}

void MakeReadOnly(const KRX::String& inPath)
{
    // Replaces all the permissions, so group and others lose their access too, not just the owner
    // the right to write.
    fs::permissions(inPath, fs::perms::owner_read);
}

// Moves the time relative to what it is now. A negative distance makes the file older.
void MoveModificationTime(const KRX::String& inPath, std::chrono::seconds inDistance)
{
    fs::last_write_time(inPath, fs::last_write_time(inPath) + inDistance);
}

// The elements go in as they are, so they must be well-formed XML with special characters escaped.
// Of the prefixes, x, rdf and xmpDM are declared.
std::string MakeMediaPacket(std::string_view inElements)
{
    return "<x:xmpmeta xmlns:x=\"" + XMP::LookUpNamespaceURI("x") + "\"><rdf:RDF xmlns:rdf=\"" +
           XMP::LookUpNamespaceURI("rdf") + "\"><rdf:Description rdf:about=\"\" xmlns:xmpDM=\"" +
           XMP::LookUpNamespaceURI("xmpDM") + "\">" + std::string(inElements) +
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

// Calls inMake with 0 up to inCount - 1 and joins the results. A count of zero gives an empty
// string.
std::string Repeat(int inCount, const std::function<std::string(int)>& inMake)
{
    std::string text;
    for (int i = 0; i < inCount; ++i)
        text += inMake(i);
    return text;
}

// A count of 2 gives p0 and p1, each with the value v.
std::string MakeNumberedProperties(int inCount)
{
    return Repeat(inCount,
                  [](int i) { return "<xmpDM:p" + std::to_string(i) + ">v</xmpDM:p" + std::to_string(i) + '>'; });
}

// Gathers the forms of XMP that a rewrite could spoil: properties as attributes and as elements,
// an empty value, language alternatives, ordered and unordered arrays, nested structures in both
// notations, a link and a value with a qualifier. Part of it lies in a namespace of its own.
std::string MakeForeignPacket()
{
    // Without a URI the prefix must be one the toolkit knows. The foreign namespace is passed in
    // instead.
    const auto declare = [](const std::string& inPrefix, const std::string& inURI = {})
    { return " xmlns:" + inPrefix + "=\"" + (inURI.empty() ? XMP::LookUpNamespaceURI(inPrefix) : inURI) + '"'; };
    // Keeps the items in the given order, which matters for the one that has x-default last.
    const auto alternative = [](const std::vector<std::pair<const char*, const char*>>& inItems)
    {
        std::string items;
        for (const auto& [language, text] : inItems)
            items += "<rdf:li xml:lang=\""s + language + "\">" + text + "</rdf:li>";
        return "<rdf:Alt>" + items + "</rdf:Alt>";
    };

    // The toolkit's wrapper, which is that of every writer.
    const std::vector<std::uint8_t> empty = XMP::Meta::Create().Serialize();
    const std::string wrapper(empty.begin(), empty.end());
    // Takes everything up to the end of the first processing instruction, where the 2 keeps the
    // characters ?> themselves. The end part starts at the last instruction, so whatever the
    // toolkit puts between the two is left out.
    const std::string begin = wrapper.substr(0, wrapper.find("?>") + 2);
    const std::string end = wrapper.substr(wrapper.rfind("<?xpacket"));

    // x-default comes last in one, as some programs write it.
    return begin + "\n<x:xmpmeta" + declare("x") + "><rdf:RDF" + declare("rdf") + ">\n<rdf:Description rdf:about=\"\"" +
           declare("dc") + declare("xmpDM") + " xmpDM:scene=\"Harbour\" xmpDM:shotName=\"\">\n<dc:title>" +
           alternative({{"fr", "Le titre"}, {"x-default", "Der Titel \xC3\xBC"}}) + "</dc:title>\n<dc:description>" +
           alternative({{"x-default", "Gulls"}, {"de", "M\xC3\xB6wen"}, {"fr", "Mouettes"}}) +
           "</dc:description>\n<dc:rights>" + alternative({{"x-default", "\xC2\xA9 Ann"}}) +
           "</dc:rights>\n<dc:creator><rdf:Seq><rdf:li>Ann</rdf:li><rdf:li>Bo</rdf:li></rdf:Seq></dc:creator>\n"
           "<dc:subject><rdf:Bag><rdf:li>gulls</rdf:li><rdf:li>sea</rdf:li></rdf:Bag></dc:subject>\n"
           "<xmpDM:logComment>Windy &amp; grey</xmpDM:logComment>\n"
           "<xmpDM:altTimecode rdf:parseType=\"Resource\"><xmpDM:timeValue></xmpDM:timeValue>"
           "<xmpDM:timeFormat>25Timecode</xmpDM:timeFormat></xmpDM:altTimecode>\n"
           "</rdf:Description>\n<rdf:Description rdf:about=\"\"" +
           declare("ns", kForeignNamespace) +
           ">\n<ns:camera rdf:parseType=\"Resource\"><ns:lens>35mm</ns:lens><ns:notes>" +
           alternative({{"x-default", "Sharp"}, {"it", "Nitido"}}) +
           "</ns:notes></ns:camera>\n<ns:reel rdf:resource=\"http://reels.example.org/7\"/>\n"
           "<ns:operator rdf:parseType=\"Resource\"><rdf:value>Cy</rdf:value><ns:role>focus</ns:role>"
           "</ns:operator>\n<ns:takes><rdf:Seq><rdf:li><rdf:Description ns:number=\"1\" ns:good=\"False\"/>"
           "</rdf:li><rdf:li rdf:parseType=\"Resource\"><ns:number>2</ns:number></rdf:li></rdf:Seq></ns:takes>\n"
           "</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n" +
           end;
}

// UTF-8 passes through unchanged, but for seven zero bytes at the end in one form. The other forms
// go by way of UTF-16 code units, which are then written out byte by byte.
std::string EncodeText(std::string_view inUTF8, TextForm inForm)
{
    if (inForm == TextForm::kUTF8 || inForm == TextForm::kUTF8WithZeros)
        return std::string(inUTF8) + std::string(inForm == TextForm::kUTF8 ? 0 : 7, '\0');

    const KRX::String text = zefkit::utility::UTF8ToUTF16(inUTF8);
    std::vector<std::uint32_t> units;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Recognises a pair by its first half alone and relies on the conversion for a matching
        // second half. The bounds check keeps a first half at the very end from reading past the
        // text.
        const bool isPair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size();
        const bool isWide = inForm == TextForm::kUTF32LE || inForm == TextForm::kUTF32BE;
        if (isWide && isPair)
        {
            // Joins a surrogate pair into one code point, as UTF-32 has no pairs: D83D DE00 gives
            // 0x10000 + 0xF400 + 0x200 = 0x1F600. In UTF-16 both halves stay separate units.
            units.push_back(0x10000 + ((text[i] - 0xD800U) << 10) + (text[i + 1] - 0xDC00U));
            ++i;
        }
        else
            units.push_back(text[i]);
    }
    const std::size_t unitSize = inForm == TextForm::kUTF32LE || inForm == TextForm::kUTF32BE ? 4 : 2;
    const bool isBigEndian = inForm == TextForm::kUTF16BE || inForm == TextForm::kUTF32BE;
    // The form with a mark isn't in the big-endian list above, so its units follow in
    // little-endian order, as FF FE announces.
    std::string bytes = inForm == TextForm::kUTF16WithMark ? "\xFF\xFE" : "";
    for (const std::uint32_t unit : units)
    {
        // For 0x0041 in two bytes, big-endian shifts by 8 and then 0 and gives 00 41, while
        // little-endian gives 41 00.
        for (std::size_t i = 0; i < unitSize; ++i)
            bytes.push_back(static_cast<char>(unit >> 8 * (isBigEndian ? unitSize - 1 - i : i)));
    }
    return bytes;
}

// File names are fixed for each format, so a second call with the same folder and format replaces
// the first file.
KRX::String MakeFileWithPacket(const TemporaryFolder& inFolder, PacketForm inForm, std::string_view inPacket)
{
    const std::string packet(inPacket);
    if (inForm == PacketForm::kWav || inForm == PacketForm::kAiff)
    {
        const KRX::String wav = WriteWav(inFolder / "Take.wav", {.mFrames = 100});
        if (inForm == PacketForm::kWav)
        {
            AppendPacket(wav, {packet.begin(), packet.end()});
            return wav;
        }
        const KRX::String aiff = inFolder / "Take.aif";
        // The options keep ffmpeg from carrying over metadata or adding a tag of its own, so the
        // packet appended afterwards is the only one.
        EXPECT_EQ(RunProgram({"ffmpeg", "-loglevel", "error", "-i", fs::path(wav).string(), "-map_metadata", "-1",
                              "-fflags", "+bitexact", fs::path(aiff).string()})
                      .mStatus,
                  0);
        fs::remove(wav);
        // An APPL chunk starts with a four-character signature, so the blank after XMP is part of
        // it.
        AppendAiffChunk(aiff, "APPL", "XMP " + packet);
        return aiff;
    }

    // The keyword under which the toolkit puts a packet.
    const KRX::String png = inFolder / "Still.png";
    WritePng(png, MakePicture(4, 4));
    XMP::FileUpdate(png).Commit(XMP::Meta::Create());
    const std::string written = ReadFile(png);
    // The keyword follows the chunk type and ends at a zero byte, where c_str() cuts it off. That
    // zero is put back, as the chunks below need it.
    const std::string keyword = std::string(written.substr(written.find("iTXt") + 4).c_str()) + '\0';
    // Writes the picture afresh, so that the toolkit's empty packet doesn't stay beside the one
    // under test.
    WritePng(png, MakePicture(4, 4));
    switch (inForm)
    {
    case PacketForm::kPng:
        InsertPngTextChunk(png, "iTXt", keyword + "\0\0\0\0"s + packet);
        break;
    case PacketForm::kCompressedPng:
        // The four bytes after the keyword are the compression flag, the method and two empty
        // texts, for language and translated keyword. Only the flag differs from the plain form.
        InsertPngTextChunk(png, "iTXt", keyword + "\1\0\0\0"s + Deflate(packet));
        break;
    default:
        InsertRawProfile(png, packet);
        break;
    }
    return png;
}

// The options reach the shell unquoted, so several can be given in one string. The path stands in
// single quotes and must not contain one. The output goes through a file, as std::system returns
// only a status.
std::string RunExifTool(const std::string& inOptions, const KRX::String& inPath)
{
    const TemporaryFolder folder;
    const std::string command = "exiftool -s3 " + inOptions + " '" + KRX::PathUtils::ToNativePath(inPath) + "' >'" +
                                (folder.GetPath() / "out").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(folder / "out");
}
} // namespace Testing
