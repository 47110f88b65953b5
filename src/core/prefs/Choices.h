#pragma once

// The preferences that choose one of a few ways. Their values are the numbers the settings
// store has always held: they never change.

// What decides whether the program is on line.
enum class TConnectionMode { DialUp = 1, OfflineSwitch = 2 };
// Where the pop-up shows on the screen.
enum class TPopupPosition {
    TopLeft = 0,
    TopRight = 1,
    Centre = 2,
    BottomLeft = 3,
    BottomRight = 4
};
// The order of the page list's view.
enum class TSortOrder { Manual = 0, Alphabetical = 1, Status = 2 };
// What the change history window shows of a version.
enum class THistoryView { PageText = 0, PageSource = 1 };
// How an update is shown when pop-ups are on.
enum class TAlertStyle { Popup = 0, Notification = 1 };
