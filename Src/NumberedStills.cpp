/*
 * Steps, builds and counts paths of stills whose number stands right before the extension.
 * NumberedPath splits a path, AddToNumber does the sum on the digits as text, and
 * IncrementFilePath joins the pieces again. CountNumberedStillsFrames repeats that step until a
 * file is missing, and is the only one to look at the disk.
 */
#include "QLN/Inc/NumberedStills.h"

#include "KRXFoundation/PathUtils.h"
#include "Src/TextUtils.h"

namespace QLN::NumberedStills
{
namespace
{
constexpr KRX::StringView kDigits = u"0123456789";

/// A path in three pieces, which point into it.
struct NumberedPath
{
    // "shot007.png" gives "shot", "007" and ".png". A stem of digits alone has an empty head. The
    // string behind inPath has to outlive the pieces.
    explicit NumberedPath(KRX::StringView inPath)
    {
        const KRX::StringView stem = inPath.substr(0, inPath.size() - KRX::PathUtils::GetExtensionPart(inPath).size());
        const std::size_t lastOther = stem.find_last_not_of(kDigits);
        mHead = lastOther == KRX::StringView::npos ? KRX::StringView() : stem.substr(0, lastOther + 1);
        mNumber = stem.substr(mHead.size());
        mExtension = inPath.substr(stem.size());
    }

    KRX::StringView mHead;
    KRX::StringView mNumber;
    KRX::StringView mExtension;
};

/// Adds digit by digit, since a frame number may be longer than any integer. Nothing for a sum below zero.
std::optional<KRX::String> AddToNumber(KRX::StringView inNumber, std::int32_t inDelta)
{
    constexpr std::int64_t kBase = kDigits.size();
    KRX::String sum(inNumber);
    // The whole delta starts as the carry, and each digit passes on what it can't hold: "095" plus
    // 10 gives 5, then 0, then 1, so "105".
    std::int64_t carry = inDelta;
    for (auto digit = sum.rbegin(); digit != sum.rend(); ++digit)
    {
        const std::int64_t value = (*digit - u'0') + carry;
        // In C++ -1 % 10 is -1, so the base is added to get the digit 9; the carry is then -1.
        const std::int64_t kept = (value % kBase + kBase) % kBase;
        *digit = kDigits[static_cast<std::size_t>(kept)];
        carry = (value - kept) / kBase;
    }
    // A borrow is left over, as in "00" minus 1.
    if (carry < 0)
        return std::nullopt;
    // The width is kept until the number outgrows it: "99" plus 1 leaves "00" and a carry of 1, so
    // "100".
    return carry == 0 ? sum : LongToString(static_cast<std::int32_t>(carry)) + sum;
}
} // namespace

bool IsIncrementalFilePath(const KRX::String& inPath)
{
    return !NumberedPath(inPath).mNumber.empty();
}

bool IncrementFilePath(const KRX::String& inPath, KRX::String& outPath, std::int32_t inDelta)
{
    // False with the path copied means no step; false with an empty path means that the step
    // failed.
    if (inDelta == 0)
    {
        outPath = inPath;
        return false;
    }

    const NumberedPath path(inPath);
    const std::optional<KRX::String> number = path.mHead.size() > 1 ? AddToNumber(path.mNumber, inDelta) : std::nullopt;
    // outPath may be inPath itself, as in the counting loop, so the new string is complete before
    // it is assigned over the text that the pieces point into.
    outPath = number ? KRX::String(path.mHead).append(*number).append(path.mExtension) : KRX::String();
    return number.has_value();
}

void GenerateNumberedFileName(const KRX::String& inPath, std::int32_t inNumber, std::int32_t inWidthReference,
                              KRX::String& outPath)
{
    // The sign doesn't count as width: a reference of -120 gives 3, and the number 7 becomes
    // "007".
    const std::size_t width = LongToString(inWidthReference).size() - (inWidthReference < 0 ? 1 : 0);
    KRX::String number = LongToString(inNumber);
    // The maximum keeps the unsigned subtraction from wrapping when the number is wider than the
    // reference.
    number.insert(0, std::max(width, number.size()) - number.size(), u'0');
    outPath = KRX::PathUtils::GetFullDirectoryPart(inPath) + KRX::PathUtils::GetFilePart(inPath) + number +
              KRX::PathUtils::GetExtensionPart(inPath);
}

std::int32_t CountNumberedStillsFrames(const KRX::String& inPath)
{
    if (!KRX::PathUtils::ExistsOnDisk(inPath))
        return 0;
    // IncrementFilePath would go on from "shot.png" to "shot1.png", so a path without a number has
    // to be caught here.
    if (!IsIncrementalFilePath(inPath))
        return 1;

    std::int32_t count = 1;
    // Counting goes upwards from the given file and ends at the first gap: from 005, with 006 and
    // 008 present, it gives 2.
    for (KRX::String path = inPath; IncrementFilePath(path, path, 1) && KRX::PathUtils::ExistsOnDisk(path);)
        ++count;
    return count;
}
} // namespace QLN::NumberedStills
