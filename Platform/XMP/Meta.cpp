/*
 * Reads, changes and writes trees of XMP properties through exempi's C functions. Access by path
 * goes mostly through CallAt, which turns a Path into a namespace URI and a text, or through Find,
 * which also takes a bad path for an absent property. Copies of a Meta share one Tree, and with it
 * the flag mMayHavePairs. Methods that may leave an alternative with two items raise this flag,
 * and Serialize reads it to decide whether to look for pairs that need a guard. Parse guards such
 * pairs in the text before the toolkit reads it.
 */
#include "XMP/Meta.h"

#include "XMP/Alternatives.h"
#include "XMP/Internal.h"
#include "XMP/Markup.h"

#include <exempi/xmp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace XMP
{
namespace
{
constexpr const char* kDefaultLanguage = "x-default";
constexpr std::uint32_t kNoOptions = 0;

/// Calls one of the toolkit's functions that begin with a tree, a namespace and a path.
template <class Function, class... Arguments>
bool CallAt(const Meta& inMeta, const Path& inPath, Function inFunction, Arguments... inArguments)
{
    _Xmp* const tree = inMeta.GetTree().mHandle;
    return Call(inFunction, tree, GetURI(inPath.GetSchema()), inPath.GetText().c_str(), inArguments...);
}

/// A file may hold a plain value where a structure or an array belongs. What should lie below it is then absent.
template <class Function, class... Arguments>
bool Find(const Meta& inMeta, const Path& inPath, Function inFunction, Arguments... inArguments)
{
    try
    {
        return CallAt(inMeta, inPath, inFunction, inArguments...);
    }
    catch (const Error& error)
    {
        // A bad path is the one error that means absence here; other errors go on to the caller.
        if (error.GetCode() != ErrorCode::kBadPath)
            throw;
        return false;
    }
}

/// Sets a property of the target as it is in the source, with all below it. The target lacks it.
void CopySubtree(const Meta& inSource, const Meta& inTarget, const char* inNamespace, const std::string& inPath)
{
    // The walk gives a structure or an array before what lies in it, so a parent exists in the
    // target by the time its children are set. The two trees must differ, since one is changed
    // while the other is walked.
    VisitNodes(inSource, inNamespace, inPath.c_str(),
               [&](const Node& inNode)
               {
                   // A qualifier is set by its path; it has no form of its own to give.
                   Call(xmp_set_property, inTarget.GetTree().mHandle, inNamespace, inNode.mPath.c_str(),
                        inNode.mValue.c_str(), inNode.mForm & (XMP_PROP_COMPOSITE_MASK | XMP_PROP_VALUE_IS_URI));
               });
}

/// A change of an item may turn an alternative into one of two items.
bool IsItem(const Path& inPath)
{
    // Only the end counts: "History[2]" is an item, but "History[2]/stEvt:action" is a field of
    // one.
    return inPath.GetText().ends_with(']');
}

// Numbers are converted here, because the toolkit switches the locale of the whole process to do it.
template <class Number>
std::optional<Number> ToNumber(const std::optional<std::string>& inText)
{
    if (!inText)
        return {};
    const char* const end = inText->data() + inText->size();
    const char* const start = inText->data() + (inText->starts_with('+') ? 1 : 0);
    Number number{};
    const std::from_chars_result result = std::from_chars(start, end, number);
    // The number must fill the whole text: "12" and "+12" give 12, while "12 px" and an empty text
    // give nothing.
    return result.ec == std::errc() && result.ptr == end ? std::optional(number) : std::nullopt;
}
} // namespace

Path Path::Field(Schema inSchema, std::string_view inName) const
{
    // mSchema stays that of the property at the top, by which the toolkit looks up the path; the
    // field's own namespace shows just in its prefix. From "videoFrameSize", kDimensions and "w"
    // make "videoFrameSize/stDim:w".
    return {mSchema, std::string(mText).append("/").append(GetPrefix(inSchema)).append(":").append(inName)};
}

Path Path::Item(std::int32_t inIndex) const
{
    return {mSchema, mText + '[' + std::to_string(inIndex) + ']'};
}

Meta::Tree::Tree() : mHandle(CallOrThrow(xmp_new_empty)) {}

Meta::Tree::~Tree()
{
    xmp_free(mHandle);
}

Meta::Tree& Meta::GetTree() const
{
    if (!mTree)
        throw KRX::NullInterfaceException();
    return *mTree;
}

Meta Meta::Create()
{
    Meta meta;
    meta.mTree = std::make_shared<Tree>();
    return meta;
}

Meta Meta::Parse(std::span<const std::uint8_t> inPacket)
{
    // The tree holds the toolkit, which knows the namespace of RDF.
    Meta meta = Create();
    const std::optional<std::string> utf8 = ToUTF8({reinterpret_cast<const char*>(inPacket.data()), inPacket.size()});
    // Text that can't be converted counts as too costly, so it ends in the same kBadXML as a
    // packet over the limits, and utf8 has a value after the check below.
    const MarkupSurvey survey = utf8 ? SurveyMarkup(*utf8, GetRDFURI()) : MarkupSurvey{true, {}};
    if (survey.mIsTooCostly)
        throw Error(ErrorCode::kBadXML);
    const std::string& text = *utf8;
    if (text.empty())
        return meta;
    // The survey's offsets count in this very text, so nothing may change it in between.
    const std::optional<Guard::GuardedText> guarded = Guard::AddToText(text, survey.mPairs);
    const std::string& parsed = guarded ? guarded->mText : text;
    CallOrThrow(xmp_parse, meta.mTree->mHandle, parsed.data(), parsed.size());
    if (guarded)
        guarded->mGuard.RemoveFrom(meta);
    // Without a guard the flag is cleared, which spares Serialize a search until some change
    // raises it again.
    meta.mTree->mMayHavePairs = guarded.has_value();
    return meta;
}

Meta Meta::Parse(std::string_view inPacket)
{
    return Parse({reinterpret_cast<const std::uint8_t*>(inPacket.data()), inPacket.size()});
}

std::vector<std::uint8_t> Meta::Serialize() const
{
    constexpr std::uint32_t kUsualPadding = 0;
    const std::optional<Guard::GuardedTree> guarded =
        GetTree().mMayHavePairs ? Guard::AddToPairs(*this) : std::optional<Guard::GuardedTree>();
    // This corrects the flag for all copies that share the tree, although the method is const: a
    // tree in which no pair was found isn't searched again at the next call.
    GetTree().mMayHavePairs = guarded.has_value();
    const Text packet;
    CallOrThrow(xmp_serialize, (guarded ? guarded->mMeta : *this).GetTree().mHandle, packet.GetHandle(), kNoOptions,
                kUsualPadding);
    const std::string text = guarded ? guarded->mGuard.DropLines(packet.Get()) : packet.Get();
    return {text.begin(), text.end()};
}

std::vector<Node> Meta::ListNodes() const
{
    // Other bits of the form are dropped, so that they can't make two lists of the same metadata
    // differ.
    constexpr std::uint32_t kFormMask = XMP_PROP_COMPOSITE_MASK | XMP_PROP_VALUE_IS_URI | XMP_PROP_IS_QUALIFIER;
    std::vector<Node> nodes;
    VisitNodes(*this, nullptr, nullptr,
               [&](const Node& inNode)
               {
                   if (!inNode.mPath.empty()) // The namespaces themselves.
                       nodes.push_back({inNode.mNamespace, inNode.mPath, inNode.mValue, inNode.mForm & kFormMask});
               });
    // Paths are compared as text, so "[10]" comes before "[2]". The order serves to compare lists,
    // not to read an array in sequence.
    std::ranges::sort(nodes);
    return nodes;
}

bool Meta::Has(const Path& inPath) const
{
    return Find(*this, inPath, xmp_get_property, nullptr, nullptr);
}

std::optional<std::string> Meta::GetText(const Path& inPath) const
{
    const Text value;
    std::uint32_t form = 0;
    if (!Find(*this, inPath, xmp_get_property, value.GetHandle(), &form) || !XMP_IS_PROP_SIMPLE(form))
        return {};
    return value.Get();
}

std::optional<std::int32_t> Meta::GetInteger(const Path& inPath) const
{
    // A four-character code may have been written as an unsigned number.
    const std::optional<std::int64_t> number = ToNumber<std::int64_t>(GetText(inPath));
    // The limits are the lowest signed and the highest unsigned number of 32 bits, -2147483648 and
    // 4294967295.
    if (!number || *number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::uint32_t>::max())
        return {};
    // Numbers above the signed range wrap around: 4294967295 becomes -1.
    return static_cast<std::int32_t>(*number);
}

std::optional<double> Meta::GetReal(const Path& inPath) const
{
    const std::optional<double> number = ToNumber<double>(GetText(inPath));
    // std::from_chars also reads "inf" and "nan", which are refused here.
    return number && std::isfinite(*number) ? number : std::nullopt;
}

std::optional<bool> Meta::GetBool(const Path& inPath) const
{
    std::string text = GetText(inPath).value_or("");
    // The mask keeps bytes above 127 from reaching std::tolower as negative numbers, for which its
    // behavior is undefined.
    std::ranges::transform(text, text.begin(), [](char inLetter) { return std::tolower(inLetter & 0xFF); });
    if (text == "true" || text == "t" || text == "1")
        return true;
    if (text == "false" || text == "f" || text == "0")
        return false;
    return {};
}

std::optional<std::string> Meta::GetDefaultText(const Path& inPath) const
{
    const Text value;
    if (!Find(*this, inPath, xmp_get_localized_text, "", kDefaultLanguage, nullptr, value.GetHandle(), nullptr))
        return {};
    return value.Get();
}

void Meta::SetText(const Path& inPath, const std::string& inValue)
{
    // Raised before the change, the flag stands even if the toolkit then throws. One raised in
    // vain costs Serialize no more than a search.
    if (IsItem(inPath))
        GetTree().NoteMayHavePairs();
    CallAt(*this, inPath, xmp_set_property, inValue.c_str(), kNoOptions);
}

void Meta::SetInteger(const Path& inPath, std::int32_t inValue)
{
    SetText(inPath, std::to_string(inValue));
}

void Meta::SetReal(const Path& inPath, double inValue)
{
    constexpr int kDecimals = 6;
    // The longest text is that of the lowest double: a sign, 309 digits, a point and 6 decimals
    // make 317 characters, and the array has 308 + 12 = 320.
    std::array<char, std::numeric_limits<double>::max_exponent10 + 2 * kDecimals> text{};
    char* const end = std::to_chars(text.begin(), text.end(), inValue, std::chars_format::fixed, kDecimals).ptr;
    SetText(inPath, std::string(text.begin(), end));
}

void Meta::SetDefaultText(const Path& inPath, const std::string& inValue)
{
    // An alternative with one other language gets a second item.
    GetTree().NoteMayHavePairs();
    CallAt(*this, inPath, xmp_set_localized_text, "", kDefaultLanguage, inValue.c_str(), kNoOptions);
}

bool Meta::IsArray(const Path& inPath) const
{
    std::uint32_t form = 0;
    return Find(*this, inPath, xmp_get_property, nullptr, &form) && XMP_IS_PROP_ARRAY(form);
}

std::int32_t Meta::CountItems(const Path& inArray) const
{
    if (!IsArray(inArray))
        return 0;
    std::int32_t count = 0;
    // Items are numbered without gaps, so the first index that is missing ends the count. Each
    // step asks the toolkit once more, which makes long arrays slow to count.
    while (Has(inArray.Item(count + 1)))
        ++count;
    return count;
}

Path Meta::AppendStructure(const Path& inArray)
{
    // An array that exists is taken in whatever form it has.
    std::uint32_t existing = 0;
    const bool exists = Find(*this, inArray, xmp_get_property, nullptr, &existing);
    if (exists && XMP_IS_ARRAY_ALTTEXT(existing))
        GetTree().NoteMayHavePairs();
    const std::uint32_t form = exists ? kNoOptions : XMP_PROP_VALUE_IS_ARRAY | XMP_PROP_ARRAY_IS_ORDERED;
    CallAt(*this, inArray, xmp_append_array_item, form, nullptr, XMP_PROP_VALUE_IS_STRUCT);
    // The new item is the last, so its index equals the count: appended to two items, it gets a
    // path that ends in "[3]".
    return inArray.Item(CountItems(inArray));
}

void Meta::Delete(const Path& inPath)
{
    if (IsItem(inPath))
        GetTree().NoteMayHavePairs();
    CallAt(*this, inPath, xmp_delete_property);
}

void Meta::CopyProperty(const Meta& inSource, const Path& inProperty)
{
    // Both handles share one tree, and deleting the property would destroy the source too.
    if (inSource.mTree == mTree)
        return;
    // The old property must go first, with all below it, because the copy sets nodes but removes
    // none.
    Delete(inProperty);
    // The source's flag speaks for its whole tree, so this may raise the target's without need,
    // but it can't miss a pair that the copy brings along.
    if (inSource.GetTree().mMayHavePairs)
        GetTree().NoteMayHavePairs();
    if (inSource.Has(inProperty))
        CopySubtree(inSource, *this, GetURI(inProperty.GetSchema()), inProperty.GetText());
}

void Meta::AddMissingProperties(const Meta& inSource,
                                const std::function<bool(std::string_view inNamespace)>& inTakesNamespace)
{
    if (inSource.mTree == mTree)
        return;

    // Only what lies at the top is looked at, and nothing of its qualifiers and subtree.
    const Text schema;
    const Text path;
    const Walk iterator = StartWalk(inSource, nullptr, nullptr,
                                    static_cast<XmpIterOptions>(XMP_ITER_PROPERTIES | XMP_ITER_OMITQUALIFIERS));
    std::vector<std::pair<std::string, std::string>> missing;
    while (Call(xmp_iterator_next, iterator.get(), schema.GetHandle(), path.GetHandle(), nullptr, nullptr))
    {
        const std::string property = path.Get();
        if (property.empty())
            continue; // A namespace.
        // Skipped before the tests, so that the walk goes on to the next property at the top
        // whether or not this one is taken.
        Call(xmp_iterator_skip, iterator.get(), XMP_ITER_SKIPSUBTREE);
        if ((!inTakesNamespace || inTakesNamespace(schema.Get())) &&
            !Call(xmp_has_property, GetTree().mHandle, schema.Get().c_str(), property.c_str()))
            missing.emplace_back(schema.Get(), property);
    }
    if (!missing.empty() && inSource.GetTree().mMayHavePairs)
        GetTree().NoteMayHavePairs();
    for (const auto& [uri, property] : missing)
        CopySubtree(inSource, *this, uri.c_str(), property);
}

// With a null namespace and path the walk covers the whole tree, and then also gives the
// namespaces, as nodes with an empty path.
void VisitNodes(const Meta& inMeta, const char* inNamespace, const char* inPath,
                const std::function<void(const Node&)>& inVisit, bool inOnlyChildren)
{
    const auto options =
        static_cast<XmpIterOptions>(XMP_ITER_PROPERTIES | (inOnlyChildren ? XMP_ITER_JUSTCHILDREN : 0));
    const Walk iterator = StartWalk(inMeta, inNamespace, inPath, options);
    const Text schema;
    const Text path;
    const Text value;
    std::uint32_t form = 0;
    while (Call(xmp_iterator_next, iterator.get(), schema.GetHandle(), path.GetHandle(), value.GetHandle(), &form))
        inVisit({schema.Get(), path.Get(), XMP_IS_PROP_SIMPLE(form) ? value.Get() : "", form});
}
} // namespace XMP
