/*
 * Checks that a FileObject keeps its path in step with the file on disk through moves and
 * deletion, and which way of opening may create a file.
 */
#include "QLN/Inc/FileObject.h"

#include "Tests/Support/Folders.h"

#include <gtest/gtest.h>

namespace QLN
{
namespace
{
TEST(FileObject, ItsPathFollowsOnlyAMoveThatSucceeded)
{
    const Testing::TemporaryFolder folder;
    Testing::WriteFile(folder / "a", "12345");
    const auto file = FileObject::Create(folder / "a");

    // The target's folder does not exist, so the move fails and the object must keep its old path.
    EXPECT_TRUE(KRX::ResultFailed(file->Move(folder / "missing/b")));
    EXPECT_EQ(file->GetPath(), folder / "a");
    EXPECT_EQ(file->Move(folder / "b"), kKRNoError);
    EXPECT_EQ(file->GetPath(), folder / "b");

    ASSERT_EQ(file->Open(KRX::FileAccess::kRead), kKRNoError);
    EXPECT_EQ(file->GetSizeOnDisk(), 5U);
    // The file is still open here; deleting it must also give up the handle, which then reads -1.
    EXPECT_EQ(file->Delete(), kKRNoError);
    EXPECT_EQ(file->GetPlatformFileHandle(), -1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.GetPath()));
}

TEST(FileObject, OnlyAModeMakesAFile)
{
    const Testing::TemporaryFolder folder;
    const auto file = FileObject::Create(folder / "new");
    // Write access alone does not create a missing file; kCreateNew does.
    EXPECT_EQ(file->Open(KRX::FileAccess::kWrite), kKRFileNotFound);
    EXPECT_EQ(file->OpenWithMode(KRX::FileAccess::kWrite, KRX::FileDisposition::kCreateNew, KRX::FileShare::kRead),
              kKRNoError);
    EXPECT_TRUE(std::filesystem::exists(folder / "new"));
}
} // namespace
} // namespace QLN
