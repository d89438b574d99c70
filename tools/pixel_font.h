// SPDX-License-Identifier: MIT
// A 5x7 pixel font for the labels of a picture: upper-case letters,
// digits and the marks callsigns, speeds and times need. It draws the same
// pixels on every machine, with no font to be found.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane::cli {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = kGlyphWidth + 1; // a column between characters

// The width in pixels of `text` drawn with DrawText.
int TextWidth(std::string_view text);

struct Rgb {
    uint8_t r, g, b;
};

// An RGB picture, rows top down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // 3 bytes a pixel

    Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3) {}
    void Set(int x, int y, Rgb colour);
    Rgb At(int x, int y) const;
    // A filled rectangle, clipped to the picture.
    void Fill(int x, int y, int w, int h, Rgb colour);
};

// Draws `text` with its top left corner at (x, y), clipped to the picture.
// Lower-case letters are drawn as capitals; a character the font lacks as
// '?'.
void DrawText(Picture &picture, int x, int y, std::string_view text, Rgb colour);

} // namespace tolvane::cli
