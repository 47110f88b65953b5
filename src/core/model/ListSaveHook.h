#pragma once

#include <functional>

class TPageList;

// What must give back its disk room before a list's file is saved (the change history's log):
// run by the list's saves, set and cleared by the session that owns both. An empty function
// clears it.
void SetBeforeListSave(const TPageList *list, std::function<void()> hook);
