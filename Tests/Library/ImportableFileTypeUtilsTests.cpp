/*
 * Checks the filter texts, extension sets and file types that are put together from the registered
 * importer modules, the project formats and a converter's handler. The fixture registers two fake
 * modules, and each test asks for texts through ReadFilter. The library builds a text at the first
 * request and keeps it for the life of the process, so whatever should influence it, such as a
 * module or the application's type, has to be set before that request.
 */
#include "QLN/Inc/ImportableFileTypeUtils.h"

#include "KDM/Application.h"
#include "KRXFoundation/FourCC.h"
#include "KRXFoundation/StringUtils.h"
#include "Socketry/PluginSuites.h"
#include "Tests/Support/FakeModule.h"
#include "Tests/Support/OwnProcess.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

#include <future>

namespace QLN::ImportableFileTypeUtils
{
namespace
{
using testing::ElementsAre;

/// With bars for the NUL characters.
std::string ReadFilter(ImportableFileType inType, bool inMatchAllFiles = false)
{
    // The starting text shows what a call does with the string: replace it, append to it or leave
    // it alone.
    KRX::String filter = u"as it was";
    GetImportableFileFilter(inType, inMatchAllFiles, filter);
    std::ranges::replace(filter, u'\0', u'|');
    return KRX::StringUtils::ToMultiByte(filter);
}

// Plays the part of a project converter. It appends to the text and the set that it is given, and
// it writes real bars where the library's own entries have NUL characters; after ReadFilter the
// two look the same.
void AddConverterEntry(bool inMatchAllFiles, KRX::String& ioFilter, ExtensionSet& ioExtensions)
{
    ioFilter += inMatchAllFiles ? u"Any|*.*|" : u"Cuts|*.cut|";
    ioExtensions.insert(u"CUT");
}

class FileFilters : public testing::Test
{
protected:
    FileFilters()
    {
        // The formats overlap on purpose: *.JPG occurs twice, one format has no extension, two
        // share the name before the parenthesis, and the extensions differ in case.
        mLibrary.GetFactory()->RegisterModule(
            Testing::MakeFakeModule({{1, u"Photo (*.jpg)", u"*.JPG", kFileDescFlagStill},
                                     {2, u"Bitmap (*.bmp,*.jpg)", u"*.BMP;*.JPG", kFileDescFlagStill},
                                     {3, u"Bars", u"", kFileDescFlagStill}}));
        mLibrary.GetFactory()->RegisterModule(
            Testing::MakeFakeModule({{4, u"Movie (*.smv)", u"*.SMV", kFileDescFlagAudioVideo},
                                     {5, u"Movie (*.sm2)", u"*.sm2", kFileDescFlagAudioVideo}}));
    }

    // The texts are built once in a process.
    void SetUp() override { SKIP_WITHOUT_OWN_PROCESS(); }

    Testing::StartedLibrary mLibrary;
};

// The group's pattern lists each extension once, in the order of registration, while the formats
// after it are sorted by their names. The format without an extension gets no entry, and *.lvp and
// *.lvpx are there although no module here registers them.
constexpr std::string_view kAllFormats =
    "All Supported Media|*.JPG;*.BMP;*.SMV;*.sm2;*.lvp;*.lvpx;|Bitmap (*.bmp,*.jpg)|*.BMP;*.JPG|"
    "Movie (*.sm2)|*.sm2|Movie (*.smv)|*.SMV|Photo (*.jpg)|*.JPG|";

TEST_F(FileFilters, AGroupComesFirstAndItsFormatsFollowInOrder)
{
    EXPECT_EQ(ReadFilter(kImportableFileTypeStill),
              "Still Image Files|*.JPG;*.BMP;|Bitmap (*.bmp,*.jpg)|*.BMP;*.JPG|Photo (*.jpg)|*.JPG||");
    // A group without formats still has its name and an empty pattern, each ended by a NUL, and
    // then the NUL that closes the text.
    EXPECT_EQ(ReadFilter(kImportableFileTypeAudio), "Audio Files|||");
    EXPECT_EQ(ReadFilter(kImportableFileTypeMovie),
              "Movie Files|*.SMV;*.sm2;*.lvp;*.lvpx;|Movie (*.sm2)|*.sm2|Movie (*.smv)|*.SMV||");
    EXPECT_EQ(ReadFilter(kImportableFileTypeAllSupported), std::string(kAllFormats) + "All Files (*.*)|*.*||");
    EXPECT_EQ(ReadFilter(ImportableFileType{7}), "as it was");

    // The old content is dropped, the extensions come back in upper case, and the star stems from
    // the entry for all files.
    ExtensionSet extensions{u"stale"};
    GetImportableFileExtensions(kImportableFileTypeAllSupported, extensions);
    EXPECT_THAT(extensions, ElementsAre(u"*", u"BMP", u"JPG", u"LVP", u"LVPX", u"SM2", u"SMV"));
}

TEST_F(FileFilters, TheFirstCallDecidesForGood)
{
    const std::string first = ReadFilter(kImportableFileTypeStill, true);
    EXPECT_THAT(first, testing::StartsWith("Still Image Files|*.*|Bitmap"));
    mLibrary.GetFactory()->RegisterModule(Testing::MakeFakeModule({{6, u"Late", u"*.NEW", kFileDescFlagStill}}));
    // Neither the other flag nor the module registered in between changes the text. The request
    // after this one is for another type, whose text has not been built yet, so there the flag
    // still counts.
    EXPECT_EQ(ReadFilter(kImportableFileTypeStill, false), first);
    EXPECT_THAT(ReadFilter(kImportableFileTypeAllSupported, true), testing::StartsWith("All Supported Files|*.*|"));
}

TEST_F(FileFilters, ThreadsThatAskAtOnceGetOneText)
{
    auto other = std::async(std::launch::async, [] { return ReadFilter(kImportableFileTypeMovie, true); });
    const std::string mine = ReadFilter(kImportableFileTypeMovie, false);
    // Either thread may be first, so the test cannot know which flag wins, just that both get the
    // same text.
    EXPECT_EQ(other.get(), mine);
}

TEST_F(FileFilters, TheEditorGetsEachProjectFormatOnce)
{
    KDM::SetApplicationInfo({.mType = KDM::ApplicationType::kTessaly});
    EXPECT_EQ(ReadFilter(kImportableFileTypeProjectConverter), "as it was");
    RegisterProjectConverterFileFilterHandler(&AddConverterEntry);
    // This type is not kept: the same request left the string alone before the handler was
    // registered. The handler's entry is appended to what the string held, without a closing NUL.
    EXPECT_EQ(ReadFilter(kImportableFileTypeProjectConverter, true), "as it wasAny|*.*|");

    EXPECT_EQ(ReadFilter(kImportableFileTypeAllSupportedWithProjects),
              std::string(kAllFormats) +
                  "Cuts|*.cut|Corvane Tessaly 6 Bins (*.tsb)|*.tsb|Corvane Tessaly 6 Storyboards (*.tsw)|*.tsw|"
                  "Corvane Tessaly 6 Projects (*.tqj)|*.tqj|Corvane Tessaly Projects (*.tslx)|*.tslx|"
                  "Corvane Lumivar Projects (*.lvp)|*.lvp|Corvane Lumivar Projects (*.lvpx)|*.lvpx|"
                  "CMX3600 EDLs (*.edl)|*.edl|All Files (*.*)|*.*||");
    ExtensionSet extensions;
    GetImportableFileExtensions(kImportableFileTypeAllSupportedWithProjects, extensions);
    EXPECT_THAT(extensions, testing::IsSupersetOf({u"CUT", u"EDL", u"TSLX"}));

    std::map<KRX::String, FilterDescriptor> sets;
    GetFileExtensionSets(sets);
    // The key is the format's name up to the parenthesis, so the space before it belongs to the
    // key.
    EXPECT_THAT(sets[u"AAF "].mExtensions, ElementsAre(u"AAF"));
    EXPECT_THAT(sets[u"Corvane Lumivar Projects "].mExtensions, ElementsAre(u"LVPX"));
}

TEST_F(FileFilters, FormatsOfOneNameShareADescriptor)
{
    std::map<KRX::String, FilterDescriptor> sets{{u"Earlier", {}}};
    GetFileExtensionSets(sets);
    // The size is checked before the lookups below, since operator[] would add a missing key.
    EXPECT_EQ(sets.size(), 4U);
    // Both formats are called "Movie " and so share one entry with both types. Extensions keep
    // their case here, and upper case sorts first.
    EXPECT_THAT(sets[u"Movie "].mExtensions, ElementsAre(u"SMV", u"sm2"));
    EXPECT_THAT(sets[u"Movie "].mFileTypes, ElementsAre(4, 5));
    EXPECT_THAT(sets[u"Bitmap "].mExtensions, ElementsAre(u"BMP", u"JPG"));

    std::set<std::uint32_t> types{99};
    GetImportableFileTypes(types);
    // The 99 is gone, and type 3 is listed although it has no extension.
    EXPECT_THAT(types, ElementsAre(1, 2, 3, 4, 5, KRX::FourCC("LmvP"), KRX::FourCC("LmxP")));
}

TEST_F(FileFilters, APluginGetsTheWholeTextOrAnEmptyOne)
{
    const auto getFilter = GetPluginSuitePtr()->mUtilityFunctions->GetImportableFileFilter;
    const std::string expected = ReadFilter(kImportableFileTypeAllSupported);
    const auto length = static_cast<std::uint32_t>(expected.size());
    std::string buffer(length + 1, '?');

    // A capacity equal to the text's length is refused and leaves an empty string. One more byte
    // is enough, and the question mark at the end shows that this byte is not written.
    EXPECT_EQ(getFilter(kUtilityFilterAllSupported, buffer.data(), length), -1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(getFilter(kUtilityFilterAllSupported, buffer.data(), length + 1), 0);
    std::ranges::replace(buffer, '\0', '|');
    EXPECT_EQ(buffer, expected + "?");

    for (const std::uint32_t type : {0, 5})
        EXPECT_EQ(getFilter(type, buffer.data(), length + 1), -1);
    EXPECT_EQ(getFilter(kUtilityFilterStills, nullptr, length), -1);
}

TEST(ProjectFiles, AreKnownByTheirExtensionInAnyCase)
{
    EXPECT_TRUE(IsTessalyProject(u"/cuts/A.TSLX"));
    EXPECT_FALSE(IsTessalyProject(u"/cuts/A.tqj"));
    EXPECT_TRUE(IsLumivarProject(u"/cuts/a.Lvp") && IsLumivarProject(u"/cuts/a.lvpx"));
    // The dot is in the folder's name, so this file has no extension.
    EXPECT_FALSE(IsLumivarProject(u"/cuts.lvp/a"));
}
} // namespace
} // namespace QLN::ImportableFileTypeUtils
