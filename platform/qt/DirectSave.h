#pragma once

#include <optional>
#include <string>

// X direct save (the XdndDirectSave0 protocol) from the dragging side, on
// Qt's xcb platform. The dragged item's name goes on the window that owns
// the drag's selection; the receiving program overwrites it with the URI it
// chose and then converts the selection to directSaveFormat, whose answer is
// one byte: 'S' (taken), 'E' (refused) or 'F' (use another way). Qt keeps
// that window to itself, so it is found as the selection's owner. Main
// thread only; elsewhere than on X11 nothing is offered.
namespace tervalane::directSave {

inline constexpr char format[] = "XdndDirectSave0";

// Whether the application runs on X11, where direct save exists.
bool available();

// Puts name on the window of the drag under way, once the drag has started;
// false when there is no such window.
bool offer(const std::string& name);

// What the receiving program wrote back, read from the drag's window; none
// when nothing is there, it is not 8-bit text or it exceeds 4 KiB.
std::optional<std::string> requestedUri();

} // namespace tervalane::directSave
