#pragma once

#include <vector>

namespace tervalane {

// How a listing of another folder moves a pane's history once it succeeded.
enum class Navigation { browse, back, forward };

// Moves the folder shown before (old) into the pane's history. The caller
// took the target of back or forward from the end of that list before
// listing it, so here its last element goes.
template <class Path>
void commitNavigation(Navigation navigation, const Path& old, std::vector<Path>& back,
                      std::vector<Path>& forward) {
    switch (navigation) {
    case Navigation::browse:
        back.push_back(old);
        forward.clear();
        break;
    case Navigation::back:
        if (!back.empty())
            back.pop_back();
        forward.push_back(old);
        break;
    case Navigation::forward:
        back.push_back(old);
        if (!forward.empty())
            forward.pop_back();
        break;
    }
}

} // namespace tervalane
