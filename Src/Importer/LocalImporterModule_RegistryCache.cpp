/*
 * Saves what a plug-in reports about itself as values of a registry key, and sets a module up
 * again from those values. WriteRegistryCache loads the plug-in and fills the key.
 * ReadRegistryCache makes no call to LoadPlugin; it reads everything into optionals and changes
 * the module only once the required parts are all there. Both hand the formats to PublishFormats
 * at the end, so the factory hears of them by either route. The helpers work in write and read
 * pairs that must agree on value names and on the text layout.
 */
#include "Src/Importer/LocalImporterModule.h"

#include "KRXFoundation/FourCC.h"
#include "KRXFoundation/RegistryKey.h"
#include "Src/Importer/ImporterFactorySingleton.h"
#include "Src/TextUtils.h"

#include <cstring>

namespace QLN
{
namespace
{
constexpr std::string_view kDrawTypeValue = "ImpDrawType";
constexpr std::string_view kAddToMenuValue = "ImpAddToMenu"; // Written for others to read.
constexpr std::string_view kPriorityValue = "ImpPriority";
constexpr std::string_view kHasDescriptionValue = "ImpHasDescription";
constexpr std::string_view kDescriptionValue = "ImpDesc";
constexpr std::string_view kAcceleratorHandlerValue = "ImpAcceleratorHandler";

// Ties a value name to the member it stores, so that WriteCapabilities and ReadCapabilities walk
// one table and stay in step.
struct CachedFlag
{
    std::string_view mValueName;
    SDKBool ImporterCapabilities::*mField;
};

// Each entry is required on reading: once a flag is added here, a key that was written without it
// is refused as a whole.
constexpr auto kCachedFlags = std::to_array<CachedFlag>({
    {"ImpCanAsync", &ImporterCapabilities::ImpCanAsync},
    {"ImpKeepLoaded", &ImporterCapabilities::ImpKeepLoaded},
    {"ImpHasSetup", &ImporterCapabilities::ImpHasSetup},
    {"ImpCanCreate", &ImporterCapabilities::ImpCanCreate},
    {"ImpCanSave", &ImporterCapabilities::ImpCanSave},
    {"ImpCanDelete", &ImporterCapabilities::ImpCanDelete},
    {"ImpCanCalcSizes", &ImporterCapabilities::ImpCanCalcSizes},
    {"ImpCanResize", &ImporterCapabilities::ImpCanResize},
    {"ImpNoFile", &ImporterCapabilities::ImpNoFile},
    {"ImpCanDoSubsize", &ImporterCapabilities::ImpCanDoSubsize},
    {"ImpCanDoContinuousTime", &ImporterCapabilities::ImpCanDoContinuousTime},
    {"ImpCanSetupOnDblClick", &ImporterCapabilities::ImpCanSetupOnDblClick},
    {"ImpCanTrim", &ImporterCapabilities::ImpCanTrim},
    {"ImpAvoidAudioConform", &ImporterCapabilities::ImpAvoidAudioConform},
    {"ImpCanCopy", &ImporterCapabilities::ImpCanCopy},
});

void WriteCapabilities(const ImporterCapabilities& inCapabilities, KRX::RegistryKey& ioKey)
{
    for (const CachedFlag& flag : kCachedFlags)
        ioKey.SetInt32(flag.mValueName, inCapabilities.*flag.mField);
    // ReadCapabilities doesn't read this value back, so restored capabilities keep their default
    // ImpAddToMenu.
    ioKey.SetInt32(kAddToMenuValue, inCapabilities.ImpAddToMenu);
    ioKey.SetInt32(kPriorityValue, inCapabilities.ImpPriority);
}

std::optional<ImporterCapabilities> ReadCapabilities(const KRX::RegistryKey& inKey)
{
    const std::optional<std::int32_t> priority = inKey.GetInt32(kPriorityValue);
    if (!priority)
        return std::nullopt;

    ImporterCapabilities capabilities{};
    capabilities.ImpPriority = *priority;
    for (const CachedFlag& flag : kCachedFlags)
    {
        const std::optional<std::int32_t> value = inKey.GetInt32(flag.mValueName);
        if (!value)
            return std::nullopt;
        // Any number but 0 becomes 1, so a stored 5 or -1 reads as a set flag.
        capabilities.*flag.mField = *value != 0 ? 1 : 0;
    }
    return capabilities;
}

/// Five lines for each format: its type, its description, its filter, its type again, and its flags.
KRX::String ToText(const std::vector<FileDesc>& inFormats)
{
    KRX::String text;
    for (const FileDesc& format : inFormats)
    {
        const KRX::String type = LongToString(format.mFileType);
        // Every line ends with a newline, the last one too, so two formats give ten newlines and
        // no formats give an empty text.
        for (const KRX::String& line : {type, format.mDescription, format.mFilter, type, LongToString(format.mFlags)})
            text += line + u'\n';
    }
    return text;
}

/// Nothing unless the text is one that ToText gives.
std::optional<std::vector<FileDesc>> FromText(const KRX::String& inText)
{
    std::vector<FileDesc> formats;
    for (StringTokenizer lines(inText, u"\n"); lines.HasMoreTokens();)
    {
        FileDesc& format = formats.emplace_back();
        format.mFileType = StringToLong(lines.NextToken());
        format.mDescription = lines.NextToken();
        format.mFilter = lines.NextToken();
        // The repeated type is skipped here, but the comparison at the end still requires it to
        // equal the first.
        lines.NextToken();
        format.mFlags = StringToLong(lines.NextToken());
    }
    // The loop doesn't check that a group is complete or that its numbers are well formed. Writing
    // the result out again does: a differing second type, or a number in another form than
    // LongToString gives, makes the texts unequal.
    return ToText(formats) == inText ? std::optional(std::move(formats)) : std::nullopt;
}

void WriteFormats(const std::vector<FileDesc>& inFormats, KRX::RegistryKey& ioKey)
{
    // The flag tells "no formats" from "formats missing". At 0 no description is written, and one
    // left in the key from earlier does no harm, since ReadCachedFormats returns on the 0 before
    // it looks.
    ioKey.SetInt32(kHasDescriptionValue, inFormats.empty() ? 0 : 1);
    if (inFormats.empty())
        return;

    const KRX::String text = ToText(inFormats);
    // The bytes hold no terminator, so the reader takes the length from their count: 30 characters
    // make 60 bytes.
    KRX::RegistryKey::Bytes bytes(text.size() * sizeof(char16_t));
    std::memcpy(bytes.data(), text.data(), bytes.size());
    ioKey.SetBytes(kDescriptionValue, std::move(bytes));
}

std::optional<std::vector<FileDesc>> ReadCachedFormats(const KRX::RegistryKey& inKey)
{
    const std::optional<std::int32_t> hasDescription = inKey.GetInt32(kHasDescriptionValue);
    // An absent flag isn't equal to 0, as an empty optional differs from any number, so it passes
    // this test and is refused below.
    if (hasDescription == 0)
        return std::vector<FileDesc>();
    const std::optional<KRX::RegistryKey::Bytes> bytes = inKey.GetBytes(kDescriptionValue);
    // An odd count can't be whole characters: 61 bytes are refused, while 60 give 30 characters.
    if (!hasDescription || !bytes || bytes->empty() || bytes->size() % sizeof(char16_t) != 0)
        return std::nullopt;

    KRX::String text(bytes->size() / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), bytes->data(), bytes->size());
    return FromText(text);
}
} // namespace

KRX::Result LocalImporterModule::WriteRegistryCache(KRX::RegistryKey& ioKey, bool& outStartupFlagged)
{
    outStartupFlagged = false;
    mInitializationFailed = KRX::ResultFailed(LoadPlugin());
    // Written even if the load failed. A key that holds nothing else is later refused by
    // ReadRegistryCache, because the capabilities are missing.
    ioKey.SetInt32(kDrawTypeValue, GetDrawType());
    if (mInitializationFailed)
        return kKRSuccess;

    std::vector<FileDesc> formats = ReadFormats();
    WriteCapabilities(GetCapabilities(), ioKey);
    WriteFormats(formats, ioKey);
    ioKey.SetString(kAcceleratorHandlerValue, GetAcceleratorHandlerName());
    // The move gives the list away, so this has to come after WriteFormats.
    PublishFormats(std::move(formats));
    outStartupFlagged = mStartupFlagged;
    return kKRNoError;
}

KRX::Result LocalImporterModule::ReadRegistryCache(const KRX::RegistryKey& inKey)
{
    const std::optional<std::int32_t> drawType = inKey.GetInt32(kDrawTypeValue);
    std::optional<ImporterCapabilities> capabilities = ReadCapabilities(inKey);
    std::optional<std::vector<FileDesc>> formats = ReadCachedFormats(inKey);
    if (!drawType || !capabilities || !formats)
        return kKRFailed;

    // By the protocol, a plug-in that is started from the cache finds its type in the other byte order.
    capabilities->mTypeCode = KRX::ReverseFourCC(*drawType);
    SetDrawType(*drawType);
    SetCapabilities(*capabilities);
    {
        // The lock covers just the copy into the name buffer and is released before
        // RegisterAcceleratorHandler runs. A name longer than the limit is cut, and a missing one
        // copies nothing.
        const KRX::AutoLock lock(mLoadLock);
        inKey.GetString(kAcceleratorHandlerValue).value_or(u"").copy(mAcceleratorName, kSDKNameCapacity - 1);
    }
    RegisterAcceleratorHandler();
    PublishFormats(std::move(*formats));
    return kKRNoError;
}

void LocalImporterModule::PublishFormats(std::vector<FileDesc> inFormats)
{
    // The list has to be set first, since RegisterFormats is handed the module and not the
    // formats.
    SetFileDescs(std::move(inFormats));
    GetImporterFactorySingleton()->RegisterFormats(this);
}
} // namespace QLN
