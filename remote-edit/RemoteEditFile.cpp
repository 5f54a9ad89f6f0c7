/*
 * Opens a local file, proves that its path and its descriptor mean the same file, and hashes it.
 * The constructor records identity and size once; check() later compares both the path and the
 * descriptor with that record. digest() runs between two such checks, so its result belongs to the
 * recorded file. Failures while opening are reported as an unavailable copy, later mismatches as a
 * changed source.
 */
#include "remote-edit/RemoteEditFile.h"

#include "remote-edit/RemoteEditOpenFailure.h"
#include "transport/CancellationToken.h"
#include "transport/TervalaneError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tervalane {

namespace {

constexpr std::size_t blockSize = 65536;

bool sameFile(const struct stat& a, const struct stat& b) {
    return FileIdentity::of(a) == FileIdentity::of(b);
}

[[noreturn]] void changed() {
    throw TervalaneError(TervalaneError::Case::changedSource);
}

[[noreturn]] void cancelled() {
    throw TervalaneError(TervalaneError::Case::cancelled);
}

// Owns one OpenSSL hash run: construct, update any number of times, then call hexadecimal() once,
// since finalising ends the run.
struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free};

    DigestContext() {
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is unavailable");
    }
    void update(const unsigned char* bytes, std::size_t count) {
        if (EVP_DigestUpdate(context.get(), bytes, count) != 1)
            throw std::runtime_error("SHA-256 is unavailable");
    }
    // Each byte gives two digits, high half first: 0xa7 becomes "a7", so the 32 bytes of SHA-256
    // make 64 characters.
    std::string hexadecimal() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
            throw std::runtime_error("SHA-256 is unavailable");
        static constexpr char digits[] = "0123456789abcdef";
        std::string text;
        for (unsigned int at = 0; at < length; ++at) {
            text += digits[digest[at] >> 4];
            text += digits[digest[at] & 0x0f];
        }
        return text;
    }
};

} // namespace

RemoteEditFile::RemoteEditFile(std::string path, std::optional<std::int64_t> size)
    : path_(std::move(path)) {
    const auto unavailable = [] {
        throw RemoteEditOpenFailure(RemoteEditOpenFailure::Case::unavailableCopy);
    };
    int opened;
    // A signal can interrupt open, which is no reason to reject the file. O_NONBLOCK matters for a
    // FIFO, where a plain open would wait for a writer before the type could be tested.
    do
        opened = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    while (opened < 0 && errno == EINTR);
    if (opened < 0)
        unavailable();
    // Owned before the tests below, so a throw from them closes it even though the destructor of a
    // half-built object does not run.
    descriptor_ = platform::FileDescriptor(opened);
    struct stat open, named;
    // lstat does not follow links, so a link put at the path after the open shows up as a
    // different file.
    if (::fstat(opened, &open) != 0 || ::lstat(path_.c_str(), &named) != 0 ||
        !sameFile(open, named) || open.st_size != named.st_size || !S_ISREG(open.st_mode) ||
        open.st_nlink != 1 || open.st_size < 0 || (size && open.st_size != *size))
        unavailable();
    identity_ = FileIdentity::of(open);
    size_ = open.st_size;
}

void RemoteEditFile::check() const {
    struct stat named, open;
    if (::lstat(path_.c_str(), &named) != 0 || ::fstat(descriptor_.get(), &open) != 0)
        changed();
    // Both sides are compared with the recorded size, and the path with the recorded identity;
    // comparing them only with each other would miss a change that both show.
    if (!S_ISREG(named.st_mode) || named.st_nlink != 1 || FileIdentity::of(named) != identity_ ||
        !sameFile(open, named) || named.st_size != size_ || open.st_size != size_)
        changed();
}

std::string RemoteEditFile::digest(CancellationToken& token) const {
    check();
    DigestContext sha256;
    std::vector<unsigned char> buffer(blockSize);
    std::int64_t offset = 0;
    for (;;) {
        // Also asked after the last block, so a stop during it is never lost.
        if (token.isCancelled())
            cancelled();
        if (offset >= size_)
            break;
        // A size of 150000 is read as 65536, 65536 and 18928 bytes. An empty file skips the reads
        // and yields the digest of no bytes.
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::int64_t>(blockSize, size_ - offset));
        const ssize_t got = ::pread(descriptor_.get(), buffer.data(), wanted, offset);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before size_, so it was shortened after it was opened.
        if (got <= 0)
            changed();
        // A short read is fine: only the bytes received are hashed, and the offset moves by the
        // same count.
        sha256.update(buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    check();
    return sha256.hexadecimal();
}

} // namespace tervalane
