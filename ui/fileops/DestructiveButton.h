#pragma once

class QPushButton;

namespace tervalane {

// Gives a button that deletes something a red label in the button shape of
// the current style: a darker red on light buttons, a lighter one on dark
// buttons, chosen again whenever the application's palette changes. A
// disabled button keeps the style's disabled look.
void showAsDestructive(QPushButton& button);

} // namespace tervalane
