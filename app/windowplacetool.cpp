// windowplace <control>: prints where the middle of a control of the window
// lies, as "x y" counted from the window's outer top-left corner, the frame
// taken in, so that scripts point at controls by name.

#include "knorvis_main.h"
#include "windowplace.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: windowplace <control>\n");
        return 2;
    }
    const std::optional<forms::Rect> rect = windowPlace(argv[1]);
    if (!rect) {
        std::fprintf(stderr, "windowplace: the window has no control named %s\n", argv[1]);
        return 1;
    }
    std::printf("%d %d\n", knorvis_main::FrameWidth + rect->x + rect->width / 2,
                knorvis_main::FrameWidth + rect->y + rect->height / 2);
    return 0;
}
