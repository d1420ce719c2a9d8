/*
 * Checks how the server picks importer modules for a file type or path, using fake modules with
 * set priorities, flags and filters. A path lookup goes from the extension to the types that have
 * it, then to the modules whose own filter takes it, and keeps one for each priority. The order of
 * calls matters, since earlier registration settles ties within a type and a path answer that
 * found something is kept.
 */
#include "QLN/Inc/Importer/FileTypeServer.h"

#include "KRXFoundation/FourCC.h"
#include "Tests/Support/ContractRecorder.h"
#include "Tests/Support/FakeModule.h"

#include <gmock/gmock.h>

namespace QLN
{
namespace
{
using testing::ElementsAre;
using testing::Pair;

// Each letter of ABCD has a lower code than its counterpart in abcd, so this value is the smaller
// one in either byte order.
constexpr std::int32_t kLowType = KRX::FourCC("ABCD");
constexpr std::int32_t kHighType = KRX::FourCC("abcd");

class FileTypes : public testing::Test
{
protected:
    KRX::InterfaceRef<IMediaModule> Add(std::int32_t inType, std::int32_t inPriority, std::int32_t inFlags = 0,
                                        const KRX::String& inOwnFilter = u"*.AVI")
    {
        const auto module = Testing::MakeFakeModule({{inType, u"", inOwnFilter, inFlags}}, inPriority);
        mServer.AddExtension(inType, u".avi");
        mServer.AddCrossReference(inType, 0, inFlags, module);
        return module;
    }

    std::vector<FileTypeServer::Candidate> FindFor(const KRX::String& inPath)
    {
        // Starts with one blank entry, so an empty result shows that the server clears the list.
        std::vector<FileTypeServer::Candidate> found(1);
        mServer.GetPriorityOrderedModulesByFilePath(inPath, found);
        return found;
    }

    FileTypeServer mServer;
};

TEST_F(FileTypes, OfEqualPrioritiesTheFirstRegisteredIsFound)
{
    const auto low = Add(kLowType, INT32_MIN), first = Add(kLowType, INT32_MAX), second = Add(kLowType, INT32_MAX);
    EXPECT_EQ(mServer.FindModuleByPriority(kLowType, FileTypeServer::kHighestPriority), first);
    EXPECT_EQ(mServer.FindModuleByPriority(kLowType, INT32_MIN), low);
    EXPECT_EQ(mServer.FindModuleByPriority(kLowType, 15), nullptr);
    // Next means a lower priority: second, which has the same one, is passed over.
    EXPECT_EQ(mServer.FindNextModuleByPriority(kLowType, INT32_MAX), low);
    EXPECT_EQ(mServer.FindNextModuleByPriority(kLowType, INT32_MIN), nullptr);
    EXPECT_EQ(mServer.FindModuleByPriority(kHighType, FileTypeServer::kHighestPriority), nullptr);
}

TEST_F(FileTypes, APathGetsOneModuleForEachPriorityTheHighestFirst)
{
    Add(kHighType, 5);
    // Three modules share priority 5. The smaller type wins although the other was added first,
    // and within that type the earlier module.
    const auto lowerType = Add(kLowType, 5);
    Add(kLowType, 5);
    const auto best = Add(kHighType, 9);
    Add(kLowType, 7, 0, u"*.MOV"); // Its type has the extension, but it doesn't claim it itself.
    EXPECT_THAT(FindFor(u"/a/b.Avi"), ElementsAre(Pair(kHighType, best), Pair(kLowType, lowerType)));
    EXPECT_THAT(FindFor(u"/a.avi/b"), testing::IsEmpty());
    EXPECT_EQ(mServer.FindFileTypeFromExtension(u".aVi"), kLowType);
    EXPECT_EQ(mServer.FindFileTypeFromExtension(u".mov"), 0);
}

TEST_F(FileTypes, OnlyAnAnswerThatFoundSomethingStands)
{
    EXPECT_THAT(FindFor(u"a.avi"), testing::IsEmpty());
    const auto early = Add(kLowType, 1);
    EXPECT_THAT(FindFor(u"a.avi"), ElementsAre(Pair(kLowType, early)));
    // The higher priority comes too late, as the first answer found is kept for the extension in
    // either case.
    Add(kLowType, 2);
    EXPECT_THAT(FindFor(u"b.AVI"), ElementsAre(Pair(kLowType, early)));
}

TEST_F(FileTypes, TheFirstModuleAnswersForItsTypeAndSomeQuestionsTryTheOtherByteOrder)
{
    const auto module = Add(kLowType, 1, kFileDescFlagStill | kFileDescFlagCanWriteMetaData);
    Add(kLowType, 0, kFileDescFlagAudioOnly | kFileDescFlagAudioVideo);
    EXPECT_FALSE(mServer.ImporterIsAudioOnly(kLowType) || mServer.ImporterIsAudioVideo(kLowType));
    EXPECT_TRUE(mServer.ImporterCanWriteMetaData(kLowType));
    EXPECT_EQ(mServer.FindExtensionFromFileType(kLowType), u".AVI");

    // The still flag and the module are also found under the reversed type; the metadata flag and
    // the extension aren't. Once the reversed type has an extension of its own, the still flag no
    // longer falls back.
    const std::int32_t reversed = KRX::ReverseFourCC(kLowType);
    EXPECT_TRUE(mServer.ImporterIsStill(reversed));
    EXPECT_EQ(mServer.FindModuleByPriority(reversed, 1), module);
    EXPECT_FALSE(mServer.ImporterCanWriteMetaData(reversed));
    EXPECT_EQ(mServer.FindExtensionFromFileType(reversed), u"");

    mServer.AddExtension(reversed, u".own");
    EXPECT_FALSE(mServer.ImporterIsStill(reversed));
}

TEST_F(FileTypes, ANullModuleIsReportedAndThrowsWhereItIsNeeded)
{
    const Testing::ContractRecorder contracts;
    // The entry is added in spite of the report: its flags still answer, but a question that needs
    // the module throws.
    mServer.AddCrossReference(kLowType, 0, kFileDescFlagStill, nullptr);
    EXPECT_THAT(contracts.GetExpressions(), ElementsAre("inModule != NULL"));
    EXPECT_TRUE(mServer.ImporterIsStill(kLowType));
    EXPECT_THROW(mServer.ImporterIsSynthetic(kLowType), KRX::NullInterfaceException);
}
} // namespace
} // namespace QLN
