#include "QLN/Inc/EmbeddedRecords.h"

#include "Src/Metadata/CreatorAtom.h"
#include "Src/TextUtils.h"

#include <boost/endian/conversion.hpp>

namespace
{
using boost::endian::endian_reverse;

// The three records begin alike.
template <class Record>
void InitializeHeader(Record& ioRecord, std::uint32_t inMagic)
{
    ioRecord.mMagic = inMagic;
    ioRecord.mSize = sizeof(Record);
    ioRecord.mMajorVersion = kEmbeddedRecordMajorVersion;
    ioRecord.mMinorVersion = kEmbeddedRecordMinorVersion;
}

template <class Record>
void SwapHeader(Record& ioRecord)
{
    ioRecord.mMagic = endian_reverse(ioRecord.mMagic);
    ioRecord.mSize = endian_reverse(ioRecord.mSize);
    ioRecord.mMajorVersion = endian_reverse(ioRecord.mMajorVersion);
    ioRecord.mMinorVersion = endian_reverse(ioRecord.mMinorVersion);
}

QLN::CreatorAtom ToCreatorAtom(const CreatorAtomRecord& inRecord)
{
    return QLN::CreatorAtom::FromRecord(QLN::ReadTextField(inRecord.mExtension),
                                        QLN::ReadTextField(inRecord.mInvocationFlags));
}
} // namespace

int CR8R_InitializeCreatorAtom(CreatorAtomRecord* ioRecord)
{
    if (ioRecord == nullptr)
        return kCreatorAtomNullRecord;
    InitializeHeader(*ioRecord, kCreatorAtomMagic);
    return kCreatorAtomNoError;
}

int CR8R_ValidateCreatorAtom(const CreatorAtomRecord* inRecord)
{
    if (inRecord == nullptr)
        return kCreatorAtomNullRecord;
    if (inRecord->mMagic != kCreatorAtomMagic)
        return kCreatorAtomBadMagic;
    return inRecord->mMajorVersion == kEmbeddedRecordMajorVersion ? kCreatorAtomNoError : kCreatorAtomBadVersion;
}

int CR8R_SwapCreatorAtom(CreatorAtomRecord* ioRecord)
{
    if (ioRecord == nullptr)
        return kCreatorAtomNullRecord;
    SwapHeader(*ioRecord);
    ioRecord->mApplicationCode = endian_reverse(ioRecord->mApplicationCode);
    ioRecord->mInvocationAppleEvent = endian_reverse(ioRecord->mInvocationAppleEvent);
    return kCreatorAtomNoError;
}

int CR8R_InvokeCreator(const CreatorAtomRecord* inRecord, const char16_t* inMediaPath)
try
{
    if (const int result = CR8R_ValidateCreatorAtom(inRecord); result != kCreatorAtomNoError)
        return result;
    ToCreatorAtom(*inRecord).Launch(inMediaPath != nullptr ? inMediaPath : u"",
                                    QLN::CreatorAtom::PathPlacement::kJoinedToFlags);
    return kCreatorAtomNoError;
}
catch (const QLN::CreatorAtom::launch_failed_exception& failure)
{
    return failure.GetReason();
}
catch (const std::exception&)
{
    return kCreatorAtomLaunchFailed;
}

int CR8R_CreatorInstalled(const CreatorAtomRecord* inRecord, bool* outInstalled)
{
    const int result = CR8R_ValidateCreatorAtom(inRecord);
    if (outInstalled != nullptr)
        *outInstalled = result == kCreatorAtomNoError && ToCreatorAtom(*inRecord).IsInstalled();
    return result;
}

int EMBED_InitializeProjectLinkAtom(ProjectLinkAtomRecord* ioRecord)
{
    if (ioRecord == nullptr)
        return kProjectLinkNullRecord;
    InitializeHeader(*ioRecord, kProjectLinkAtomMagic);
    ioRecord->mReservedA = 0;
    ioRecord->mReservedB = 0;

    // All of the field, since the record is stored whole.
    std::ranges::fill(ioRecord->mProjectPath, '\0');
    return kProjectLinkNoError;
}

int EMBED_ValidateProjectLinkAtom(const ProjectLinkAtomRecord* inRecord)
{
    if (inRecord == nullptr)
        return kProjectLinkNullRecord;
    if (inRecord->mMagic != kProjectLinkAtomMagic)
        return kProjectLinkBadMagic;
    return inRecord->mMajorVersion == kEmbeddedRecordMajorVersion ? kProjectLinkNoError : kProjectLinkBadVersion;
}

int EMBED_SwapProjectLinkAtom(ProjectLinkAtomRecord* ioRecord)
{
    if (ioRecord == nullptr)
        return kProjectLinkNullRecord;
    SwapHeader(*ioRecord);
    ioRecord->mReservedA = endian_reverse(ioRecord->mReservedA);
    ioRecord->mReservedB = endian_reverse(ioRecord->mReservedB);
    return kProjectLinkNoError;
}

void EMBED_SwapPixelAspectRatioAtom(PixelAspectRatioAtomRecord* ioRecord)
{
    if (ioRecord == nullptr)
        return;
    SwapHeader(*ioRecord);
    ioRecord->mNumerator = endian_reverse(ioRecord->mNumerator);
    ioRecord->mDenominator = endian_reverse(ioRecord->mDenominator);
}
