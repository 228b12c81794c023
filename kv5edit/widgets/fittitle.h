#pragma once
// A small dialog sizes itself to its contents, and the window system then cuts its title
// short ("Renam..."). fitTitle widens it so that the whole title shows beside the title bar's
// icon and buttons; the message boxes below are widened so too.
class QString;
class QWidget;

// Room the title bar takes besides its text (icon, buttons, margins), in pixels.
inline constexpr int kTitleBarExtraWidth = 160;

void fitTitle(QWidget& dialog);

// A question with Yes and No (No the default and Escape's answer); true for Yes.
[[nodiscard]] bool askYesNo(QWidget* parent, const QString& title, const QString& question);
// A warning with OK.
void showWarning(QWidget* parent, const QString& title, const QString& text);
