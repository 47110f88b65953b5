#pragma once

#include "prefs/Choices.h"

#include <QCollator>

class TWebPage;

// The sort class of a page in the status order: new, error, unknown, normal, each followed
// by its disabled variant. Unknown is tested before error, so a page whose first check
// failed sorts among the unknown ones.
int StatusSortClass(const TWebPage &page);

// Compares two pages for the list view: < 0 when `a` comes first. `sort` is the Sort
// preference: the page list's order, alphabetical (the locale's order, case distinguished), or
// by status, then alphabetical. `indexA` and `indexB` are the pages'
// positions in the page list.
int ComparePages(const TWebPage &a, int indexA, const TWebPage &b, int indexB, TSortOrder sort,
                 const QCollator &collator);

// A collator of the user's locale that distinguishes case.
QCollator PageCollator();
