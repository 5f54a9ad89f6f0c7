#pragma once

#include <QString>
#include <string_view>

namespace tervalane {

// A name the user chose for a new or renamed item, in either pane: a valid
// server name component (RemotePath::validate) that does not begin with
// ".tervalane-", the prefix of our own temporary items. unsafeName otherwise.
void checkChosenName(std::string_view name);
// The same test on a text field's contents, which must also be well-formed
// UTF-16 (an unpaired surrogate is never converted lossily).
bool isAcceptableChosenName(const QString& text);

// An existing local item's name as the file system's bytes, which need not be
// UTF-8: not empty, ".", "..", nor holding "/" or control bytes, at most 1024
// bytes. unsafeName otherwise.
void checkListedLocalName(std::string_view name);

} // namespace tervalane
