#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's window shows the page's stage, 750 pixels wide and stageHeight high, scaled by one
// factor: the window scale. These are the calculations behind that; they take and return values
// only. Every size computed from a scale is rounded with roundToInt, a half going to the even
// neighbour (562.5 gives 562, 937.5 gives 938).
namespace WindowGeometry
{
constexpr int pageWidth = 750;

constexpr float minScale = 0.6f;
constexpr float maxScale = 1.8f;
constexpr float defaultScale = 0.97f;

constexpr int initialStageHeight = 811;
constexpr int minStageHeight = 400;
constexpr int maxStageHeight = 2000;

constexpr int minWidth = 450;
constexpr int maxWidth = 1350;

// A height this far or nearer from the stage's aspect is left alone.
constexpr int refitTolerance = 2;

// Timer ticks after the last size change, and the limit on timer-driven refits per editor.
constexpr int refitDelayTicks = 8;
constexpr int scaleSaveDelayTicks = 15;
constexpr int maxTimerRefits = 6;

// Into 0.6 to 1.8; a value that is not a number reads as 0 and so becomes 0.6.
float clampScale (float scale);
double clampScale (double scale);

// The window size for a scale. The constructor multiplies in single precision (750 × 0.97f is
// exactly 727.5 there and goes to 728); a "resize" request multiplies in double precision.
juce::Point<int> windowSizeForScale (float scale, int stageHeight);
juce::Point<int> windowSizeForScale (double scale, int stageHeight);

// The scale that a window width stands for, clamped.
float scaleForWidth (int width);

// Height limits of the window for a stage height: 0.6 and 1.8 times it.
juce::Range<int> heightLimits (int stageHeight);

// Width over height of the stage.
double aspectRatio (int stageHeight);

// The height that matches the stage's aspect at this width.
int refitTarget (int width, int stageHeight);

// Whether a height is far enough off the target to be corrected.
bool needsRefit (int height, int target);

// The stage height of a "fit" payload ("h"), within 400 to 2000. Whole numbers and texts follow
// the framework's integer conversion (a fraction is cut toward zero, a missing or non-numeric
// value gives 0); values beyond the integer range are clamped as they stand instead of wrapping.
int readStageHeight (const juce::var& payload);

// The scale of a "resize" payload ("s") within 0.6 to 1.8; missing or non-numeric gives 0.6.
double readRequestedScale (const juce::var& payload);

// Lowers a running countdown by one; true when that brought it to 0. A countdown at 0 stays.
bool countDown (int& ticksLeft);
} // namespace WindowGeometry
