#include "QLN/Inc/Importer/InterpretationRules.h"

#include "KRXFoundation/DirectoryRegistry.h"
#include "KRXFoundation/PathUtils.h"
#include "QLN/Inc/FileObject.h"
#include "Src/TextUtils.h"

#include <cmath>
#include <limits>
#include <utility>

namespace QLN
{
namespace
{
constexpr KRX::StringView kRulesFileName = u"Interpretation Rules.txt";

/// A table of rules is small, and is read for every question. A file beyond this size is something else.
constexpr std::uint64_t kMaxRulesFileSize = 16 << 20;

constexpr double kNarrowestRatio = 0.1;
constexpr double kWidestRatio = 10;
constexpr std::uint32_t kLargestTerm = 65'535;

struct Ratio
{
    std::uint32_t mNumerator;
    std::uint32_t mDenominator;
};

Ratio HalveToFit(Ratio inRatio)
{
    while (inRatio.mNumerator > kLargestTerm || inRatio.mDenominator > kLargestTerm)
        inRatio = {inRatio.mNumerator / 2, inRatio.mDenominator / 2};
    return inRatio;
}

Ratio Approximate(double inRatio)
{
    if (inRatio == 1)
        return {1, 1};
    if (inRatio < 1)
    {
        const auto numerator = static_cast<std::uint32_t>(inRatio * kLargestTerm);
        return {numerator, static_cast<std::uint32_t>(numerator / inRatio)};
    }
    const auto denominator = static_cast<std::uint32_t>(kLargestTerm / inRatio);
    return {static_cast<std::uint32_t>(inRatio * denominator), denominator};
}

/// The ratio in whole terms of 16 bits; nothing if it can't be that of a pixel.
std::optional<Ratio> NormalizeRatio(double inNumerator, double inDenominator)
{
    // Written so that "not a number" fails each test.
    const auto fits = [](double inTerm) { return inTerm > 0 && inTerm <= std::numeric_limits<std::uint32_t>::max(); };
    const double denominator = inDenominator == 0 ? 1 : inDenominator;
    if (!fits(inNumerator) || !fits(denominator))
        return std::nullopt;

    const double ratio = inNumerator / denominator;
    if (ratio < kNarrowestRatio || ratio > kWidestRatio)
        return std::nullopt;
    if (std::trunc(inNumerator) == inNumerator && std::trunc(denominator) == denominator)
        return HalveToFit({static_cast<std::uint32_t>(inNumerator), static_cast<std::uint32_t>(denominator)});
    return Approximate(ratio);
}

/// A comment, like every line that doesn't start with a number, is no rule.
std::optional<InterpretationRule> ParseRule(std::string_view inLine)
{
    TextScanner line(inLine);
    const std::optional<std::int64_t> width = line.ReadInteger();
    if (!width || !line.Skip(','))
        return std::nullopt;
    const std::optional<std::int64_t> height = line.ReadInteger();
    if (!height || !line.SkipPast('='))
        return std::nullopt;
    const std::optional<double> numerator = line.ReadReal();
    if (!numerator || !line.Skip('/'))
        return std::nullopt;
    const std::optional<double> denominator = line.ReadReal();

    const std::optional<Ratio> ratio = denominator ? NormalizeRatio(*numerator, *denominator) : std::nullopt;
    if (!ratio || !std::in_range<std::int32_t>(*width) || !std::in_range<std::int32_t>(*height))
        return std::nullopt;
    return InterpretationRule{static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height), ratio->mNumerator,
                              ratio->mDenominator};
}
} // namespace

InterpretationRules::InterpretationRules()
{
    LoadRules();
}

InterpretationRules::~InterpretationRules() = default;

bool InterpretationRules::LookupAspect(std::int32_t inWidth, std::int32_t inHeight, std::uint32_t& ioNumerator,
                                       std::uint32_t& ioDenominator) const
{
    for (const InterpretationRule& rule : mRules)
    {
        if (rule.mWidth == inWidth && rule.mHeight == inHeight)
        {
            ioNumerator = rule.mNumerator;
            ioDenominator = rule.mDenominator;
            return true;
        }
    }
    return false;
}

void InterpretationRules::LoadRules()
{
    const KRX::String folder = KRX::DirectoryRegistry::FindDirectory(KRX::DirectoryRegistry::kLocalizedPluginsKey);
    if (folder.empty())
        return;

    const auto file = KRX::MakeRef<FileObject>(KRX::PathUtils::AddTrailingSlash(folder).append(kRulesFileName));
    if (KRX::ResultFailed(file->Open(KRX::FileAccess::kRead)))
        return;
    const std::uint64_t size = file->GetSizeOnDisk();
    if (size > kMaxRulesFileSize)
        return;

    std::string text(size, '\0');
    if (KRX::ResultSucceeded(file->GetFile().Read(text.data(), text.size())))
        ParseRules(std::string_view(text).substr(0, text.find('\0')));
}

void InterpretationRules::ParseRules(std::string_view inText)
{
    while (!inText.empty())
    {
        const std::string_view line = inText.substr(0, inText.find_first_of("\r\n"));
        if (const std::optional<InterpretationRule> rule = ParseRule(line))
            mRules.push_back(*rule);
        inText.remove_prefix(std::min(line.size() + 1, inText.size()));
    }
}
} // namespace QLN
