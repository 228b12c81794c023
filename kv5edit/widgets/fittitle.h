#pragma once
// A small dialog sizes itself to its contents, and the window system then cuts its title
// short ("Renam..."). fitTitle widens it so that the whole title shows beside the title bar's
// icon and buttons.
class QWidget;

// Room the title bar takes besides its text (icon, buttons, margins), in pixels.
inline constexpr int kTitleBarExtraWidth = 160;

void fitTitle(QWidget& dialog);
