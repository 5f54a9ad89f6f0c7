#pragma once

#include <cstdint>

namespace tervalane {
class CancellationToken;
}

namespace tervalane::remoteEdit {

class Sha256;

// Copies the first size bytes of from, read at their offsets so its file
// position stays, to the current position of to, in blocks of 64 KiB, feeding
// them into digest when one is given. The token is asked before every read and
// every write (cancelled); a failed or short read is changedSource, a failed
// write localIO. EINTR is retried.
void copyBytes(int from, int to, std::int64_t size, CancellationToken& token,
               Sha256* digest = nullptr);

} // namespace tervalane::remoteEdit
