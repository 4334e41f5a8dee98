// Where --compare's divider stands, as a share of the window's width.
#include "view/divider.hpp"

#include "view/camera.hpp"
#include "view/redraw.hpp"

#include <algorithm>
#include <cmath>

namespace {

bool shown = false;
// The divider's column over the width, taken at the column's centre so that the same
// width gives the same column back.
double share = 0.5;

}  // namespace

void showDivider() { shown = true; }

bool dividerShown() { return shown; }

int dividerColumn() {
    const auto column = static_cast<int>(std::floor(share * windowWidth));
    return std::clamp(column, 0, windowWidth - 1);
}

void moveDividerTo(double x) {
    const auto column =
        std::clamp(static_cast<int>(std::floor(x)), 0, std::max(windowWidth - 1, 0));
    share = (column + 0.5) / windowWidth;
    requestFrame();
}
