#pragma once

// Resources the program loads by number, beside the icon group 1 and the
// version record 1. Read by the resource script as well as by the code, so
// only preprocessor definitions belong here.

// The program icon, an icon group.
#define PRATLUX_RESOURCE_PROGRAM_ICON 1
// The credits picture, as the JPEG file the window shows.
#define PRATLUX_RESOURCE_ABOUT_PICTURE 101
// TrueType faces registered for the program alone where Verdana or Arial
// Black is missing: DejaVu Sans and Lato Black.
#define PRATLUX_RESOURCE_FONT_DEJAVU_SANS 102
#define PRATLUX_RESOURCE_FONT_LATO_BLACK 103
