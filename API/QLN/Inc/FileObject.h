/*
 * Pairs a path with a file handle and offers both through the project model's file interface. Path
 * queries are answered from the stored string, while closing, size and handle queries go straight
 * to the held file.
 */
#pragma once

#include "KRXFoundation/Implements.h"
#include "Tarnwell/File.h"

namespace QLN
{
/// A file on disk, as the project model sees one. [one thread at a time]
class FileObject final : public KRX::Implements<TWL::IFile>
{
public:
    /// Nothing is opened yet.
    KRX_EXPORT static KRX::InterfaceRef<TWL::IFile> Create(const KRX::String& inPath);

    explicit FileObject(KRX::String inPath) : mPath(std::move(inPath)) {}

    KRX::Result Open(KRX::FileAccess inAccess) override;
    KRX::Result OpenWithMode(KRX::FileAccess inAccess, KRX::FileDisposition inDisposition,
                             KRX::FileShare inShare) override;
    KRX::Result OpenWithModeAndAttributes(KRX::FileAccess inAccess, KRX::FileDisposition inDisposition,
                                          KRX::FileShare inShare) override;
    KRX::Result Move(const KRX::String& inNewPath) override;
    KRX::Result Close() override { return mFile.Close(); }
    KRX::Result Delete() override;
    KRX::String GetPath() const override { return mPath; }
    std::uint64_t GetSizeOnDisk() const override { return mFile.SizeOnDisk(); }
    // Both info values are zero whatever the file holds, so they tell a caller nothing about it.
    std::int64_t GetInt64Info() const override { return 0; }
    std::int32_t GetIntInfo() const override { return 0; }
    // Replaces the stored string alone: nothing on disk is renamed and mFile isn't touched. If "a"
    // is open and the path is set to "b", GetPath answers "b" while GetSizeOnDisk still asks the
    // same mFile.
    void SetPath(const KRX::String& inPath) override { mPath = inPath; }
    int GetPlatformFileHandle() const override { return mFile.GetPlatformFileHandle(); }

    /// For reading and writing.
    KRX::File& GetFile() { return mFile; }

private:
    KRX::String mPath;
    // GetFile hands this out by reference, so its caller must keep the object alive meanwhile.
    KRX::File mFile;
};
} // namespace QLN
