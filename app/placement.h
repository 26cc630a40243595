// Where the keys put the main window, and the steps and turn thresholds of the End key's
// shaking animation, as plain integer arithmetic on the screen size. The message loop reads
// the screen and moves the window; these functions only compute, so tests can run them.
#pragma once

#include "app_state.h"

// C++ division truncates toward zero, as the placement needs: on a screen 400 pixels
// wide the window's x is -35, not -36.
constexpr int CenteredX(int screenWidth) { return (screenWidth - MainWindowWidth) / 2; }
constexpr int CenteredY(int screenHeight) { return (screenHeight - MainWindowHeight) / 2; }

// PgDn: the window's bottom edge 30 pixels above the bottom of the screen.
constexpr int BottomY(int screenHeight) { return screenHeight - MainWindowHeight - 30; }

// PgUp: against the top of the screen.
constexpr int TopY = 0;

// The animation needs room beside the window: its thresholds divide by the spare width.
constexpr bool ScreenAllowsShake(int screenWidth) { return screenWidth > MainWindowWidth; }

// The animation's phases, in the codes the window's shaking has always used.
enum ShakePhase : unsigned char { ShakeShrinking = 0, ShakeGrowing = 1, ShakeSettling = 2 };

struct ShakeRecord {
  unsigned char state;  // a ShakePhase
  short offset;         // pixels beyond the standard rectangle on each side; negative: smaller
};

constexpr ShakeRecord ShakeStart = {ShakeGrowing, 0};

// The offset at which a growing window turns to shrinking. spare is the screen width less
// the window's (at least 1), random a draw of rand(), margin the centred window's x.
constexpr int GrowTurnThreshold(int spare, int random, int margin) {
  return ((random % spare) / 2) / 4 + margin / 4;
}

// The (negative) offset below which a shrinking window turns to settling.
constexpr int ShrinkTurnThreshold(int spare, int random, int margin) {
  return (-margin) / 5 - ((random % spare) / 2) / 4;
}

// Changes the offset by the phase's step. False when the animation is over: the window
// has settled back past its standard size, and this offset is not shown.
inline bool AdvanceShake(ShakeRecord& shake) {
  static constexpr short Steps[] = {-3, 3, 2};  // shrinking, growing, settling
  shake.offset = static_cast<short>(shake.offset + Steps[shake.state]);
  return !(shake.offset > 0 && shake.state == ShakeSettling);
}

// After a move with the current offset: the two turn tests, in this order.
inline void TurnShake(ShakeRecord& shake, int growTurn, int shrinkTurn) {
  if (shake.offset > growTurn && shake.state == ShakeGrowing) shake.state = ShakeShrinking;
  if (shake.offset < shrinkTurn && shake.state == ShakeShrinking) shake.state = ShakeSettling;
}
