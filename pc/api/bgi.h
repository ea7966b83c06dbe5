// The graphics library as a DOS C program sees it: the EGA/VGA driver linked
// into the program, 640x480 in 16 colours, drawing in viewport coordinates.
// Texts are CP437 bytes.
#pragma once

namespace bgi {

// Drivers and modes.
inline constexpr int DETECT = 0;
inline constexpr int VGA = 9;
inline constexpr int VGALO = 0;
inline constexpr int VGAMED = 1;
inline constexpr int VGAHI = 2;

// graphresult codes.
inline constexpr int grOk = 0;
inline constexpr int grNoInitGraph = -1;
inline constexpr int grNotDetected = -2;
inline constexpr int grFileNotFound = -3;
inline constexpr int grInvalidDriver = -4;
inline constexpr int grNoLoadMem = -5;
inline constexpr int grFontNotFound = -8;
inline constexpr int grInvalidMode = -10;
inline constexpr int grError = -11;

// Line styles and widths.
inline constexpr int SOLID_LINE = 0;
inline constexpr int DOTTED_LINE = 1;
inline constexpr int CENTER_LINE = 2;
inline constexpr int DASHED_LINE = 3;
inline constexpr int USERBIT_LINE = 4;
inline constexpr int NORM_WIDTH = 1;
inline constexpr int THICK_WIDTH = 3;

// Fill styles.
inline constexpr int EMPTY_FILL = 0;
inline constexpr int SOLID_FILL = 1;
inline constexpr int LINE_FILL = 2;
inline constexpr int LTSLASH_FILL = 3;
inline constexpr int SLASH_FILL = 4;
inline constexpr int BKSLASH_FILL = 5;
inline constexpr int LTBKSLASH_FILL = 6;
inline constexpr int HATCH_FILL = 7;
inline constexpr int XHATCH_FILL = 8;
inline constexpr int INTERLEAVE_FILL = 9;
inline constexpr int WIDE_DOT_FILL = 10;
inline constexpr int CLOSE_DOT_FILL = 11;
inline constexpr int USER_FILL = 12;

// Write modes of lines, and operations of putimage.
inline constexpr int COPY_PUT = 0;
inline constexpr int XOR_PUT = 1;
inline constexpr int OR_PUT = 2;
inline constexpr int AND_PUT = 3;
inline constexpr int NOT_PUT = 4;

// Text.
inline constexpr int DEFAULT_FONT = 0;
inline constexpr int HORIZ_DIR = 0;
inline constexpr int VERT_DIR = 1;
inline constexpr int LEFT_TEXT = 0;
inline constexpr int CENTER_TEXT = 1;
inline constexpr int RIGHT_TEXT = 2;
inline constexpr int BOTTOM_TEXT = 0;
inline constexpr int TOP_TEXT = 2;

// Colours.
inline constexpr int BLACK = 0, BLUE = 1, GREEN = 2, CYAN = 3, RED = 4, MAGENTA = 5, BROWN = 6,
                     LIGHTGRAY = 7, DARKGRAY = 8, LIGHTBLUE = 9, LIGHTGREEN = 10, LIGHTCYAN = 11,
                     LIGHTRED = 12, LIGHTMAGENTA = 13, YELLOW = 14, WHITE = 15;

// The EGA/VGA driver linked into the program, for registerfarbgidriver.
struct LinkedDriver {
    const char* name;
};
inline constexpr LinkedDriver egavga_driver{"EGAVGA"};

// The driver's number, or grInvalidDriver for anything but egavga_driver.
int registerfarbgidriver(const void* driver);
// Only VGA (or DETECT on a VGA card) in VGAHI starts; on failure *driver
// holds the error code, as graphresult does.
void initgraph(int* driver, int* mode, const char* path);
void closegraph();
// The last error, then grOk again.
int graphresult();
void graphdefaults();

int getmaxx();
int getmaxy();
void setcolor(int colour);
int getcolor();
void setbkcolor(int colour);
int getbkcolor();
void setwritemode(int mode);
void setlinestyle(int style, unsigned pattern, int thickness);
void setfillstyle(int pattern, int colour);
void setfillpattern(const char* pattern, int colour);
void settextstyle(int font, int direction, int size);
void settextjustify(int horiz, int vert);
void setviewport(int left, int top, int right, int bottom, int clip);
void clearviewport();
void cleardevice();

void putpixel(int x, int y, int colour);
int getpixel(int x, int y);
void moveto(int x, int y);
void moverel(int dx, int dy);
int getx();
int gety();
void line(int x1, int y1, int x2, int y2);
void lineto(int x, int y);
void linerel(int dx, int dy);
void rectangle(int left, int top, int right, int bottom);
void bar(int left, int top, int right, int bottom);
void outtextxy(int x, int y, const char* text);
void outtext(const char* text);
int textwidth(const char* text);
int textheight(const char* text);

// Bytes of the image of a rectangle; 0xFFFF when it does not fit in 64 KiB.
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
void putimage(int left, int top, const void* bitmap, int op);

}  // namespace bgi
