#pragma once

#include "XMP/Error.h"
#include "XMP/Meta.h"

#include <exempi/xmp.h>

#include <atomic>
#include <functional>
#include <memory>

// What the wrapper's own files share.
namespace XMP
{
/// Keeps the toolkit running, and starts it if need be.
class ToolkitHold
{
public:
    ToolkitHold();
    ~ToolkitHold();

    ToolkitHold(const ToolkitHold&) = delete;
    ToolkitHold& operator=(const ToolkitHold&) = delete;
};

struct Meta::Tree
{
    Tree();
    ~Tree();

    /// Notes a change after which an alternative of two items may lie in the tree.
    void NoteMayHavePairs() { mMayHavePairs = true; }

    ToolkitHold mToolkit;
    _Xmp* const mHandle;

    /// Whether the tree may hold an alternative of two items, which the toolkit's serialization would damage: unless
    /// it is known to have none, it is walked through to find them. Every change that can make one sets it.
    std::atomic<bool> mMayHavePairs = false;
};

std::string_view GetPrefix(Schema inSchema);

/// Only while the toolkit is held.
const char* GetURI(Schema inSchema);
const char* GetRDFURI();

/// Whether the toolkit's handlers keep the namespace as a copy of a format's own chunks, such as those of a WAV file's
/// RIFF INFO list: its get adds such properties, and its put takes them out of the packet again and keeps a chunk only
/// while the tree it is given has the property. They belong to the file, never to a packet.
bool IsMirrorOfNativeChunks(std::string_view inNamespace);

/// Visits a property and all below it, or every node of the tree if inNamespace is null: parents before their
/// children, and items in their order. The form is the toolkit's, whole. With inOnlyChildren, only the nodes just
/// below: the namespaces of a tree, or the properties of a namespace if inPath is null.
void VisitNodes(const Meta& inMeta, const char* inNamespace, const char* inPath,
                const std::function<void(const Node&)>& inVisit, bool inOnlyChildren = false);

std::string GetClientText();

/// The toolkit prints each of its errors to std::cerr. While this lives, what the calling thread prints is dropped.
class Silence
{
public:
    Silence();
    ~Silence();

    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;
};

/// Throws the calling thread's last error, if the toolkit noted one.
void ThrowLastError();

/// Calls a function of the toolkit. False or null comes back only where it means "not there".
template <class Function, class... Arguments>
auto Call(Function inFunction, Arguments... inArguments)
{
    const Silence silence;
    const auto answer = inFunction(inArguments...);
    if (!answer)
        ThrowLastError();
    return answer;
}

/// Calls one for which false or null is always a failure.
template <class Function, class... Arguments>
auto CallOrThrow(Function inFunction, Arguments... inArguments)
{
    const auto answer = Call(inFunction, inArguments...);
    if (!answer)
        throw Error(ErrorCode::kUnknown);
    return answer;
}

/// A text that the toolkit fills.
class Text
{
public:
    XmpStringPtr GetHandle() const { return mHandle.get(); }
    std::string Get() const { return {xmp_string_cstr(GetHandle()), xmp_string_len(GetHandle())}; }

private:
    std::unique_ptr<_XmpString, decltype(&xmp_string_free)> mHandle{xmp_string_new(), xmp_string_free};
};

/// The toolkit's walk over a tree, from where VisitNodes would start with the same namespace and path.
using Walk = std::unique_ptr<_XmpIterator, decltype(&xmp_iterator_free)>;

inline Walk StartWalk(const Meta& inMeta, const char* inNamespace, const char* inPath, XmpIterOptions inOptions)
{
    return {CallOrThrow(xmp_iterator_new, inMeta.GetTree().mHandle, inNamespace, inPath, inOptions), xmp_iterator_free};
}
} // namespace XMP
