#pragma once

// Where a page's own settings that the list's fixed fields have no place for are kept: in
// its record's reserved values, which every release reads, holds and writes back unchanged.
// A page that uses none of them leaves them empty (0, false), so that its record is written
// byte for byte as before. Each value has one owner; add new ones here.
namespace PageExtras {
// TWebPage::ReservedTexts
inline constexpr int FilterRulesText = 0; // the filter rules document (filter/FilterRules.h)
inline constexpr int TagsText = 1; // the page's tags, comma-separated, UTF-8 (model/PageTags.h)
inline constexpr int ETagText = 2; // the ETag of the last full response
inline constexpr int ScheduleText = 3; // the page's check window
inline constexpr int SignInText = 4; // sign-in: browser profile, header names, protected values
// (login/SignIn.h)
// TWebPage::ReservedText holds the page's protected cookie jar (login/CookieJar.h).

// TWebPage::ReservedNumbers
inline constexpr int LastChangedNumber =
        0; // the last check that found a change, seconds since 1970 UTC
inline constexpr int FailuresNumber = 1; // failed checks in a row
inline constexpr int DownSinceNumber = 2; // when the page went down, seconds since 1970 UTC; 0: up
// For a page with filter rules, numbers 3 and 4 hold a 64-bit hash of the last download
// and its rules, so that an unchanged download skips the filters (low half in 3).
inline constexpr int DownloadHashLowNumber = 3;
inline constexpr int DownloadHashHighNumber = 4;
// TWebPage::ReservedNumber: for a rendered page, what the engine waits for before the document
// is read: 0 the page has loaded, N > 0 N seconds after loading, -1 until the text that the
// filter rules document keeps ("waitFor") appears.

// TWebPage::ReservedFlags
inline constexpr int RenderFlag = 0; // run the page's scripts before comparing
// ReservedFlags 1 to 4, ReservedFlag1 and ReservedFlag2 are free.
} // namespace PageExtras
