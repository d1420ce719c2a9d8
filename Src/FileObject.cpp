/*
 * Keeps a path together with an mFile handle, so that opening, moving and deleting all work on the
 * path of the last successful move.
 */
#include "QLN/Inc/FileObject.h"

namespace QLN
{
KRX::InterfaceRef<TWL::IFile> FileObject::Create(const KRX::String& inPath)
{
    return KRX::MakeRef<FileObject>(inPath);
}

KRX::Result FileObject::Open(KRX::FileAccess inAccess)
{
    return mFile.Open(mPath, inAccess);
}

KRX::Result FileObject::OpenWithMode(KRX::FileAccess inAccess, KRX::FileDisposition inDisposition, KRX::FileShare)
{
    return mFile.Create(mPath, inAccess, inDisposition);
}

KRX::Result FileObject::OpenWithModeAndAttributes(KRX::FileAccess inAccess, KRX::FileDisposition inDisposition,
                                                  KRX::FileShare inShare)
{
    return OpenWithMode(inAccess, inDisposition, inShare);
}

KRX::Result FileObject::Move(const KRX::String& inNewPath)
{
    const KRX::Result result = KRX::File::Move(mPath, inNewPath);
    // A failed move leaves mPath as it was, so later calls still name the old file.
    if (KRX::ResultSucceeded(result))
        mPath = inNewPath;
    return result;
}

KRX::Result FileObject::Delete()
{
    // The handle goes first, since an open one can keep a file from being deleted.
    Close();
    return KRX::File::Delete(mPath);
}
} // namespace QLN
