/*
 * Closes the held descriptor on destruction or when a move replaces it; -1 marks an empty owner,
 * which is skipped.
 */
#include "platform/FileDescriptor.h"

#include <unistd.h>

namespace tervalane::platform {

FileDescriptor::~FileDescriptor() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its dead number.
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() {
    int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

} // namespace tervalane::platform
