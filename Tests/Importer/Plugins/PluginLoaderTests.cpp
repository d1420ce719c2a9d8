#include "KRXFoundation/RegistryKey.h"
#include "Tests/Support/Faults.h"
#include "Tests/Support/StartedLibrary.h"

#include <gmock/gmock.h>

#include <dlfcn.h>

namespace
{
using namespace Testing;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Pair;
namespace fs = std::filesystem;

class PluginLoader : public testing::Test
{
protected:
    QLN::MediaModules GetModules() const
    {
        QLN::MediaModules modules;
        mLibrary.GetFactory()->GetModules(modules);
        return modules;
    }

    /// Whether the next run has to load the plug-in to learn what it offers.
    bool NextRunProbes()
    {
        mLibrary.Restart();
        const int loads = mPlugin.GetLoadCount();
        EXPECT_THAT(mLibrary.LoadPlugins(), IsEmpty());
        EXPECT_EQ(GetModules().size(), 1U);
        return mPlugin.GetLoadCount() > loads;
    }

    bool IsInMemory(const ScriptedPlugin& inPlugin) const
    {
        void* const library = dlopen(fs::path(inPlugin.GetPath()).c_str(), RTLD_NOW | RTLD_NOLOAD);
        return library != nullptr && dlclose(library) == 0;
    }

    StartedLibrary mLibrary;
    ScriptedPlugin& mPlugin = mLibrary.AddPlugin();
    const fs::path mPath = mPlugin.GetPath();
};

TEST_F(PluginLoader, SecondRunLoadsNothingUntilThePluginIsCalled)
{
    mPlugin.Declare([](ImporterCapabilities& ioCan) { ioCan.ImpPriority = 7; });
    ASSERT_TRUE(NextRunProbes());
    const std::vector<QLN::FileDesc> formats = QLN::GetFormats(*GetModules().at(0));

    EXPECT_FALSE(NextRunProbes());
    EXPECT_EQ(QLN::GetFormats(*GetModules().at(0)), formats);
    EXPECT_EQ(GetModules().at(0)->GetPriority(), 7);
    EXPECT_FALSE(IsInMemory(mPlugin));

    EXPECT_EQ(mLibrary.Import(mPlugin.MakeFile()).mResult, kKRNoError);
    EXPECT_EQ(mPlugin.GetLoadCount(), 2);
}

TEST_F(PluginLoader, FileWithAnotherTimeOrSizeIsProbedAgain)
{
    ASSERT_TRUE(NextRunProbes());
    const auto time = fs::last_write_time(mPath) - std::chrono::seconds(1);
    fs::last_write_time(mPath, time);
    mPlugin.SetExtension("new");
    EXPECT_TRUE(NextRunProbes());
    EXPECT_EQ(QLN::GetFormats(*GetModules().at(0)).at(0).mFilter, u"*.NEW");

    mLibrary.Stop();
    fs::resize_file(mPath, fs::file_size(mPath) + 1);
    fs::last_write_time(mPath, time);
    EXPECT_TRUE(NextRunProbes());
    EXPECT_FALSE(NextRunProbes());
}

TEST_F(PluginLoader, DamagedCacheEntryIsProbedAgainAndRegistersOnce)
{
    mPlugin.Answer(kImportCallOpenMedia, kImportResultFileNotSupported);
    ASSERT_TRUE(NextRunProbes());
    for (const std::string_view value : {"ImpDrawType", "ImpDesc", "ImpCanCopy", "PluginModuleType", "PluginFileStamp"})
    {
        SCOPED_TRACE(value);
        KRX::RegistryKey key(u"Plugins\\" + mPlugin.GetPath());
        ASSERT_FALSE(key.IsEmpty());
        key.SetBytes(value, {'1', 0, '\n', 0});
        ASSERT_EQ(key.Save(), kKRNoError);
        EXPECT_TRUE(NextRunProbes());

        // Every registration of the format would be asked to open the file.
        mPlugin.ClearCalls();
        mLibrary.Import(mPlugin.MakeFile());
        EXPECT_EQ(mPlugin.CountCalls(kImportCallOpenMedia), 1);
    }

    mLibrary.Stop();
    WriteFile(mLibrary / "Registry.db", std::string(8192, 'x'));
    EXPECT_TRUE(NextRunProbes());
    EXPECT_FALSE(NextRunProbes());
}

TEST_F(PluginLoader, BadFilesAreSkippedWithTheirReasonsAndTheOthersLoad)
{
    const fs::path folder = mPath.parent_path();
    const std::string library = ReadFile(BuildFolder() / "Tests/Support/ScriptedPlugin.so");
    std::string withoutEntry = library;
    withoutEntry[withoutEntry.find(kImporterEntryName)] = 'y';
    WriteFile(folder / "Cut.so", library.substr(0, 4096));
    WriteFile(folder / "Empty.so", "");
    WriteFile(folder / "NoEntry.so", withoutEntry);
    WriteFile(folder / "Notes.txt", "Not offered at all");
    mLibrary.AddPlugin().SetResource({});
    mLibrary.AddPlugin().SetResource({1, 2, 3, 4, 5});
    mLibrary.AddPlugin().Answer(kImportCallStartup, kImportResultOutOfMemory);
    mLibrary.AddPlugin().On(kImportCallStartup, [](const PluginCall&) { return WriteThroughNull(); });
    mLibrary.AddPlugin().On(kImportCallEnumerateFormat, [](const PluginCall&) -> std::int32_t { throw 1; });
    const ScriptedPlugin& last = mLibrary.AddPlugin();

    std::vector<std::pair<std::string, std::string>> reports;
    for (const QLN::SkippedPlugin& skipped : QLN::LoadPluginFolder(folder.u16string()))
        reports.emplace_back(fs::path(skipped.mPath).stem(), skipped.mReason);

    EXPECT_THAT(reports,
                testing::ElementsAre(
                    Pair("Cut", HasSubstr("incomplete")), Pair("Empty", HasSubstr("not a shared library")),
                    Pair("NoEntry", HasSubstr(kImporterEntryName)),
                    Pair("Scripted1", HasSubstr("no resource IMPT 1000")), Pair("Scripted2", HasSubstr("probe failed")),
                    Pair("Scripted3", HasSubstr("failed to start")), Pair("Scripted4", HasSubstr("failed to start")),
                    Pair("Scripted5", HasSubstr("exception"))));
    EXPECT_EQ(GetModules().size(), 2U);
    EXPECT_EQ(mLibrary.Import(last.MakeFile()).mResult, kKRNoError);
    EXPECT_TRUE(QLN::LoadPluginFile(mLibrary / "Missing.so"));
    EXPECT_EQ(QLN::LoadPluginFolder(mLibrary / "Missing").size(), 1U);
}

TEST_F(PluginLoader, FailedPluginGetsAnotherChanceInTheNextRun)
{
    mPlugin.Answer(kImportCallStartup, kImportResultGeneralFailure);
    EXPECT_EQ(mLibrary.LoadPlugins().size(), 1U);
    EXPECT_FALSE(IsInMemory(mPlugin));
    mPlugin.On(kImportCallStartup, nullptr);
    EXPECT_TRUE(NextRunProbes());
}

TEST_F(PluginLoader, PluginIsLoadedOnceAndGoesWithTheUnloading)
{
    EXPECT_FALSE(QLN::LoadPluginFile(mPlugin.GetPath()));
    EXPECT_FALSE(QLN::LoadPluginFile((mPath.parent_path() / "." / mPath.filename()).u16string()));
    EXPECT_EQ(GetModules().size(), 1U);
    EXPECT_TRUE(IsInMemory(mPlugin));

    mLibrary.Stop();
    EXPECT_EQ(mPlugin.CountCalls(kImportCallStartup), 1);
    EXPECT_EQ(mPlugin.GetSelectors().back(), kImportCallShutdown);
    EXPECT_FALSE(IsInMemory(mPlugin));
    EXPECT_TRUE(QLN::LoadPluginFile(mPlugin.GetPath())) << "no factory is left";
}

TEST_F(PluginLoader, HostGoesOnAfterItsPluginFaults)
{
    const KRX::String path = mPlugin.MakeFile();
    for (const auto fault : {WriteThroughNull, DivideByZero, OverflowStack})
    {
        mPlugin.On(kImportCallDescribeMedia, [fault](const PluginCall&) { return fault(); });
        EXPECT_EQ(mLibrary.Import(path).mResult, kKRUnsupported);
        EXPECT_EQ(mPlugin.GetOpenFileCount(), 0);
    }
    mPlugin.On(kImportCallDescribeMedia, nullptr);
    EXPECT_EQ(mLibrary.Import(path).mResult, kKRNoError);
}
} // namespace
