#pragma once

class QLabel;
class QWidget;

namespace halvex::ui {

// The text styles of the kit's settings: secondary text is the palette's
// placeholder colour, captions a smaller font.
void makeSecondary(QWidget* widget);
void makeCaption(QWidget* widget);
// A caption in red, for a change that could not be saved.
void makeError(QLabel* label);
// A label whose text the user can select and copy.
void makeSelectable(QLabel* label);

} // namespace halvex::ui
