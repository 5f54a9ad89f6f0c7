/*
 * Words the refusal of a dragged download as a reason chosen by case plus one shared piece of
 * advice, joined at construction so that what() can point into the stored text.
 */
#include "workspace/FinderDownloadRefusal.h"

namespace tervalane {

namespace {

std::string_view reasonOf(FinderDownloadRefusal::Case kind) {
    using Case = FinderDownloadRefusal::Case;
    switch (kind) {
    case Case::queueOpening:
        return "The transfer queue is still opening.";
    case Case::offline:
        return "The computer is offline.";
    case Case::sleeping:
        return "The computer is going to sleep.";
    case Case::queuePaused:
        return "The transfer queue is paused.";
    // Leaves the switch so the function ends in a return; a value outside the enumeration would
    // get this reason too.
    case Case::queueFull:
        break;
    }
    return "The transfer queue has reached its limit.";
}

} // namespace

FinderDownloadRefusal::FinderDownloadRefusal(Case kind)
    : kind_(kind), description_(std::string(reasonOf(kind)) +
                                " Resume the queue and drag the item to the file manager again.") {}

} // namespace tervalane
