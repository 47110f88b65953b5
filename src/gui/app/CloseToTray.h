#pragma once

class TPrefs;

// Closing the main window ends the program unless it minimises to the tray: the first close by
// its title bar, with a tray to hide in, asks once whether to keep running there. Yes sets the
// preference and saves it. Either answer is kept in the settings store and never asked again.
// True when the window should minimise instead of closing.
bool AskKeepRunningInTray(TPrefs &prefs);

// The settings value that records the question as asked.
inline constexpr char CloseToTrayAskedName[] = "CloseToTrayAsked";
