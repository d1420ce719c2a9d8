/*
 * Compares the names that the built shared library exports with a fixed list. It runs nm on the
 * library, reduces each symbol to the class, namespace or function that owns it, and requires the
 * two sets to be equal. A newly exported name fails the test just as a lost one does, so the list
 * has to change together with the public interface.
 */
#include "Tests/Support/Folders.h"
#include "Tests/Support/Program.h"

#include <gmock/gmock.h>

#include <iterator>
#include <set>
#include <sstream>

namespace QLN
{
namespace
{
// The names are split at white space, and adjacent literals are joined without any. Each literal
// therefore ends in a space; without it the last name of one line and the first of the next would
// become one.
constexpr std::string_view kPublicNames =
    "Pelorin FileTypeServer ImporterFactory ImporterModule ImportableFileTypeUtils PauseWorkerThreads "
    "RegisterPauseCallback UnregisterPauseCallback GetQuietablePlayerListSingleton SetQuietablePlayerListSingleton "
    "StopAllPlayers NotifyAllPlayersDisplayHasChanged Importer FileImporter FindImporterByImporterID "
    "GetImporterImplementationID GetFileImporterImplementationID GetSyntheticImporterImplementationID "
    "VideoSourceFrameCache NumberedStills InterpretationRules ImporterDeferredProcessing FileObject "
    "GetAudioChannelTypeString ConformedAudioSourceFile ImportedAudioSource SuppressPeakFileGeneration "
    "GetSuppressPeakFileGeneration CreateAudioSequenceSourceGenerator ConformUtils EmbedCreatorAtom "
    "InvokeEmbeddedCreator CanInvokeEmbeddedCreator GetEmbeddedCreatorName EmbedProjectPath GetEmbeddedProjectPath "
    "CR8R_InitializeCreatorAtom CR8R_ValidateCreatorAtom CR8R_SwapCreatorAtom CR8R_InvokeCreator "
    "CR8R_CreatorInstalled EMBED_InitializeProjectLinkAtom EMBED_ValidateProjectLinkAtom EMBED_SwapProjectLinkAtom "
    "EMBED_SwapPixelAspectRatioAtom ";

/// The class, namespace or function of ours that a symbol belongs to; any other symbol, whole.
std::string GetOwner(const std::string& inSymbol)
{
    constexpr std::string_view kNamespace = "QLN::";
    const std::size_t found = inSymbol.find(kNamespace);
    if (found == std::string::npos)
        return inSymbol;
    // "QLN::FileObject::Create(...)" and "vtable for QLN::FileObject" both give "FileObject". The
    // bracket ends a name that carries an ABI tag, and a name with none of these marks is kept to
    // its end.
    const std::string name = inSymbol.substr(found + kNamespace.size());
    return name.substr(0, name.find_first_of(":(["));
}

TEST(Exports, AreThePublicInterfaceAndNothingElse)
{
    const Testing::ProgramResult symbols =
        Testing::RunProgram({"nm", "--dynamic", "--defined-only", "--demangle", "--format=just-symbols",
                             Testing::BuildFolder() / "lib/libPelorin.so"});
    ASSERT_EQ(symbols.mStatus, 0) << symbols.mErrors;

    std::set<std::string> owners;
    std::istringstream lines(symbols.mOutput);
    for (std::string symbol; std::getline(lines, symbol);)
        owners.insert(GetOwner(symbol));

    std::istringstream names{std::string(kPublicNames)};
    const std::set<std::string> expected(std::istream_iterator<std::string>(names), {});
    EXPECT_THAT(owners, testing::ContainerEq(expected));
}
} // namespace
} // namespace QLN
