// How the PC's picture sits in a host window: the scale a new window gets
// from the screen it opens on, and where the picture lies in a window of any
// size (its proportions kept, centred, bars around it), both ways.
#pragma once

namespace pc {

struct PictureRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The largest whole scale, 1 to 4, at which a 640x480 picture fits inside
// the screen's usable area; 1 when even that does not fit.
int window_scale(int usable_w, int usable_h);

// The largest rectangle of the picture's proportions inside an out_w x out_h
// area, centred.
PictureRect fit_picture(int out_w, int out_h, int pic_w, int pic_h);

// A point of the window in the coordinates of a space_w x space_h space laid
// over the picture's rectangle; a point in the bars goes to the nearest edge.
void window_to_space(const PictureRect& r, int x, int y, int space_w, int space_h, int& sx,
                     int& sy);

}  // namespace pc
