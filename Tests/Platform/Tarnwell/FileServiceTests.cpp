/*
 * Checks how the file service passes requests for a path on to its registered owner, using an
 * owner that writes each call into a list.
 */
#include "Tarnwell/Application.h"

#include <gmock/gmock.h>

namespace TWL
{
namespace
{
using testing::ElementsAre;

struct Owner final : KRX::Implements<IFileOwner, KRX::IWeakReferenceCapable>
{
    explicit Owner(std::vector<std::string>& ioCalls) : mCalls(ioCalls) {}

    void ReleaseFiles(const KRX::String& /*inPath*/) override { mCalls.emplace_back("release"); }

    KRX::Result ReacquireFiles(const KRX::String& /*inPath*/) override
    {
        mCalls.emplace_back("reacquire");
        // An error code shows that the service hands back the owner's own answer.
        return kKRFileNotFound;
    }

    KRX::Result DeleteFiles(const KRX::String& /*inPath*/) override
    {
        mCalls.emplace_back("delete");
        return kKRSuccess;
    }

    std::vector<std::string>& mCalls;
};

TEST(FileService, AnOwnerIsAskedOnceAndDeletesOnlyWhenItsLastClientLeaves)
{
    const auto service = KRX::MakeRef<Application>(u"")->GetFileService();
    std::vector<std::string> calls;
    const auto owner = KRX::MakeRef<Owner>(calls);
    // Two clients share one owner, and client 2 registers once more with another. A single
    // "release" in the list shows that only one owner is asked.
    service->RegisterFile(1, u"/a.cfa", owner);
    service->RegisterFile(2, u"/a.cfa", owner);
    service->RegisterFile(2, u"/a.cfa", KRX::MakeRef<Owner>(calls));

    service->ReleaseFile(u"/b.cfa");
    service->ReleaseFile(u"/a.cfa");
    EXPECT_EQ(service->ReacquireFile(u"/a.cfa"), kKRFileNotFound);
    // Client 2 is still registered, so nothing is deleted yet, although deletion is requested.
    service->UnregisterFile(1, u"/a.cfa", true);
    EXPECT_THAT(calls, ElementsAre("release", "reacquire"));

    service->UnregisterFile(2, u"/a.cfa", true);
    service->ReleaseFile(u"/a.cfa");
    EXPECT_THAT(calls, ElementsAre("release", "reacquire", "delete"));
}
} // namespace
} // namespace TWL
