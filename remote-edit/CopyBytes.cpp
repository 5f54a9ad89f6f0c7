/*
 * Copies a set number of bytes between two descriptors through one reused buffer, and can hash
 * them in the same pass. Each block is written out in full before it is hashed and the next one is
 * read.
 */
#include "remote-edit/CopyBytes.h"

#include "remote-edit/Sha256.h"
#include "transport/CancellationToken.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace tervalane::remoteEdit {

namespace {

constexpr std::int64_t blockSize = 65536;

void throwIfCancelled(const CancellationToken& token) {
    if (token.isCancelled())
        throw TervalaneError(TervalaneError::Case::cancelled);
}

} // namespace

void copyBytes(int from, int to, std::int64_t size, CancellationToken& token, Sha256* digest) {
    // A small file gets a buffer of its own size, and with size 0 the loop never runs. A negative
    // size would become a huge one in the cast.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min(blockSize, size)));
    for (std::int64_t copied = 0; copied < size;) {
        throwIfCancelled(token);
        const auto wanted = static_cast<std::size_t>(std::min(blockSize, size - copied));
        const ssize_t got = ::pread(from, buffer.data(), wanted, copied);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of fewer bytes than wanted is accepted and the next round goes on from the new
        // offset. Zero means the file ended before size bytes.
        if (got <= 0)
            throw TervalaneError(TervalaneError::Case::changedSource);
        for (ssize_t written = 0; written < got;) {
            throwIfCancelled(token);
            const ssize_t put =
                ::write(to, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno == EINTR)
                continue;
            // A write that returns 0 sets no errno, so EIO is reported in its place.
            if (put <= 0)
                throw TervalaneError::localIO(put < 0 ? errno : EIO);
            written += put;
        }
        if (digest)
            digest->update(buffer.data(), static_cast<std::size_t>(got));
        copied += got;
    }
}

} // namespace tervalane::remoteEdit
