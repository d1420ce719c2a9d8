#pragma once

#include "Tarnwell/Project.h"

namespace QLN
{
/// Hears how far a copy has come, from 0 to 1, and answers false to stop it. It is called on the thread that copies,
/// and only if the user value that goes with it isn't zero.
using TrimProgressFunction = bool (*)(float inFraction, int inUserData);

/// Copies and trims a media file, and tells beforehand what that would come to.
///
/// A range is an in point and a duration. The context is the importer's private data, and the two options of a trim
/// are the plug-in's to interpret. [any thread; one copy, save or trim at a time for each importer]
class IMediaTrim : public virtual KRX::KRXUnknown
{
public:
    static constexpr KRX::Guid kIID{"33657E8F-BBA6-419F-A039-E85762A7F52B"};

    /// What the plug-in can do itself.
    virtual bool CanCalculateSizes() const = 0;
    virtual bool CanTrim() const = 0;
    virtual bool CanSave() const = 0;
    virtual bool CanCopy() const = 0;

    /// Has the plug-in save the medium under a new name. The importer then stands for the new file.
    virtual KRX::Result SaveAs(const KWK::BinaryData& inContext, const KRX::String& inSource,
                               const KRX::String& inDestination, bool inFlag, TrimProgressFunction inProgress,
                               int inUserData) = 0;

    /// The bytes of the whole medium: of all its files, for a numbered sequence.
    virtual KRX::Result GetFileSize(const KWK::BinaryData& inContext, std::uint64_t& outSize) = 0;

    virtual KRX::Result EstimateTrimmedSize(const KWK::BinaryData& inContext, KRX::Time inInPoint, KRX::Time inDuration,
                                            std::uint64_t& outSize) = 0;

    /// Copies the whole medium, and gives bytes by which the copy can be recognised. A copy onto the medium's own
    /// files fails and changes nothing. A copy that the callback stopped answers what the copy answered (kKRCancelled
    /// for a file, the plug-in's own answer for a plug-in's copy) and leaves no destination and no bytes; a numbered
    /// sequence keeps the files copied before the stop, and answers success.
    virtual KRX::Result CopyFile(const KWK::BinaryData& inContext, const KRX::String& inDestination,
                                 TrimProgressFunction inProgress, int inUserData, KWK::BinaryData& outIdentity) = 0;

    /// Writes a copy that holds only the range, and carries the logging information over with its timecodes moved by
    /// the in point. A trim onto the medium's own files fails and changes nothing; one that the callback stopped
    /// answers success.
    virtual KRX::Result CopyTrim(const KRX::InterfaceRef<TWL::IProject>& inProject,
                                 const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KRX::String& inDestination,
                                 KRX::Time inInPoint, KRX::Time inDuration, const KWK::BinaryData& inContext,
                                 bool inFirstOption, bool inSecondOption, TrimProgressFunction inProgress,
                                 int inUserData) = 0;

    /// Whether the range can be trimmed. If so, it comes back as the range that a trim would really produce.
    /// inHeld is only kept alive for the call.
    virtual bool GetTrimmedRange(const KRX::InterfaceRef<KRX::KRXUnknown>& inHeld,
                                 const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KWK::BinaryData& inContext,
                                 bool inFirstOption, bool inSecondOption, KRX::Time& ioInPoint,
                                 KRX::Time& ioDuration) = 0;

    /// Whether the medium can be trimmed over the length of its video (first option set) or its audio (not set).
    virtual bool GetClipTrimRange(const KRX::InterfaceRef<KRX::KRXUnknown>& inHeld,
                                  const KRX::InterfaceRef<TWL::IMedia>& inMedia, const KWK::BinaryData& inContext,
                                  bool inFirstOption, bool inSecondOption) = 0;

    /// The path for the first file of a numbered sequence's trimmed copy, in the medium's own folder.
    virtual KRX::String GetNumberedStillFileName(const KRX::InterfaceRef<TWL::IMedia>& inMedia,
                                                 const KRX::String& inBaseName, KRX::Time inInPoint) = 0;

    /// Passes progress on to the running operation's callback, and cancels the plug-in's work if that says stop.
    virtual void ReportProgress(float inFraction) = 0;
};
} // namespace QLN
