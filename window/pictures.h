// SPDX-License-Identifier: GPL-3.0-or-later
// The window's pictures, drawn in code so that no image file is needed.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace pictures {

// 32 x 32: an unlit lamp, a white ring on a dark socket.
QPixmap LampOff();
// 32 x 32: a lit red lamp with rays around it.
QPixmap LampOn();
// 16 x 16: a push-pin seen from the side (the window is not pinned).
QPixmap PinSide();
// 16 x 16: a push-pin pressed in, seen from above (the window is pinned).
QPixmap PinPressed();
// 16 x 16: a red square with a white power symbol (the exit button).
QPixmap ExitGlyph();
// The program's icon in the sizes a window manager asks for.
QIcon ProgramIcon();

}  // namespace pictures
