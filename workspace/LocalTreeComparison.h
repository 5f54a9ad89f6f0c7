#pragma once

#include <functional>
#include <string>

namespace tervalane {

// Whether two local items hold the same: the same type, and for files the
// same size and bytes, for links the same target text, for folders the same
// names each holding the same, all read without following a link. Anything
// else (a device, a socket), a failed read, more than 100,000 items or a
// cancel request counts as different. Blocks.
bool sameLocalTree(int folder, const std::string& name, int otherFolder,
                   const std::string& otherName, const std::function<bool()>& cancelRequested);

} // namespace tervalane
