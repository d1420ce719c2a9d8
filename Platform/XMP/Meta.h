#pragma once

#include "KRXFoundation/Export.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace XMP
{
/// The namespaces in use, which are always registered.
enum class Schema
{
    kBasic,           ///< xmp
    kDynamicMedia,    ///< xmpDM
    kMediaManagement, ///< xmpMM
    kDimensions,      ///< stDim
    kResourceEvent,   ///< stEvt
    kDublinCore,      ///< dc
    kCreatorAtom,     ///< creatorAtom
};

/// Names a property, a field of a structure or an item of an array.
class KRX_EXPORT Path
{
public:
    Path(Schema inSchema, std::string_view inProperty) : mSchema(inSchema), mText(inProperty) {}

    Path Field(Schema inSchema, std::string_view inName) const;

    /// A field in the structure's own namespace.
    Path Field(std::string_view inName) const { return Field(mSchema, inName); }

    /// Items count from 1.
    Path Item(std::int32_t inIndex) const;

    Schema GetSchema() const { return mSchema; }
    const std::string& GetText() const { return mText; }

private:
    Schema mSchema;
    std::string mText;
};

/// One property, field, item or qualifier of a tree.
struct KRX_EXPORT Node
{
    std::string mNamespace; ///< The URI of the property at the top.
    std::string mPath;      ///< As the toolkit spells it: `dc:title[2]/?xml:lang`.
    std::string mValue;     ///< Empty for a structure or an array.
    std::uint32_t mForm;    ///< Whether it is a structure, an array of which kind, a URI or a qualifier.

    auto operator<=>(const Node&) const = default;
};

/// A counted handle to a tree of XMP properties: its copies share the tree. The default handle is null, and using it
/// throws KRX::NullInterfaceException; every other failure is an XMP::Error. All texts are UTF-8.
///
/// Each call is safe on any thread, also after the toolkit was terminated; a series of them needs the owner's lock.
class KRX_EXPORT Meta
{
public:
    Meta() = default;

    /// A new tree without properties.
    static Meta Create();

    /// A new tree from a packet in any encoding of Unicode, also one padded with zero bytes. No bytes give an empty
    /// tree; a malformed packet throws, and so does one that the toolkit would take too long to read (see Markup.h for
    /// the limits).
    ///
    /// Parsing and serializing keep every item of a language alternative, also of one with two items: the toolkit
    /// alone would give the second the text of "x-default".
    static Meta Parse(std::span<const std::uint8_t> inPacket);
    static Meta Parse(std::string_view inPacket);

    /// The packet, with its wrapper and the usual padding.
    std::vector<std::uint8_t> Serialize() const;

    /// Every node, ordered by namespace and path: two trees with the same list hold the same metadata.
    std::vector<Node> ListNodes() const;

    explicit operator bool() const { return mTree != nullptr; }

    bool Has(const Path& inPath) const;

    /// The getters give nothing for a property that is absent, or whose value isn't of that kind.
    std::optional<std::string> GetText(const Path& inPath) const;
    std::optional<std::int32_t> GetInteger(const Path& inPath) const;
    std::optional<double> GetReal(const Path& inPath) const;
    std::optional<bool> GetBool(const Path& inPath) const;

    /// The item "x-default" of a language alternative.
    std::optional<std::string> GetDefaultText(const Path& inPath) const;

    /// The setters make the structure that a field needs.
    void SetText(const Path& inPath, const std::string& inValue);
    void SetInteger(const Path& inPath, std::int32_t inValue);
    void SetReal(const Path& inPath, double inValue);
    void SetDefaultText(const Path& inPath, const std::string& inValue);

    /// Whether the property is an array of any kind.
    bool IsArray(const Path& inPath) const;

    /// None if it is no array.
    std::int32_t CountItems(const Path& inArray) const;

    /// Puts an empty structure at the end of an ordered array, which is made if need be.
    Path AppendStructure(const Path& inArray);

    void Delete(const Path& inPath);

    /// Makes a property what it is in another tree, with all that lies below it; absent if it is absent there.
    void CopyProperty(const Meta& inSource, const Path& inProperty);

    /// Copies each property of another tree that this one lacks, in every namespace that passes the test, or in any.
    void AddMissingProperties(const Meta& inSource,
                              const std::function<bool(std::string_view inNamespace)>& inTakesNamespace = {});

    /// The toolkit's object, which only the wrapper knows.
    struct Tree;
    Tree& GetTree() const;

private:
    std::shared_ptr<Tree> mTree;
};
} // namespace XMP
