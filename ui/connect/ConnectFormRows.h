#pragma once

#include "ui/connect/ConnectInput.h"

#include <optional>
#include <string>
#include <vector>

namespace tervalane {

class ConnectSheetModel;

// One control of the connect form as the sheet's state describes it: every
// control is listed whether shown or not, always in the same order, so the
// dialog builds them once and only applies each new description.
struct ConnectFormRow {
    enum class Kind {
        picker,      // a pop-up list of options
        radioGroup,  // one radio button per option
        textField,   // plain text
        secureField, // text that is never shown
        button,
        toggle,
        note,       // text to read
        progress,   // a small busy indicator
        divider,    // a line across both columns
        disclosure, // the arrow that opens the advanced options
    };
    // The two-column grid, the notices under it, or the advanced options.
    enum class Section { grid, notices, advanced };

    Kind kind = Kind::note;
    Section section = Section::grid;
    std::string objectName;
    // The label column; empty for none.
    std::string label;
    // A button's, toggle's, note's or disclosure's own text.
    std::string text;
    std::string placeholder;
    std::string accessibleName;
    std::string accessibleDescription;
    // A picker's or radio group's choices, and the one chosen.
    std::vector<std::string> options;
    int selected = -1;
    // A toggle's or the disclosure's state.
    bool checked = false;
    // The text field's focus case.
    std::optional<ConnectInput> input;
    // Sits beside the previous row's control rather than on a row of its own.
    bool trailing = false;
    bool shown = true;
    // After every rule, locking included.
    bool enabled = true;
    // Part of the saved site's identity, so never editable for one.
    bool locked = false;
};

std::vector<ConnectFormRow> connectFormRows(const ConnectSheetModel& sheet);

} // namespace tervalane
