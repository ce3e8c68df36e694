#include "formats/native7/KrzEmbeddedFileSink.h"

#include "foundation/KrzFileUtils.h"
#include "foundation/KrzPath.h"
#include "foundation/KrzSystem.h"

#include <cstddef>

namespace krzsdk {

KrzEmbeddedFileSink::~KrzEmbeddedFileSink()
{
    Close();
}

bool KrzEmbeddedFileSink::Begin(std::int64_t byteCount) noexcept
{
    Close();
    mWritten = 0;
    mAnnounced = byteCount;
    if (byteCount < 0 || mTargetPath.IsEmpty()) return false;
    const KrzString folder = KrzPathGetFolderName(mTargetPath.Text());
    if (!folder.IsEmpty() && !KrzCreateDirectoryTree(folder.Text())) return false;
    if (!mFile.Open(mTargetPath.Text(), KrzFile::CreateWriteOnly, true)) return false;
    mOpened = true;
    return true;
}

bool KrzEmbeddedFileSink::Write(const void* data, std::int64_t length) noexcept
{
    if (!mFile.IsOpen() || length < 0 || (data == nullptr && length > 0)) return false;
    if (length == 0) return true;
    const std::size_t written = mFile.Write(data, static_cast<std::size_t>(length));
    mWritten += static_cast<std::int64_t>(written);
    return written == static_cast<std::size_t>(length);
}

bool KrzEmbeddedFileSink::Close() noexcept
{
    if (!mFile.IsOpen()) return true;
    return mFile.Close();
}

void KrzEmbeddedFileSink::Discard() noexcept
{
    Close();
    if (mOpened) KrzFileRemove(mTargetPath.Text());
    mOpened = false;
}

} // namespace krzsdk
