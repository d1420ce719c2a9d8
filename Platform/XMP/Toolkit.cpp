/*
 * Keeps the toolkit initialized while at least one ToolkitHold exists, mutes what it prints to
 * std::cerr, and answers questions about namespaces. The count of holds, the client's own hold and
 * its text share one State behind a lock. Initialize and Terminate merely take and drop the
 * client's hold, so the toolkit outlives Terminate while others are left.
 */
#include "XMP/Toolkit.h"

#include "KRXFoundation/Immortal.h"
#include "KRXFoundation/SharedObject.h"
#include "XMP/Internal.h"

#include <exempi/xmp.h>

#include <algorithm>
#include <iostream>

namespace XMP
{
namespace
{
/// In the order of Schema, then that of RDF itself, and then those of the mirrors. The toolkit registers all of them
/// itself.
constexpr std::array kPrefixes{"xmp", "xmpDM", "xmpMM", "stDim", "stEvt", "dc", "creatorAtom", "rdf", "riffinfo"};
// With "rdf" at 7, the mirrors begin at 8; a prefix added after "rdf" counts as a mirror.
constexpr std::size_t kRDFIndex = std::ranges::find(kPrefixes, std::string_view("rdf")) - kPrefixes.begin();
constexpr std::size_t kFirstMirrorIndex = kRDFIndex + 1;

struct State
{
    std::size_t mHoldCount = 0;
    std::optional<ToolkitHold> mClientHold;
    std::string mClientText;
};

KRX::SharedObject<State>& GetState()
{
    static KRX::Immortal<KRX::SharedObject<State>> sState;
    return *sState;
}

// A depth instead of a flag lets Silence objects nest, and being thread-local it leaves the output
// of other threads alone.
thread_local int sSilenceDepth = 0;

/// Stands before std::cerr's buffer, and passes on whatever comes from a thread that isn't inside the toolkit.
class ErrorStreamFilter final : public std::streambuf
{
public:
    ErrorStreamFilter() { mTarget = std::cerr.rdbuf(this); }

private:
    std::streamsize xsputn(const char* inText, std::streamsize inCount) override
    {
        // Muted text is reported as written, since a lower count would put std::cerr into a failed
        // state.
        return IsPassing() ? mTarget->sputn(inText, inCount) : inCount;
    }

    int_type overflow(int_type inCharacter) override
    {
        if (IsPassing() && inCharacter != traits_type::eof())
            return mTarget->sputc(traits_type::to_char_type(inCharacter));
        return traits_type::not_eof(inCharacter);
    }

    int sync() override { return IsPassing() ? mTarget->pubsync() : 0; }

    bool IsPassing() const { return sSilenceDepth == 0 && mTarget != nullptr; }

    std::streambuf* mTarget = nullptr;
};

/// Empty for a prefix that the toolkit doesn't know.
std::string FindURI(const char* inPrefix)
{
    const Silence silence;
    const std::unique_ptr<_XmpString, decltype(&xmp_string_free)> uri(xmp_string_new(), xmp_string_free);
    return xmp_prefix_namespace_uri(inPrefix, uri.get()) ? xmp_string_cstr(uri.get()) : "";
}

std::array<std::string, kPrefixes.size()> LookUpURIs()
{
    std::array<std::string, kPrefixes.size()> uris;
    for (std::size_t i = 0; i < uris.size(); ++i)
    {
        uris[i] = FindURI(kPrefixes[i]);
        if (uris[i].empty())
            throw Error(ErrorCode::kUnknown);
    }
    return uris;
}

const char* GetURIAt(std::size_t inIndex)
{
    // The first call needs an initialized toolkit; later ones use the stored strings, whose
    // pointers stay valid after it ends. If the lookup throws, the next call tries again.
    static const KRX::Immortal<decltype(LookUpURIs())> sURIs(LookUpURIs());
    return sURIs->at(inIndex).c_str();
}
} // namespace

ToolkitHold::ToolkitHold()
{
    static const KRX::Immortal<ErrorStreamFilter> sFilter;

    const auto state = GetState().Write();
    if (state->mHoldCount == 0)
        CallOrThrow(xmp_init);
    // Counted only after xmp_init succeeded, so a failure leaves the count at zero and the next
    // hold tries again.
    ++state->mHoldCount;
}

ToolkitHold::~ToolkitHold()
{
    const auto state = GetState().Write();
    if (--state->mHoldCount == 0)
        xmp_terminate();
}

Silence::Silence()
{
    ++sSilenceDepth;
}

Silence::~Silence()
{
    --sSilenceDepth;
}

void ThrowLastError()
{
    // The toolkit's error codes are negative and ErrorCode has them positive: -5 becomes 5.
    // Without an error this returns.
    if (const int error = xmp_get_error(); error != 0)
        throw Error(static_cast<ErrorCode>(-error));
}

std::string_view GetPrefix(Schema inSchema)
{
    // The enumerator is the index, so kDublinCore, which is 5, gives "dc". Schema and kPrefixes
    // must change together.
    return kPrefixes.at(static_cast<std::size_t>(inSchema));
}

const char* GetURI(Schema inSchema)
{
    return GetURIAt(static_cast<std::size_t>(inSchema));
}

const char* GetRDFURI()
{
    return GetURIAt(kRDFIndex);
}

bool IsMirrorOfNativeChunks(std::string_view inNamespace)
{
    for (std::size_t index = kFirstMirrorIndex; index < kPrefixes.size(); ++index)
    {
        if (inNamespace == GetURIAt(index))
            return true;
    }
    return false;
}

std::string GetClientText()
{
    return GetState().Read()->mClientText;
}

bool Initialize(std::string inClientText)
{
    const auto state = GetState().Write();
    try
    {
        // A repeated call keeps the hold and replaces just the text. The hold's constructor takes
        // write access again while this function has it, so SharedObject must let one thread nest
        // it.
        if (!state->mClientHold)
            state->mClientHold.emplace();
    }
    catch (const Error&)
    {
        return false;
    }
    state->mClientText = std::move(inClientText);
    return true;
}

std::string LookUpNamespaceURI(const std::string& inPrefix)
{
    // Its own hold makes the lookup work without Initialize too.
    const ToolkitHold toolkit;
    return FindURI(inPrefix.c_str());
}

void Terminate()
{
    GetState().Write()->mClientHold.reset();
}
} // namespace XMP
