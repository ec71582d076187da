#pragma once
// The texts of a parameter list's items in list order: what a test compares
// the analyser's values, a description's lists and the like against.

#include <string>
#include <vector>

#include "ParamList.h"

inline std::vector<std::string> ItemTexts(const TParamList& list) {
  std::vector<std::string> texts;
  for (const TParamListItem* item = list.FirstItem(); item != nullptr; item = item->Next())
    texts.push_back(item->Text);
  return texts;
}
