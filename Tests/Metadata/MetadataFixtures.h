#pragma once

#include "Src/Metadata/Identity.h"
#include "Src/Metadata/MetadataManager.h"
#include "Src/Metadata/XMPValues.h"
#include "Tests/Support/MessageRecorder.h"
#include "Tests/Support/StartedLibrary.h"
#include "XMP/File.h"

#include <gmock/gmock.h>

#include <functional>

namespace XMP
{
inline void PrintTo(const Node& inNode, std::ostream* outStream)
{
    *outStream << inNode.mPath << " = \"" << inNode.mValue << '"';
}
} // namespace XMP

namespace Testing
{
/// The library with the example plug-ins, and a short WAV file without XMP.
class MetadataTest : public testing::Test
{
protected:
    MetadataTest() { mLibrary.LoadExamplePlugins(); }

    StartedLibrary mLibrary;
    const KRX::String mWav = WriteWav(mLibrary / "Täke 1.wav", {.mFrames = 1000});
};

/// A write that has been queued.
class QueuedWrite
{
public:
    QueuedWrite(const KRX::String& inPath, const KWK::BinaryData& inPacket);

    bool HasEnded() const;
    KRX::Result Wait() const;

private:
    const std::shared_ptr<std::optional<KRX::Result>> mResult = std::make_shared<std::optional<KRX::Result>>();
};

/// What the reader gives for a file.
struct ReadPacket
{
    explicit ReadPacket(const KRX::String& inPath, bool inAllowWrite = false);

    XMP::Meta mMeta;
    bool mIsWritable = false;
};

/// Returns when the writer has been through all that was queued before.
void WaitForWriter();

/// The file's packet, with that tape name.
KWK::BinaryData PacketWithTape(const KRX::String& inPath, const std::string& inTapeName);

/// As it is on disk.
std::string GetStoredTape(const KRX::String& inPath);

/// Adds a chunk at the end of a WAV file.
void AppendChunk(const KRX::String& inWav, std::string_view inType, std::string_view inData);
void AppendPacket(const KRX::String& inWav, const KWK::BinaryData& inPacket);

void MakeReadOnly(const KRX::String& inPath);
void MoveModificationTime(const KRX::String& inPath, std::chrono::seconds inDistance);

/// A packet as other programs write it: expanded and compact RDF over several descriptions, language alternatives of
/// one, two and three items, structures, arrays, qualifiers, a URI, empty values and a namespace that nobody
/// registered.
std::string MakeForeignPacket();

/// The encodings in which programs write packets.
enum class TextForm
{
    kUTF8,
    kUTF8WithZeros, ///< Padded with zero bytes.
    kUTF16LE,
    kUTF16BE,
    kUTF16WithMark, ///< Little-endian, after a byte order mark.
    kUTF32LE,
    kUTF32BE,
};
inline constexpr TextForm kTextForms[] = {TextForm::kUTF8,    TextForm::kUTF8WithZeros, TextForm::kUTF16LE,
                                          TextForm::kUTF16BE, TextForm::kUTF16WithMark, TextForm::kUTF32LE,
                                          TextForm::kUTF32BE};

std::string EncodeText(std::string_view inUTF8, TextForm inForm);

/// A packet with these elements in one description, in which the prefix xmpDM is declared.
std::string MakeMediaPacket(std::string_view inElements);

/// What inMake gives for 0 to inCount - 1, one after another.
std::string Repeat(int inCount, const std::function<std::string(int)>& inMake);

/// The elements xmpDM:p0 up to xmpDM:p<inCount - 1>, each with the text "v".
std::string MakeNumberedProperties(int inCount);

/// The namespace of MakeForeignPacket that nobody registered.
inline constexpr const char* kForeignNamespace = "http://ns.example.org/take/1.0/";

/// Where a file keeps its packet.
enum class PacketForm
{
    kWav,
    kAiff,
    kPng,
    kCompressedPng, ///< A compressed text chunk, which the toolkit passes over.
    kRawProfilePng, ///< Hex digits under the keyword of older programs.
};

/// A new file of that form in the folder, with a short stream and the packet.
KRX::String MakeFileWithPacket(const TemporaryFolder& inFolder, PacketForm inForm, std::string_view inPacket);

/// The text compressed as a PNG chunk holds it.
std::string Deflate(std::string_view inText);

/// Puts a chunk with that type and data after the PNG's header chunk.
void InsertPngTextChunk(const KRX::String& inPng, const std::string& inType, const std::string& inData);

/// Puts the packet after the PNG's header chunk, in the form of older programs.
void InsertRawProfile(const KRX::String& inPng, std::string_view inPacket);

/// Runs ExifTool on the file, and gives what it prints.
std::string RunExifTool(const std::string& inOptions, const KRX::String& inPath);
} // namespace Testing
