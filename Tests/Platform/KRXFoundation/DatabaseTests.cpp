/*
 * Checks the registry and the media cache database through their public calls, with files in a
 * temporary folder made for each test. The Databases fixture points both at that folder before a
 * test body runs and clears both paths afterwards. Store writes one number under two names of a
 * key, so a reader that finds them unequal has seen a partly written key. The process test builds
 * on that with forked writers sharing one registry file.
 */
#include "KRXFoundation/ClassFactory.h"
#include "KRXFoundation/File.h"
#include "KRXFoundation/RegistryKey.h"
#include "QLNFoundation/MediaCacheDatabase.h"
#include "Tests/Support/Folders.h"
#include "zefkit/NumberFormat.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace KRX
{
namespace
{
class Databases : public testing::Test
{
protected:
    Databases()
    {
        SetRegistryFile(mRegistryFile);
        QLN::SetMediaCacheDatabaseFile(mFolder / "MediaCache.db");
    }

    ~Databases() override
    {
        // The body of a destructor runs before members are destroyed, so both paths are given up
        // while mFolder still exists.
        SetRegistryFile({});
        QLN::SetMediaCacheDatabaseFile({});
    }

    // Both numbers reach the file through a single Save; that is what makes their equality a fair
    // test for half-written keys.
    static Result Store(StringView inPath, std::int32_t inValue)
    {
        RegistryKey key(inPath);
        key.SetInt32("first", inValue);
        key.SetInt32("second", inValue);
        return key.Save();
    }

    /// Stores keys of its own, and keeps changing one that all writers share. False if it ever sees half of that one.
    static bool WriteAmongOthers(std::int32_t inWriter, std::int32_t inRounds)
    {
        // The ranges of the writers do not overlap: with 15 rounds, writer 2 stores the keys 30 to
        // 44.
        for (std::int32_t value = inWriter * inRounds; value < (inWriter + 1) * inRounds; ++value)
        {
            if (Store(zefkit::utility::NumberToString(value), value) != kKRNoError ||
                Store(u"shared", value) != kKRNoError)
                return false;
            // Another writer may have replaced the shared key since the save above, so its number
            // can't be predicted. Only that it exists and that its two halves agree can be asked.
            if (const RegistryKey key(u"shared"); key.IsEmpty() || key.GetInt32("first") != key.GetInt32("second"))
                return false;
        }
        return true;
    }

    // Must stay above mRegistryFile, whose initialiser uses it, as members are built in the order
    // of their declaration.
    const Testing::TemporaryFolder mFolder;
    const String mRegistryFile = mFolder / "new folder/Registry.db";
};

TEST_F(Databases, ValuesComeBackWithTheirTypes)
{
    // The backslash, the quote and the SQL text would upset a statement pasted together from raw
    // strings.
    const String path = u"Plug-ins\\'; DROP TABLE registry; --";
    for (const String& file : {mRegistryFile, String()})
    {
        SetRegistryFile(file);
        RegistryKey written(path);
        EXPECT_TRUE(written.IsEmpty());
        written.SetInt32("number", INT32_MIN);
        written.SetString(RegistryKey::kDefaultValue, u"12 音");
        written.SetString("empty", u"");
        // The zero bytes at both ends would be lost if the value were handled as null-terminated
        // text.
        written.SetBytes("bytes", {0, 255, 0});
        ASSERT_EQ(written.Save(), kKRNoError);

        RegistryKey read(path);
        EXPECT_EQ(read.GetInt32("number"), INT32_MIN);
        EXPECT_EQ(read.GetString(RegistryKey::kDefaultValue), u"12 音");
        EXPECT_EQ(read.GetString("empty"), u"");
        EXPECT_EQ(read.GetBytes("bytes"), RegistryKey::Bytes({0, 255, 0}));
        // A value asked for under another type is absent, not converted, whereas the empty string
        // above is present.
        EXPECT_EQ(read.GetString("bytes"), std::nullopt);

        read.Clear();
        ASSERT_EQ(read.Save(), kKRNoError);
        EXPECT_TRUE(RegistryKey(path).IsEmpty());
    }
}

TEST_F(Databases, OnlyFileAssociationsIgnoreLetterCase)
{
    RegistryKey association = RegistryKey::InClassesRoot(u".LVP");
    association.SetString(RegistryKey::kDefaultValue, u"Project");
    ASSERT_EQ(association.Save(), kKRNoError);
    ASSERT_EQ(Store(u"Plugin", 1), kKRNoError);
    EXPECT_FALSE(RegistryKey::InClassesRoot(u".lvp").IsEmpty());
    EXPECT_TRUE(RegistryKey(u"plugin").IsEmpty());
}

TEST_F(Databases, ADamagedFileIsMadeAnew)
{
    ASSERT_EQ(Store(u"key", 1), kKRNoError);
    const std::string good = Testing::ReadFile(mRegistryFile);
    const std::string firstHalf = good.substr(0, good.size() / 2);
    // Turns the first "is_text" into "xx_text". The length stays the same, so only a stored name
    // differs, not the layout of the file.
    std::string otherColumns = good;
    otherColumns.replace(good.find("is_text"), 2, "xx");

    for (const std::string& damaged :
         {std::string(good.size(), 'x'), firstHalf, firstHalf + std::string(firstHalf.size(), 'x'), otherColumns})
    {
        Testing::WriteFile(mRegistryFile, damaged);
        // Damage reads as an empty key, and the next save has to succeed. Storing 2 tells the new
        // value from the 1 in the good file.
        EXPECT_TRUE(RegistryKey(u"key").IsEmpty());
        EXPECT_EQ(Store(u"key", 2), kKRNoError);
        EXPECT_EQ(RegistryKey(u"key").GetInt32("first"), 2);
    }
}

TEST_F(Databases, APlaceThatCannotHoldTheFileFailsEachSave)
{
    // This path names the folder itself, so no file can be opened there. Saving reports the
    // failure, while reading just finds nothing.
    SetRegistryFile(mFolder / "");
    EXPECT_EQ(Store(u"key", 1), kKRFailed);
    EXPECT_TRUE(RegistryKey(u"key").IsEmpty());
}

TEST_F(Databases, ProcessesLoseNoWriteAndSeeNoHalfKey)
{
    constexpr std::int32_t kWriters = 4;
    constexpr std::int32_t kRounds = 15;
    std::vector<pid_t> writers;
    // fork returns 0 in the child only. The child leaves through _exit, which skips destructors
    // and so keeps it from removing the folder that the parent and the other writers still use.
    for (std::int32_t writer = 0; writer < kWriters; ++writer)
        if (writers.emplace_back(fork()) == 0)
            _exit(WriteAmongOthers(writer, kRounds) ? EXIT_SUCCESS : EXIT_FAILURE);

    for (const pid_t writer : writers)
    {
        // Starts as a failure, so a waitpid that fails does not pass for a clean exit.
        int status = -1;
        waitpid(writer, &status, 0);
        EXPECT_EQ(status, 0);
    }
    for (std::int32_t value = 0; value < kWriters * kRounds; ++value)
        EXPECT_EQ(RegistryKey(zefkit::utility::NumberToString(value)).GetInt32("first"), value);
}

TEST_F(Databases, ACacheFileIsFoundOnlyUnderItsLatestKeyAndWhileItExists)
{
    const auto database = CreateClassInstanceRef(QLN::kMediaCacheDatabaseClassID).Query<QLN::IMediaCacheDatabase>();
    const QLN::MediaCacheKey key{Guid::CreateUnique(), Guid::CreateUnique(), 1, "pek48000"};
    const String path = mFolder / "Take 1 48000.pek";
    Testing::WriteFile(path, "peaks");

    // Each of these differs from key in exactly one field, so a lookup that ignored a field would
    // return a path below.
    std::vector others(4, key);
    others[0].mDocumentID = key.mContentStateID;
    others[1].mContentStateID = key.mDocumentID;
    others[2].mStreamIndex = 0;
    others[3].mKind = "cfa48000";
    // The same path is registered first for others[0] and later for key; afterwards only key may
    // find it. Likewise the second path given for key replaces the first.
    ASSERT_EQ(database->RegisterCacheFile(others[0], u"/other.wav", path), kKRNoError);
    ASSERT_EQ(database->RegisterCacheFile(key, u"/Take 1.wav", mRegistryFile), kKRNoError);
    ASSERT_EQ(database->RegisterCacheFile(key, u"/Take 1.wav", path), kKRNoError);

    EXPECT_EQ(database->FindCacheFile(key), path);
    for (const QLN::MediaCacheKey& other : others)
        EXPECT_EQ(database->FindCacheFile(other), std::nullopt);
    File::Delete(path);
    EXPECT_EQ(database->FindCacheFile(key), std::nullopt);
}
} // namespace
} // namespace KRX
